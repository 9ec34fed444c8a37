// orveld-icons OUTDIR: writes the desktop icons of Quorvman and Qivlog as
// OUTDIR/hicolor/NxN/apps/NAME.png, drawn from the programs' own pictures, so the
// menu entries look like the windows they open.

#include "ConsoleImages.h"
#include "HistoryChart.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: orveld-icons OUTDIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("hicolor/%1x%1/apps").arg(size);
        if (!out.mkpath(dir))
            return 1;
        const QPixmap quorvman = productPicture(size);
        if (!quorvman.save(out.filePath(dir + QStringLiteral("/quorvman.png"))) ||
            !orveld::reports::THistoryChart::Icon(size).save(
                out.filePath(dir + QStringLiteral("/qivlog.png")))) {
            std::fprintf(stderr, "orveld-icons: cannot write %s\n", qPrintable(out.filePath(dir)));
            return 1;
        }
    }
    return 0;
}
