#pragma once

// The programs' style: the desktop's own, plus a dotted frame inside every
// push and tool button that has the keyboard focus, so the focused button
// shows apart from the default one also before the first Tab. GUI thread only.

#include <QProxyStyle>

namespace orveld {

class TFocusStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

// Makes TFocusStyle the application's style; call once after the QApplication.
void InstallFocusStyle();

} // namespace orveld
