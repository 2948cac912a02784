/*
 * Keeps the lines of a set of day files as one sorted list without duplicates, each line a view
 * into file bytes kept in memory. Load lists the wanted files, reads on from where each file was
 * last read, and keeps every read chunk alive because the views point into it. New lines are
 * merged in. When a file is replaced or dropped, or a partial line is read again, the whole list
 * is rebuilt from all chunks. m_first marks the first line not aged out.
 */
#include "core/history/completed.h"

#include "core/foundation/text_utils.h"
#include "core/history/result_csv.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_set>

#include <dirent.h>

namespace hm {

namespace {

// Insertion sort for lines that are nearly in order already (a day file is written in time
// order; only lines of the same second may be out of place). Gives up after `budget` moves.
bool SortNearlySorted(std::vector<std::string_view>& lines, std::size_t budget)
{
    std::size_t moves = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!(lines[i] < lines[i - 1])) {
            continue;
        }
        const std::string_view line = lines[i];
        std::size_t j = i;
        do {
            lines[j] = lines[j - 1];
            --j;
            if (++moves > budget) {
                // Putting the held line back before giving up leaves every line in the vector, so
                // the std::sort that follows still sees them all.
                lines[j] = line;
                return false;
            }
        } while (j > 0 && line < lines[j - 1]);
        lines[j] = line;
    }
    return true;
}

bool IsReplaced(const TFileStamp& known, const TFileStamp& now) noexcept
{
    // A file that vanished, has another inode, shrank, or kept its size but changed its time
    // cannot be read on from the old offset. Growth on the same inode counts as appended lines.
    return known.exists && (!now.exists || now.inode != known.inode || now.size < known.size ||
                            (now.size == known.size && now.mtimeNs != known.mtimeNs));
}

} // namespace

TCompleted::TCompleted(std::string logPath, TClock clock)
    : m_logPath(WithTrailingDelimiter(std::move(logPath))), m_clock(std::move(clock))
{
    if (!m_clock) {
        m_clock = [] { return NowLocalDateTime(); };
    }
}

void TCompleted::SetLogPath(std::string logPath)
{
    logPath = WithTrailingDelimiter(std::move(logPath));
    if (logPath == m_logPath) {
        return;
    }
    m_logPath = std::move(logPath);
    m_files.clear();
    m_lines.clear();
    m_first = 0;
    m_loaded = false;
}

std::vector<std::string> TCompleted::WantedFiles(TDateTime now) const
{
    std::vector<std::string> paths;
    if (m_showDays > 0) {
        const double today = std::floor(now);
        // With 2 days and whole periods, this lists today, today-1 and today-2.
        const int count = m_showDays + (m_wholePeriods ? 1 : 0);
        for (int back = 0; back < count; ++back) {
            paths.push_back(DayLogPath(m_logPath, today - back));
        }
    } else if (DIR* dir = ::opendir(m_logPath.c_str())) {
        // Exactly the files that are there: no walk back over days that have none.
        while (const dirent* entry = ::readdir(dir)) {
            if (IsDayLogName(entry->d_name)) {
                paths.push_back(m_logPath + entry->d_name);
            }
        }
        ::closedir(dir);
    }
    // The paths are sorted so that Load can test membership with binary_search.
    std::sort(paths.begin(), paths.end());
    return paths;
}

bool TCompleted::Shown(std::string_view line) const
{
    const TDateTime date = LogLineDate(line, 0);
    if (!(date > 0)) {
        return false; // the header, a damaged line
    }
    // A cutoff of 0 or less shows every dated line. Otherwise, a CompareTimes result of 1 counts
    // as aged out, as it does in DropAged.
    return m_cutoff <= 0 || CompareTimes(date, m_cutoff) != 1;
}

void TCompleted::TakeLines(std::string_view bytes, std::vector<std::string_view>& into) const
{
    ForEachLine(bytes, [&](std::string_view line) {
        if (Shown(line)) {
            into.push_back(line);
        }
    });
}

void TCompleted::SortUnique(std::vector<std::string_view>& lines)
{
    if (!SortNearlySorted(lines, lines.size() * 4 + 64)) {
        std::sort(lines.begin(), lines.end());
    }
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
}

bool TCompleted::ReadOn(const std::string& path, TSourceFile& file, const TFileStamp& stamp, bool& relist,
                        std::vector<std::string_view>& fresh)
{
    if (IsReplaced(file.stamp, stamp)) {
        // Only a file whose lines are already in the list forces a rebuild.
        relist = relist || !file.chunks.empty();
        file = TSourceFile();
    }
    if (!stamp.exists) {
        file.stamp = stamp;
        return true;
    }
    if (!file.chunks.empty() && file.chunks.back().complete < file.chunks.back().bytes.Size()) {
        relist = true; // its last line had no line end yet and is read again with what follows
    }
    TChunk chunk;
    TFileStamp read;
    if (!ReadFileFrom(path, file.offset, chunk.bytes, read)) {
        return false;
    }
    // While a rebuild is pending, no fresh lines are gathered, because Relist takes them from the
    // chunks.
    chunk.complete = ForEachLine(chunk.bytes.View(), [&](std::string_view line) {
        if (!relist && Shown(line)) {
            fresh.push_back(line);
        }
    });
    file.offset += static_cast<std::int64_t>(chunk.complete);
    file.stamp = read;
    if (chunk.bytes.Size() > 0) {
        // A chunk is kept as long as the file's entry, because the list's views point into it.
        file.chunks.push_back(std::move(chunk));
    }
    return true;
}

void TCompleted::Relist()
{
    m_lines.clear();
    m_first = 0;
    for (const auto& [path, file] : m_files) {
        for (std::size_t i = 0; i < file.chunks.size(); ++i) {
            const TChunk& chunk = file.chunks[i];
            // A line without line end at the end of an older chunk was read again by the next one.
            const std::string_view bytes =
                i + 1 < file.chunks.size() ? chunk.bytes.View().substr(0, chunk.complete) : chunk.bytes.View();
            TakeLines(bytes, m_lines);
        }
    }
    SortUnique(m_lines);
}

bool TCompleted::Merge(std::vector<std::string_view>& fresh)
{
    if (fresh.empty()) {
        return false;
    }
    SortUnique(fresh);
    const std::size_t oldSize = m_lines.size();
    // New lines are normally the newest: only the lines from where the first of them belongs on
    // are merged again (those of the same second at most).
    const auto from =
        std::lower_bound(m_lines.begin() + static_cast<std::ptrdiff_t>(m_first), m_lines.end(), fresh.front());
    // Everything before `from` sorts below fresh.front() and stays; only the tail is merged. For
    // [a,b,d] with fresh [c,d], the merge gives [a,b,c,d,d], and unique from `kept` on leaves
    // [a,b,c,d].
    const std::vector<std::string_view> tail(from, m_lines.end());
    m_lines.erase(from, m_lines.end());
    const std::size_t kept = m_lines.size();
    std::merge(tail.begin(), tail.end(), fresh.begin(), fresh.end(), std::back_inserter(m_lines));
    m_lines.erase(std::unique(m_lines.begin() + static_cast<std::ptrdiff_t>(kept), m_lines.end()), m_lines.end());
    return m_lines.size() != oldSize;
}

bool TCompleted::DropAged()
{
    std::size_t first = m_first;
    while (first < m_lines.size() && CompareTimes(LogLineDate(m_lines[first], 0), m_cutoff) == 1) {
        ++first;
    }
    if (first == m_first) {
        return false;
    }
    m_first = first;
    // The list is compacted only when more than 4096 lines, and more than half of all lines, are
    // aged. With 10000 lines and m_first at 6000, they are erased and m_first returns to 0.
    if (m_first > 4096 && m_first > m_lines.size() / 2) {
        m_lines.erase(m_lines.begin(), m_lines.begin() + static_cast<std::ptrdiff_t>(m_first));
        m_first = 0;
    }
    return true;
}

bool TCompleted::Load(int days, bool extraDay, bool force)
{
    days = std::max(days, 0);
    const TDateTime now = m_clock();
    // A change of days or of the extra day, a forced load, or the first load rebuilds the list
    // rather than merging.
    bool relist = !m_loaded || days != m_showDays || extraDay != m_wholePeriods || force;
    if (force) {
        m_files.clear();
    }
    m_loaded = true;
    m_loadFailed = false;
    m_showDays = days;
    m_wholePeriods = extraDay;
    // Days are whole units of TDateTime, so the cutoff is now minus `days`. A value of 0 turns the
    // cutoff off.
    m_cutoff = days > 0 ? now - days : 0;

    const std::vector<std::string> wanted = WantedFiles(now);
    // Files that are no longer wanted leave along with their chunks, so their lines must leave the
    // list through a rebuild.
    const bool dropped = std::erase_if(m_files, [&](const auto& entry) {
                             return !std::binary_search(wanted.begin(), wanted.end(), entry.first);
                         }) > 0;
    relist = relist || dropped;

    std::vector<std::string_view> fresh;
    for (const std::string& path : wanted) {
        TSourceFile& file = m_files[path];
        const TFileStamp stamp = StampOf(path);
        if (stamp == file.stamp) {
            continue;
        }
        if (!ReadOn(path, file, stamp, relist, fresh)) {
            // One failed read marks the load as failed but does not stop the other files.
            m_loadFailed = true;
        }
    }
    m_filter.SetTitles(ResultLogHeader());

    bool changed = false;
    if (relist) {
        Relist();
        changed = true;
    } else {
        changed = Merge(fresh);
    }
    if (m_cutoff > 0) {
        // DropAged is called first so that it runs even when the list has already changed.
        changed = DropAged() || changed;
    }
    return changed;
}

bool TCompleted::Contains(std::string_view line) const
{
    const auto lines = Lines();
    return std::binary_search(lines.begin(), lines.end(), line);
}

int TCompleted::ColumnIndex(std::string_view column) noexcept
{
    for (std::size_t i = 0; i < kResultLogColumns.size(); ++i) {
        // The match ignores case. An unknown column gives -1, which Field answers with an empty
        // view.
        if (EqualsIgnoringCase(kResultLogColumns[i], column)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string_view TCompleted::Field(int columnIndex, std::string_view row) noexcept
{
    return columnIndex < 0 ? std::string_view() : LogField(row, static_cast<std::size_t>(columnIndex));
}

std::string_view TCompleted::Field(std::string_view column, std::string_view row) noexcept
{
    return Field(ColumnIndex(column), row);
}

void TCompleted::DistinctValues(std::string_view column, std::vector<std::string>& target) const
{
    const int index = ColumnIndex(column);
    if (index < 0) {
        return;
    }
    // Values already in target are not added again. New values are appended in the order they are
    // first met, and an empty field is stored as a single blank.
    std::unordered_set<std::string> known(target.begin(), target.end());
    for (std::string_view row : Lines()) {
        std::string value(Field(index, row));
        if (value.empty()) {
            value.push_back(' ');
        }
        if (known.insert(value).second) {
            target.push_back(std::move(value));
        }
    }
}

} // namespace hm
