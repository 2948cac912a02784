#pragma once

#include <string>
#include <string_view>

namespace hm {

// The folder that the dump switch writes raw replies into: the program's state folder, set once at
// start-up (before any refresh runs). Without one nothing is dumped.
void SetDumpFolder(std::string folder);
std::string DumpFolder();

// With the dump switch on, writes `reply` whole to prefix + host + ".txt" in the dump folder
// (the host made fit for a file name), replacing the file atomically. False when the switch
// is off or the file could not be written; a failure is traced, never thrown.
bool DumpReply(std::string_view prefix, std::string_view host, std::string_view reply) noexcept;

} // namespace hm
