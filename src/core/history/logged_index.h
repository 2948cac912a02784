#pragma once

#include "core/foundation/time_utils.h"
#include "core/history/log_lines.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hm {

// Which tasks the daily result logs of the last days already hold, by the exact text of their
// result name, master URL and host ID columns. Built from the files once and then kept up to
// date: Refresh reads what another program appended to a day file (its size or time changed) and
// starts over when a file was cut or replaced; the logger reports its own appends.
//
// Not thread-safe: one owner calls it (the result logger, under its lock).
class TLoggedIndex
{
public:
    static constexpr int kDays = 7;

    // `folder` ends with a path delimiter.
    explicit TLoggedIndex(std::string folder);

    const std::string& Folder() const { return m_folder; }

    // Brings the index in line with the day files of `today` and the 6 days before it (local
    // dates). Cheap when nothing changed: one stat per file.
    void Refresh(TDateTime today);
    // Whether a line with exactly these fields is in one of the files (as Refresh last saw them,
    // with the appends reported since). The texts are compared as the line holds them: pass the
    // cleaned values (CsvField).
    bool Contains(std::string_view resultName, std::string_view masterUrl, std::int32_t hostId) const;

    // The logger appended `written` bytes holding a line for this task to `path`. `before` and
    // `after` are the file's states around the write: when nothing else changed the file
    // meanwhile, the file counts as read up to `after`; otherwise the next Refresh reads the
    // difference.
    void NoteAppend(const std::string& path, std::string_view resultName, std::string_view masterUrl,
                    std::int32_t hostId, const TFileStamp& before, const TFileStamp& after, std::size_t written);

    std::size_t Size() const { return m_keys.size(); }
    // Files read (fully or in part) since creation; for tests.
    std::uint64_t Reads() const { return m_reads; }
    // A failure to read a day file in the last Refresh, with the reason; empty when none.
    const std::vector<std::string>& Problems() const { return m_problems; }

private:
    struct TDayFile
    {
        std::int64_t day = 0; // whole days of the date-time
        std::string path;
        TFileStamp stamp;         // as last read
        std::int64_t offset = 0;  // bytes taken in: up to the last line end
    };
    struct TKey
    {
        std::string name;
        std::uint32_t url = 0;
        std::int32_t hostId = 0;
    };
    struct TKeyView
    {
        std::string_view name;
        std::uint32_t url = 0;
        std::int32_t hostId = 0;
    };
    struct TKeyHash
    {
        using is_transparent = void;
        std::size_t operator()(const TKey& key) const noexcept { return (*this)(TKeyView{key.name, key.url, key.hostId}); }
        std::size_t operator()(const TKeyView& key) const noexcept;
    };
    struct TKeyEqual
    {
        using is_transparent = void;
        template <typename A, typename B> bool operator()(const A& a, const B& b) const noexcept
        {
            return a.url == b.url && a.hostId == b.hostId && std::string_view(a.name) == std::string_view(b.name);
        }
    };
    struct TTextHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
    };

    void Rebuild(TDateTime today);
    // Reads the file from its offset on; false when it could not be read.
    bool ReadFile(TDayFile& file);
    void TakeLine(std::string_view line, std::int64_t day);
    void Add(std::string_view name, std::string_view url, std::int32_t hostId, std::int64_t day);
    std::uint32_t UrlId(std::string_view url);

    std::string m_folder;
    std::int64_t m_today = 0;
    bool m_built = false;
    std::array<TDayFile, kDays> m_files; // today first
    // The newest day whose file holds the key; a key of a day that left the window does not count.
    std::unordered_map<TKey, std::int64_t, TKeyHash, TKeyEqual> m_keys;
    std::unordered_map<std::string, std::uint32_t, TTextHash, std::equal_to<>> m_urls;
    std::uint64_t m_reads = 0;
    std::vector<std::string> m_problems;
    TByteBuffer m_buffer;
    std::vector<std::string_view> m_fields;
};

} // namespace hm
