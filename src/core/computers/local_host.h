#pragma once

#include <string>

// What the registry needs to know about the machine it runs on.
namespace hm {

// The machine's network name; "localhost" when it has none.
std::string LocalNetworkName();

// "localhost" (any case) and the addresses 127.0.0.x, told without a lookup.
bool IsLoopbackName(const std::string& host);

// Whether an address ("127.0.0.1", "::1", with ":port" or as "[address]:port") is a loopback
// address or one of this machine's interfaces. Never asks a name server; false for a name.
bool IsLocalAddress(std::string_view address);

// The password of the BOINC client installed on this machine, from its "gui_rpc_auth.cfg" as
// Debian's package places it (the data folder /var/lib/boinc-client, linked from
// /etc/boinc-client), below `root` ("" is the file system's root). The first line without the
// blanks around it, as the client reads it; empty when no file is readable (or it is empty: the
// client then asks for no password).
std::string ReadLocalClientPassword(const std::string& root = {});

} // namespace hm
