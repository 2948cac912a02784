#pragma once

#include <string>

namespace hm {

// Whether a computer's host is this machine, told without asking a name server (the desktop's
// thread must not wait on one): loopback names and addresses, this machine's own name (with or
// without a domain), and the addresses of its interfaces.
bool IsThisMachine(const std::string& host);

} // namespace hm
