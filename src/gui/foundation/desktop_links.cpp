/*
 * Checks addresses before they are handed to the desktop. Only absolute http/https addresses with
 * a host, or mailto addresses when mail is allowed, are opened.
 */
#include "gui/foundation/desktop_links.h"

#include <QDesktopServices>

namespace hm {

QUrl DesktopAddress(const QString& address, TLinkKinds kinds)
{
    // Leading and trailing spaces are trimmed. Strict parsing refuses malformed addresses, and
    // relative ones are refused too.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        return {};
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return url.host().isEmpty() ? QUrl() : url;
    }
    if (scheme == QLatin1String("mailto") && kinds == TLinkKinds::WebAndMail) {
        // "mailto:" without a recipient has an empty path and is refused.
        return url.path().isEmpty() ? QUrl() : url;
    }
    return {};
}

bool OpenDesktopAddress(const QString& address, TLinkKinds kinds)
{
    const QUrl url = DesktopAddress(address, kinds);
    // A refused address never reaches QDesktopServices.
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace hm
