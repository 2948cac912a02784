/*
 * Tells whether a host string names this machine using only local facts: loopback names, literal
 * addresses checked against loopback and the interfaces' own addresses, and this machine's network
 * name.
 */
#include "gui/computers/local_machine.h"

#include "core/computers/local_host.h"
#include "gui/foundation/qt_text.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace hm {

bool IsThisMachine(const std::string& host)
{
    if (host.empty()) {
        return false;
    }
    if (IsLoopbackName(host)) {
        return true;
    }
    const QString name = ToQString(host).trimmed();
    QHostAddress address;
    // A literal address is settled here and never falls through to the name comparison below.
    if (address.setAddress(name)) {
        return address.isLoopback() || QNetworkInterface::allAddresses().contains(address);
    }
    const QString own = ToQString(LocalNetworkName());
    const QString shortOwn = own.section(QLatin1Char('.'), 0, 0);
    const QString shortName = name.section(QLatin1Char('.'), 0, 0);
    // Full names match ignoring case; short names match only when one side has no domain, so "pc7"
    // matches own "pc7.lan" but "pc7.a" does not match own "pc7.b".
    return name.compare(own, Qt::CaseInsensitive) == 0 ||
           (!shortOwn.isEmpty() && shortName.compare(shortOwn, Qt::CaseInsensitive) == 0 &&
            (name.indexOf(QLatin1Char('.')) < 0 || own.indexOf(QLatin1Char('.')) < 0));
}

} // namespace hm
