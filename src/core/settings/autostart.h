#pragma once

#include <string>
#include <string_view>
#include <vector>

// Starting with the desktop session: an XDG autostart entry ("hivemeter.desktop" in the
// autostart folder of the user's configuration).
namespace hm {

// One argument of an Exec line: quoted when it holds a reserved character, with the escapes
// of the Desktop Entry rules (inside quotes and for string values), "%" doubled.
std::string DesktopExecArgument(std::string_view argument);
std::string DesktopExecLine(const std::vector<std::string>& command);
// The whole entry, LF lines.
std::string AutostartEntryText(const std::vector<std::string>& command);

// Writes the entry (creating its folder); false when it cannot be written.
[[nodiscard]] bool WriteAutostartEntry(const std::string& file, const std::vector<std::string>& command);
// Removes the entry; true when none is left.
[[nodiscard]] bool RemoveAutostartEntry(const std::string& file);

} // namespace hm
