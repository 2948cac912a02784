#pragma once

#include "core/foundation/time_utils.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hm {

// What the import tells and asks its window. Every member may be left empty.
struct TImportCallbacks
{
    // One line of progress text.
    std::function<void(const std::string& text)> say;
    // The overall bar: one step per file read, one at the end.
    std::function<void()> overallStep;
    // The task bar: bytes of the file being read, then lines written.
    std::function<void(std::int64_t position, std::int64_t total)> taskProgress;
    // A yes/no question; empty answers no.
    std::function<bool(const std::string& question)> ask;
    // Polled between lines and files; true ends the import (what was written stays).
    std::function<bool()> cancelled;
    // Reads a date and time in the user's format; empty: the desktop's (ParseLocalDateTime).
    std::function<bool(std::string_view text, TDateTime& value)> parseLocalDate;
};

struct TImportSummary
{
    bool cancelled = false;
    std::size_t linesRead = 0;    // distinct data lines collected from the files
    std::size_t linesWritten = 0; // lines that were new to their day file
    std::size_t failures = 0;     // day files that could not be read or written
};

// Files result logs from elsewhere under the daily log files of `targetFolder`: each data line
// goes to the file of its own date (a date in the user's format is first rewritten as an ISO
// date), unless that file holds exactly that line already; a new day file starts with the header.
// A file whose first line is not a log header is skipped; a log of another layout (no email_hash
// column) only when the user says so. Lines go out whole, in one write per batch, so a cancelled
// import leaves every file consistent.
TImportSummary ImportLogs(const std::vector<std::string>& files, const std::string& targetFolder,
                          const TImportCallbacks& callbacks);

} // namespace hm
