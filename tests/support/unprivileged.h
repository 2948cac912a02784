#pragma once

#include <chrono>
#include <functional>

namespace hm::test {

// Runs `body` as a user without privileges: in a child process as "nobody" when this process is
// root (root reads every file, whatever its mode), else right here. True when `body` answered
// true. The child is ended after `limit`. What the child needs must be open to everyone.
bool AsUnprivileged(const std::function<bool()>& body, std::chrono::seconds limit = std::chrono::seconds(60));

} // namespace hm::test
