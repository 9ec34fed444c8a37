#pragma once

// Help pages and web addresses that always show something. The desktop's
// handler opens them when it can (through DialogService, so tests answer it);
// when it cannot, a local page shows in THelpWindow, a plain browser of our own,
// and a web address shows in a message from which the user can copy it.
// GUI thread only.

#include <QDialog>
#include <QUrl>

class QTextBrowser;

namespace orveld {

// A help page as a plain window: links within the page and to other local pages
// follow in it, outside links go to the desktop. One per program, reused.
class THelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit THelpWindow(QWidget* parent = nullptr);

    void ShowPage(const QUrl& page);
    QTextBrowser* Browser = nullptr;

    // The window of the program, made at first use.
    static THelpWindow& instance();
};

// Opens a local help page: the desktop's handler, else THelpWindow.
void OpenHelpPage(const QUrl& page);

// Opens a web address; when no browser starts, a message gives the address to
// copy (a mail address: no mail program). parent: the window the message belongs to.
void OpenWebAddress(QWidget* parent, const QUrl& address);

} // namespace orveld
