// orveld-icons OUTDIR: writes the desktop icons of Quorvman and Qivlog as
// OUTDIR/hicolor/NxN/apps/NAME.png, drawn from the programs' own pictures, so the
// menu entries look like the windows they open.

#include "ConsoleImages.h"
#include "HistoryChart.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

#include <cstdio>

namespace {

// Qivlog's chart in small: three days of bars in the chart's own colour on a page.
QPixmap qivlogIcon(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(3, 3, 26, 26), 3, 3);
    p.setPen(QPen(QColor(40, 40, 40), 1.2));
    p.drawLine(QPointF(7, 25), QPointF(25, 25));
    const QColor bar = orveld::reports::THistoryChart::SeriesColor;
    p.setPen(QPen(bar.darker(160), 1));
    p.setBrush(bar);
    const qreal heights[] = {9, 16, 12};
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(8.5 + i * 5.5, 25 - heights[i], 4.5, heights[i]));
    return pm;
}

} // namespace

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
            !qivlogIcon(size).save(out.filePath(dir + QStringLiteral("/qivlog.png")))) {
            std::fprintf(stderr, "orveld-icons: cannot write %s\n", qPrintable(out.filePath(dir)));
            return 1;
        }
    }
    return 0;
}
