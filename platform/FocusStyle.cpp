/*
 * Draws every control in the desktop's own style, then adds a dotted frame over push buttons and
 * tool buttons that have the focus. Both overrides hand the button's rectangle to one helper.
 */
#include "FocusStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>

namespace orveld {

namespace {

// Buttons under 6 pixels on a side get no frame, since the inset leaves no room. For a 20x20
// button the frame rectangle becomes 13x13 at (3,3).
void drawFocusFrame(const QStyleOption& option, QPainter& painter, const QRect& area) {
    if (!(option.state & QStyle::State_HasFocus) || area.width() < 6 || area.height() < 6)
        return;
    painter.save();
    // Antialiasing is off so the one-pixel dots fall on whole pixels.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(option.palette.color(QPalette::ButtonText), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area.adjusted(3, 3, -4, -4));
    painter.restore();
}

} // namespace

void TFocusStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    // The base style paints first, so the frame lies on top of the button.
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element == CE_PushButton && option && painter)
        drawFocusFrame(*option, *painter, option->rect);
}

void TFocusStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_ToolButton && option && painter)
        drawFocusFrame(*option, *painter, option->rect);
}

void InstallFocusStyle() {
    QApplication::setStyle(new TFocusStyle);
}

} // namespace orveld
