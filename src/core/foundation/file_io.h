#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace hm {

// Reads the whole file; nullopt when it cannot be opened or read.
[[nodiscard]] std::optional<std::string> ReadWholeFile(const std::string& path);

// Writes the bytes to a temporary file beside `path`, flushes it and renames it into place, so a
// reader sees the old file or the new one, never half of one. `mode` is applied to the new file
// before any byte is written (0600 for files that hold passwords). Creates missing parent folders.
[[nodiscard]] bool WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t mode = 0644);

// Appends one line (the caller's bytes, line end included) with a single write() on an O_APPEND
// descriptor, first adding a CR LF when the file does not end with a line break. Creates the file
// (and its folder) when missing.
[[nodiscard]] bool AppendLine(const std::string& path, std::string_view line, mode_t mode = 0644);

} // namespace hm
