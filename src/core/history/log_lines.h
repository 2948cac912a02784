#pragma once

#include "core/foundation/time_utils.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Reading the daily result logs: their names, their lines and the fields of a line. Shared by the
// already-logged index, the history and the import, which all read the same format.
namespace hm {

// "boinc_log_" + date + ".csv"; the date as FormatIsoDate gives it.
std::string DayLogName(TDateTime day);
// The full name in `folder` (which ends with a path delimiter).
std::string DayLogPath(const std::string& folder, TDateTime day);
// True for a name of the form "boinc_log_????-??-??.csv".
bool IsDayLogName(std::string_view name) noexcept;
// The folder with a trailing "/" (an empty folder stays empty).
std::string WithTrailingDelimiter(std::string folder);

// What tells whether a file changed since it was last read.
struct TFileStamp
{
    bool exists = false;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};

[[nodiscard]] TFileStamp StampOf(const std::string& path) noexcept;

// Bytes read from a file, without the zero-filling of a std::string (history files are large).
// Moving it keeps the bytes where they are, so views into them stay valid.
class TByteBuffer
{
public:
    std::string_view View() const noexcept { return {m_data.get(), m_size}; }
    std::size_t Size() const noexcept { return m_size; }
    void Clear() noexcept { m_size = 0; }
    // Room for `capacity` bytes; keeps the first `keep` bytes.
    void Reserve(std::size_t capacity, std::size_t keep = 0);
    char* Data() noexcept { return m_data.get(); }
    std::size_t Capacity() const noexcept { return m_capacity; }
    void SetSize(std::size_t size) noexcept { m_size = size; }

private:
    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// Reads the file from `offset` to its end into `bytes` (replacing them); `stamp` gets the file's
// state at the time of the read. False (errno set) when it cannot be opened or read.
[[nodiscard]] bool ReadFileFrom(const std::string& path, std::int64_t offset, TByteBuffer& bytes, TFileStamp& stamp);

// Calls `line(text)` for every line of `bytes`, without its line end (LF or CR LF). A last line
// without line end counts too. Answers the length of the bytes up to and including the last line
// end (what a later read can start after).
template <typename OnLine> std::size_t ForEachLine(std::string_view bytes, OnLine&& line)
{
    std::size_t start = 0;
    while (start < bytes.size()) {
        const void* found = std::memchr(bytes.data() + start, '\n', bytes.size() - start);
        if (found == nullptr) {
            line(bytes.substr(start));
            return start;
        }
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
        std::size_t stop = end;
        if (stop > start && bytes[stop - 1] == '\r') {
            --stop;
        }
        line(bytes.substr(start, stop - start));
        start = end + 1;
    }
    return start;
}

// The fields of a log line. A field that begins with a double quote ends at the next double quote
// that is followed by ";" or by the end of the line, so a ";" or a lone quote inside a value (as
// older files hold them) stays part of it; the enclosing quotes are removed, and so is the
// apostrophe that guards a formula-like text (WithoutFormulaGuard). Any other field ends at the
// next ";". An empty line has no field. At most `count` fields are taken (the rest of the line is
// not read).
void SplitLogFields(std::string_view line, std::vector<std::string_view>& fields,
                    std::size_t count = static_cast<std::size_t>(-1));
// Field `index` (from 0) of the line as SplitLogFields gives it; empty when the line has fewer.
std::string_view LogField(std::string_view line, std::size_t index) noexcept;
// The first field (up to the first ";", enclosing quotes removed).
std::string_view FirstLogField(std::string_view line) noexcept;

// The date-time at the start of a log line (its first field, as ParseIsoDateTime reads it);
// `fallback` when it does not parse. Quick for the form the program writes.
TDateTime LogLineDate(std::string_view line, TDateTime fallback) noexcept;

} // namespace hm
