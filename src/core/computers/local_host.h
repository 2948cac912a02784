#pragma once

#include <string>

// What the registry needs to know about the machine it runs on.
namespace hm {

// The machine's network name; "localhost" when it has none.
std::string LocalNetworkName();

// "localhost" (any case) and the addresses 127.0.0.x, told without a lookup.
bool IsLoopbackName(const std::string& host);

// Whether the host resolves to an IPv4 address of one of this machine's interfaces. May block on
// name resolution; false when the name does not resolve.
bool ResolvesToLocalAddress(const std::string& host);

// The password of the BOINC client installed on this machine, from its "gui_rpc_auth.cfg" as
// Debian's package places it (the data folder /var/lib/boinc-client, linked from
// /etc/boinc-client), below `root` ("" is the file system's root). The first line without the
// blanks around it, as the client reads it; empty when no file is readable (or it is empty: the
// client then asks for no password).
std::string ReadLocalClientPassword(const std::string& root = {});

} // namespace hm
