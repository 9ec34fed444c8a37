#pragma once

// Dates and times shown to the user, in the user's locale.

#include <QLocale>
#include <QString>

namespace orveld {

// The locale's long time format without the time-zone field that Qt adds to it:
// the programs show local times, which carry no zone.
QString longTimeFormat(const QLocale& locale);

} // namespace orveld
