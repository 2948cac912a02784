#pragma once

#include "core/foundation/time_utils.h"
#include "core/history/completed_filter.h"
#include "core/history/log_lines.h"

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hm {

// The finished tasks of the last days as the daily result logs record them: their raw data lines
// (without line end), sorted (so in order of date and time, which every line starts with) and
// without duplicates. Columns are taken out of a line only when asked for.
//
// A load reads only what changed: a day file that grew is read from where the last load stopped;
// one that was cut or replaced, or a change of the days asked for, makes it take the lines anew.
// Used on one thread.
class TCompleted
{
public:
    using TClock = std::function<TDateTime()>;

    // `logPath` is the folder of the day files; `clock` gives the local date and time (default:
    // the system's).
    explicit TCompleted(std::string logPath, TClock clock = {});

    const std::string& LogPath() const { return m_logPath; }
    // Another folder: the next load reads everything anew.
    void SetLogPath(std::string logPath);

    // Takes in the day files of `days` days back from today (today included) and, with
    // `extraDay`, one older file; the lines shown are those of the last `days` x 24 hours. With 0
    // days (or fewer) every day file of the folder is read and every dated line is shown. True when
    // the list changed. `force` takes the lines anew.
    bool Load(int days, bool extraDay, bool force);
    // A file could not be read at the last load (what was read before stays).
    bool LoadFailed() const { return m_loadFailed; }

    // The lines are views into the bytes read: valid until the next Load or SetLogPath.
    std::size_t Count() const { return m_lines.size() - m_first; }
    bool IsEmpty() const { return Count() == 0; }
    std::span<const std::string_view> Lines() const { return {m_lines.data() + m_first, Count()}; }
    std::string_view operator[](std::size_t row) const { return m_lines[m_first + row]; }
    bool Contains(std::string_view line) const;

    // The 0-based position of the column in the log header (compared without regard to case);
    // -1 when there is none.
    static int ColumnIndex(std::string_view column) noexcept;
    // The value of that column in the row: quotes removed, a ";" inside quotes kept. Empty when
    // there is no such column.
    static std::string_view Field(std::string_view column, std::string_view row) noexcept;
    static std::string_view Field(int columnIndex, std::string_view row) noexcept;
    // Appends each value of the column (in every row, oldest first) that the target does not hold
    // yet; an empty value is added as a single blank.
    void DistinctValues(std::string_view column, std::vector<std::string>& target) const;

    TCompletedFilter& Filter() { return m_filter; }
    const TCompletedFilter& Filter() const { return m_filter; }
    // The view's filter changed and the list must be drawn again.
    bool FilterSet = false;

    // The days and extra-day flag of the last load.
    int ShowDays() const { return m_showDays; }
    bool WholePeriods() const { return m_wholePeriods; }

private:
    struct TChunk
    {
        TByteBuffer bytes;
        std::size_t complete = 0; // up to and including the last line end
    };
    struct TSourceFile
    {
        TFileStamp stamp;        // as last read
        std::int64_t offset = 0; // bytes taken in, up to the last line end
        std::vector<TChunk> chunks;
    };

    std::vector<std::string> WantedFiles(TDateTime now) const;
    // Reads what was added to the file, its shown lines into `fresh`; a file that was cut or
    // replaced is read anew and sets `relist`. False when it could not be read.
    bool ReadOn(const std::string& path, TSourceFile& file, const TFileStamp& stamp, bool& relist,
                std::vector<std::string_view>& fresh);
    void TakeLines(std::string_view bytes, std::vector<std::string_view>& into) const;
    bool Shown(std::string_view line) const;
    // Sorts the lines and drops duplicates.
    static void SortUnique(std::vector<std::string_view>& lines);
    void Relist();
    bool Merge(std::vector<std::string_view>& fresh);
    bool DropAged();

    std::string m_logPath;
    TClock m_clock;
    bool m_loaded = false;
    bool m_loadFailed = false;
    int m_showDays = 2;
    bool m_wholePeriods = true;
    TDateTime m_cutoff = 0; // lines older than this are not shown (0: all)
    std::map<std::string, TSourceFile> m_files;
    std::vector<std::string_view> m_lines;
    std::size_t m_first = 0; // lines before it have aged out
    TCompletedFilter m_filter;
};

} // namespace hm
