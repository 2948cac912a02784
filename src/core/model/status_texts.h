#pragma once

#include <string>

namespace hm {

// BOINC 7 clients record a task aborted from a manager with this positive exit status; older
// clients stored -197 instead.
inline constexpr int kExitAbortedViaGui = 203;
// The same for a task the project asked the client to abort (older clients: -221).
inline constexpr int kExitAbortedByProject = 202;

// The translated text of a task's exit status or of a transfer or reply status code: "success",
// "HTTP file not found", "aborted by user", "app error 5" for -99 to -1, and "error 3 (0x3)" for
// any code without a text of its own.
std::string ExitStatusText(int code);

// The translated reason of a pending scheduler request: 1 "requested by user" to 7 "requested by
// project"; "unknown reason" for any other code.
const char* RpcReasonText(int code) noexcept;

} // namespace hm
