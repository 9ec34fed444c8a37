/*
 * Builds the font the forms are sized for: 8-point Tahoma.
 */
#include "FormFont.h"

namespace orveld {

QFont FormFont() {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    return font;
}

} // namespace orveld
