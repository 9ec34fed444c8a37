/*
 * Copies the locale's long time format without each unquoted 't', the zone field. Quoted text
 * stays whole, and the result is trimmed.
 */
#include "LocaleText.h"

namespace orveld {

QString longTimeFormat(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        out += c;
    }
    return out.trimmed();
}

} // namespace orveld
