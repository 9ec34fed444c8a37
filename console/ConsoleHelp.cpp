/*
 * Finds and opens the help page beside the running executable, lists the command-line switches,
 * and shows information boxes through DialogService, placed relative to a given window.
 */
#include "ConsoleHelp.h"

#include "DialogService.h"
#include "HelpViewer.h"
#include "Sound.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

QString HelpFileFor(const QString& executable) {
    const QFileInfo info(executable);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only a dot after the first character counts as an extension: "tool.exe" gives "tool.html",
    // "a.b.exe" gives "a.b.html", and ".tool" keeps its whole name, giving ".tool.html".
    const QString base = dot > 0 ? name.left(dot) : name;
    return info.dir().filePath(base + QStringLiteral(".html"));
}

void ViewConsoleHelp() {
    const QString help = HelpFileFor(QCoreApplication::applicationFilePath());
    // A missing page only beeps; one that no browser opens shows in our own window.
    if (!QFileInfo::exists(help)) {
        orveld::playSound(orveld::SoundKind::Default);
        return;
    }
    orveld::OpenHelpPage(QUrl::fromLocalFile(help));
}

QStringList CommandLineHelpLines() {
    return {
        QStringLiteral("Command-line parameters:"),
        QString(),
        QStringLiteral("/new -- create a new updates index script on startup."),
        QStringLiteral("/offline -- do not scan for application updates on startup."),
        QStringLiteral("/showall -- do not hide applications without new updates."),
        QStringLiteral("/advanced -- extended functionality mode (popup menu)."),
        QStringLiteral("/update -- check for and install self-update automatically."),
        QString(),
        QStringLiteral("Please, see the product documentation for more details."),
    };
}

void ShowInformation(QWidget* window, const QString& text, const QWidget* placedBy) {
    orveld::playSound(orveld::SoundKind::Information);
    orveld::MessageRequest request;
    request.parent = window;
    request.icon = QMessageBox::Information;
    request.caption = QStringLiteral("Information");
    request.text = text;
    request.buttons = QMessageBox::Ok;
    // The box's top-left sits 10 to the right of and 30 below the frame corner of placedBy, or of
    // window when placedBy is null.
    request.topLeft = (placedBy ? placedBy : window)->frameGeometry().topLeft() + QPoint(10, 30);
    orveld::DialogService::current().showMessage(request);
}
