#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hm {

// The lines that writers append to; each without its line end.
using TStringList = std::vector<std::string>;

enum TTextfileOption : unsigned
{
    tfNew = 1u << 0,    // the file did not exist, or the caller declares it new
    tfWrite = 1u << 1,  // the lines are to be written back
    tfRead = 1u << 2,   // read only
    tfStream = 1u << 3, // load without keeping the file to ourselves (always so here)
};
using TTextfileOptions = unsigned;

// A list of lines that knows its file. Reads LF and CR LF; writes CR LF, atomically. When it is
// freed with lines in it and it is new or writable, it saves itself.
class TTextfile
{
public:
    // Loads the file when it exists and `tfNew` is not among the options. A file that exists but
    // cannot be read makes Loaded() false.
    TTextfile(std::string filename, TTextfileOptions options);
    // Loads the file when it exists (a read error leaves the list as it got); else marks it new.
    explicit TTextfile(std::string filename);
    ~TTextfile();
    TTextfile(const TTextfile&) = delete;
    TTextfile& operator=(const TTextfile&) = delete;

    const std::string& filename() const { return m_filename; }
    TTextfileOptions options() const { return m_options; }
    void SetOptions(TTextfileOptions options) { m_options = options; }
    std::int32_t position() const { return m_position; }
    void SetPosition(std::int32_t position) { m_position = position; }
    bool Loaded() const { return m_loaded; }

    TStringList& Lines() { return m_lines; }
    const TStringList& Lines() const { return m_lines; }
    // Appends at the end (what record writers use).
    void Add(std::string line) { m_lines.push_back(std::move(line)); }
    // Inserts at `position` and moves `position` on by one.
    bool WriteLine(std::string line);

    // Writes all lines to the file when it is new or writable, then empties the list; false when
    // writing failed (the lines then stay). Does nothing (true) for a read-only list.
    [[nodiscard]] bool Save();

private:
    std::string m_filename;
    TTextfileOptions m_options = 0;
    std::int32_t m_position = 0;
    bool m_loaded = true;
    TStringList m_lines;
};

// Splits a text into lines at LF, CR LF or a lone CR; a final line end gives no empty line.
TStringList SplitLines(std::string_view text);
// The lines joined, each ended by CR LF.
std::string JoinLines(const TStringList& lines);

// Size in bytes of the file; -1 when it cannot be opened.
std::int64_t FileSizeOf(const std::string& filename) noexcept;

} // namespace hm
