#pragma once

#include <QString>
#include <QUrl>

namespace hm {

// Which addresses may be handed to the desktop: web pages always, e-mail only where the window
// offers it (the about box).
enum class TLinkKinds
{
    Web,
    WebAndMail,
};

// The address as a URL when it is an absolute http or https address with a host (or, with
// WebAndMail, a mailto address with a recipient); an invalid QUrl otherwise.
QUrl DesktopAddress(const QString& address, TLinkKinds kinds = TLinkKinds::Web);

// Opens the address with the desktop's handler; false, and nothing opened, when the address is
// refused or the desktop cannot open it.
bool OpenDesktopAddress(const QString& address, TLinkKinds kinds = TLinkKinds::Web);

} // namespace hm
