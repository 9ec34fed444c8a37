#pragma once

// What the console's tests share: waiting with the event loop running,
// looking in on every pass of it, screenshots on request, and Qt strings in failure output.

#include "EventLoopWait.h"
#include "LinkLabel.h"
#include "ProductList.h"
#include "ProductMenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

// Readable failure output for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace consoletest {

// Screenshots for looking at the windows: written when ORVELD_SCREENSHOTS names a folder.
inline void saveScreenshot(QWidget& widget, const char* name) {
    const char* dir = std::getenv("ORVELD_SCREENSHOTS");
    if (!dir || !*dir)
        return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    widget.grab().save(QString::fromLocal8Bit(dir) + u'/' + QString::fromLatin1(name));
}

// A dialog over its window, each where it stands on the screen (offscreen
// windows are not on one picture otherwise).
inline void saveScreenshotOver(QWidget& window, QWidget& dialog, const char* name) {
    const char* dir = std::getenv("ORVELD_SCREENSHOTS");
    if (!dir || !*dir)
        return;
    const QRect area = window.frameGeometry().united(dialog.frameGeometry());
    QPixmap picture(area.size());
    picture.fill(Qt::darkGray);
    QPainter painter(&picture);
    painter.drawPixmap(window.geometry().topLeft() - area.topLeft(), window.grab());
    painter.drawPixmap(dialog.geometry().topLeft() - area.topLeft(), dialog.grab());
    painter.end();
    QDir().mkpath(QString::fromLocal8Bit(dir));
    picture.save(QString::fromLocal8Bit(dir) + u'/' + QString::fromLatin1(name));
}

// Calls `step` every `intervalMs` while alive, also inside the console's nested
// waits; 0 calls it on every pass of whichever event loop runs.
class Observer {
public:
    explicit Observer(std::function<void()> step, int intervalMs = 20) {
        QObject::connect(&m_timer, &QTimer::timeout, std::move(step));
        m_timer.start(intervalMs);
    }

private:
    QTimer m_timer;
};

// The console's controls, found by their names in a window: the main window's,
// the check dialog's (its lblDetails is a plain label: named<QLabel>) and the
// about box's.
namespace controls {

template <typename T> T* named(const QObject& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name), Qt::FindChildrenRecursively);
    if (!found)
        throw std::logic_error(std::string("no control named ") + name);
    return found;
}

#define ORVELD_CONTROL(Type, Name)                                                                           \
    inline Type* Name(const QObject& window) {                                                               \
        return named<Type>(window, #Name);                                                                   \
    }
ORVELD_CONTROL(TProductList, ListView1)
ORVELD_CONTROL(orveld::TLinkLabel, lblDetails)
ORVELD_CONTROL(QProgressBar, ProgressBar1)
ORVELD_CONTROL(QLabel, lblWorking)
ORVELD_CONTROL(QLabel, lblCopyright)
ORVELD_CONTROL(QPushButton, RefreshButton)
ORVELD_CONTROL(QPushButton, InstallButton)
ORVELD_CONTROL(QPushButton, CancelButton)
ORVELD_CONTROL(QPushButton, Button1)
ORVELD_CONTROL(QLabel, Label1)
ORVELD_CONTROL(orveld::TLinkLabel, LinkLabel1)
ORVELD_CONTROL(QTimer, Timer1)
ORVELD_CONTROL(QTimer, Timer2)
ORVELD_CONTROL(TProductMenu, PopupMenu1)
ORVELD_CONTROL(QAction, InstallUpdatesAction)
ORVELD_CONTROL(QAction, SetupInstallAction)
ORVELD_CONTROL(QAction, SetupCheckAction)
ORVELD_CONTROL(QAction, RefreshUpdatesAction)
ORVELD_CONTROL(QAction, ViewHelpAction)
ORVELD_CONTROL(QAction, AboutAction)
ORVELD_CONTROL(QAction, ExitAction)
ORVELD_CONTROL(QAction, CreateXmlAction)
ORVELD_CONTROL(QAction, SkipVersionAction)
ORVELD_CONTROL(QAction, KeepOutAction)
ORVELD_CONTROL(QAction, AutoUpdateAction)
ORVELD_CONTROL(QAction, BetaChannelAction)
ORVELD_CONTROL(QAction, CheckAgain1)
ORVELD_CONTROL(QAction, InstallAgain1)
ORVELD_CONTROL(QAction, SkipVersion1)
ORVELD_CONTROL(QAction, KeepOut1)
ORVELD_CONTROL(QAction, AutoUpdate1)
ORVELD_CONTROL(QAction, BetaChannel1)
ORVELD_CONTROL(QAction, RefreshAll1)
ORVELD_CONTROL(QAction, InstallallUpdates1)
ORVELD_CONTROL(QAction, N1)
ORVELD_CONTROL(QAction, ViewAdvanced1)
ORVELD_CONTROL(QAction, N3)
ORVELD_CONTROL(QAction, Index1)
ORVELD_CONTROL(QAction, Help1)
ORVELD_CONTROL(QAction, About1)
ORVELD_CONTROL(QAction, Exit1)
#undef ORVELD_CONTROL

} // namespace controls

} // namespace consoletest
