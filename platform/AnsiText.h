#pragma once

// Conversions between the 8-bit (Windows-1252) text of the core and QString.
// The GUI converts here and nowhere else.

#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

namespace orveld {

QString fromAnsi(std::string_view ansi);
// Characters without a Windows-1252 byte become '?'.
std::string toAnsi(QStringView text);

} // namespace orveld
