#include "WebAddress.h"

#include <QUrl>

namespace orveld {

namespace {

// The scheme of a valid address, in lower case; empty for anything else.
QString schemeOf(const QString& uri) {
    const QUrl url(uri, QUrl::TolerantMode);
    return url.isValid() ? url.scheme().toLower() : QString();
}

} // namespace

bool IsWebAddress(const QString& uri) {
    // As written: what does not begin with the scheme never opens.
    if (!uri.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        return false;
    const QString scheme = schemeOf(uri);
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool IsMailAddress(const QString& uri) {
    return uri.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive) &&
           schemeOf(uri) == QLatin1String("mailto");
}

} // namespace orveld
