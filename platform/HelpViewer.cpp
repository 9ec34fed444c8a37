/*
 * Sends help pages and web addresses to DialogService first. When it declines, a local page shows
 * in the program's single THelpWindow, and any other address shows as a copyable message. The
 * window routes its own link clicks, so only local and relative links load inside it.
 */
#include "HelpViewer.h"

#include "DialogService.h"

#include <QApplication>
#include <QPointer>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace orveld {

THelpWindow::THelpWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    Browser = new QTextBrowser(this);
    Browser->setObjectName(QStringLiteral("Browser"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Browser);
    // Pages of other sites are not rendered here: the desktop (or the message
    // with their address) takes them.
    connect(Browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        // Relative links such as "#part" or "other.html" resolve against the current page and load
        // here.
        if (link.isLocalFile() || link.isRelative()) {
            Browser->setSource(Browser->source().resolved(link));
            return;
        }
        OpenWebAddress(this, link);
    });
    // With this off, the browser only emits anchorClicked, and the handler above decides where
    // every link goes.
    Browser->setOpenLinks(false);
    connect(Browser, &QTextBrowser::sourceChanged, this, [this] {
        // Pages without a title show the program's name instead.
        setWindowTitle(Browser->documentTitle().isEmpty() ? QApplication::applicationDisplayName()
                                                          : Browser->documentTitle());
    });
    resize(720, 560);
}

void THelpWindow::ShowPage(const QUrl& page) {
    Browser->setSource(page);
    show();
    raise();
    activateWindow();
}

THelpWindow& THelpWindow::instance() {
    // The QPointer turns null after the window is deleted at quit, so a later call builds a new
    // one.
    static QPointer<THelpWindow> window;
    if (!window) {
        window = new THelpWindow;
        // Ends with the program's other windows, not kept alive by itself.
        window->setAttribute(Qt::WA_QuitOnClose, false);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, window.data(), &QObject::deleteLater);
    }
    return *window;
}

void OpenHelpPage(const QUrl& page) {
    if (DialogService::current().openUrl(page))
        return;
    THelpWindow::instance().ShowPage(page);
}

void OpenWebAddress(QWidget* parent, const QUrl& address) {
    if (DialogService::current().openUrl(address))
        return;
    MessageRequest request;
    request.parent = parent;
    request.icon = QMessageBox::Information;
    request.caption = QApplication::applicationDisplayName();
    // For a mailto address only its path, the mail address itself, is shown.
    const bool mail = address.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0;
    request.text = mail ? QStringLiteral("No mail program could be started. The address is:")
                        : QStringLiteral("No web browser could be started. The address is:");
    request.informativeText = mail ? address.path() : address.toString();
    request.textFormat = Qt::PlainText;
    request.selectableText = true;
    DialogService::current().showMessage(request);
}

} // namespace orveld
