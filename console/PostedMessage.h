#pragma once

// Window messages posted to a Qt object, as Windows programs post messages to a
// window: a custom event of the message's number carrying its two parameters,
// handled in the receiver's event() after the events already queued.
// GUI thread only.

#include <QCoreApplication>
#include <QEvent>

class TMessageEvent : public QEvent {
public:
    TMessageEvent(int type, int wParam, int lParam)
        : QEvent(QEvent::Type(type)), WParam(wParam), LParam(lParam) {}
    const int WParam;
    const int LParam;
};

inline void PostMessage(QObject* receiver, int type, int wParam, int lParam) {
    QCoreApplication::postEvent(receiver, new TMessageEvent(type, wParam, lParam));
}
