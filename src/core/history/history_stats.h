#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hm {

// A local calendar day: the whole days of a TDateTime (days since 1899-12-30).
using TStatsDay = std::int32_t;

// The finished tasks of the daily result logs, added up per local day, project, host and
// application version. A log line is split once when it is added; what the charts ask for later
// is read from these sums, so a change of the days, project or computers shown never reads a
// line again.
//
// A task counts on the local day its client completed it (the log's completed_time, turned into
// the local time of that moment), or on the day it was logged when the client gave no time. It
// failed when its exit status is not 0. A line that repeats another of the same second counts
// once, as the history lists it once. Lines of an older log layout (not the 60 columns of today's) are counted
// apart: their columns cannot be told.
class THistoryStats
{
public:
    struct TCell
    {
        TStatsDay day = 0;
        std::uint32_t project = 0; // index into Projects()
        std::uint32_t host = 0;    // index into Hosts()
        std::uint32_t app = 0;     // index into Apps()
        std::uint32_t finished = 0;
        std::uint32_t failed = 0;
        double cpuSeconds = 0;         // of every task
        double finishedCpuSeconds = 0; // of the tasks that did not fail
    };
    struct TProject
    {
        std::string url;
        std::string name;      // as the newest line gives it
        TStatsDay nameDay = 0; // the day of that line
    };
    // One host as one project knows it: its name and that project's host ID.
    struct THost
    {
        std::string name;
        std::int32_t hostId = 0;
        std::uint32_t computer = 0; // index into Computers(): the hosts of one name
    };
    struct TApp
    {
        std::uint32_t project = 0;
        std::string name;
        std::string version; // empty when the log does not tell
    };

    // Takes a log line in (without its line end). The header and lines without a date are passed
    // over.
    void Add(std::string_view line);
    void Add(std::span<const std::string_view> lines);
    // Adds the figures of other lines (of other day files: a line and its repetition stand in one
    // file).
    void Merge(const THistoryStats& other);
    void Clear();
    // The separators of a log line (bits as FindLogSeparators takes them) around the columns the
    // figures are made of.
    static std::uint64_t NeededSeparators() noexcept;

    const std::vector<TCell>& Cells() const { return m_cells; }
    const std::vector<TProject>& Projects() const { return m_projects; }
    const std::vector<THost>& Hosts() const { return m_hosts; }
    const std::vector<std::string>& Computers() const { return m_computers; }
    const std::vector<TApp>& Apps() const { return m_apps; }

    std::size_t Tasks() const { return m_tasks; }
    std::size_t Duplicates() const { return m_duplicates; }
    std::size_t OtherLayoutLines() const { return m_otherLayout; }
    // The first and the last day with a task; 0 when there is none.
    TStatsDay FirstDay() const { return m_firstDay; }
    TStatsDay LastDay() const { return m_lastDay; }

private:
    struct TStringHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept;
    };
    template <typename T> using TStringMap = std::unordered_map<std::string, T, TStringHash, std::equal_to<>>;
    // What the columns of a line name: a project, a host and an application version, and the
    // cell of the day the last task of theirs went to (lines come mostly in order of days).
    struct TSource
    {
        std::uint32_t project = 0, host = 0, app = 0;
        TStatsDay lastDay = 0;
        std::uint32_t lastCell = 0;
        std::uint64_t hash = 0;
        std::string key;                        // the columns one after the other
        std::array<std::uint32_t, 6> lengths{}; // of each column in `key`
    };
    using TSourceColumns = std::array<std::string_view, 6>; // url, project, host, host ID, app, version
    struct TCellKey
    {
        TStatsDay day;
        std::uint32_t source;
        friend bool operator==(const TCellKey&, const TCellKey&) = default;
    };
    struct TCellKeyHash
    {
        std::size_t operator()(const TCellKey& key) const noexcept;
    };

    // The local day of a completion moment (Unix seconds). The offset is asked once per quarter
    // hour (every time zone changes its offset on a quarter hour).
    TStatsDay LocalDay(double unixSeconds);
    // False for a line that repeats one of the same second (same task and length): the history
    // lists such a line once.
    bool FirstSight(std::string_view second, std::uint64_t task);
    // The day of a line's date; 0 when it is none.
    TStatsDay LoggedDay(std::string_view date);
    TSource& SourceOf(const TSourceColumns& columns, TStatsDay day);
    std::uint32_t ProjectIndex(std::string_view url, std::string_view name, TStatsDay day);
    std::uint32_t HostIndex(std::string_view name, std::int32_t hostId);
    std::uint32_t AppIndex(std::uint32_t project, std::string_view name, std::string_view version);
    TCell& CellOf(TStatsDay day, std::uint32_t sourceIndex);

    std::vector<TCell> m_cells;
    std::vector<TProject> m_projects;
    std::vector<THost> m_hosts;
    std::vector<std::string> m_computers;
    std::vector<TApp> m_apps;
    std::vector<TSource> m_sources;
    // The sources by their columns' hash: open addressing, a power of two of slots at least twice
    // the sources, UINT32_MAX for a free one. Lines find their source without copying a column.
    std::vector<std::uint32_t> m_sourceSlots;
    TStringMap<std::uint32_t> m_projectOf;
    TStringMap<std::uint32_t> m_hostOf;     // host ID (4 bytes) and name
    TStringMap<std::uint32_t> m_computerOf; // name
    TStringMap<std::uint32_t> m_appOf;      // project (4 bytes), version, '\n', name
    std::unordered_map<TCellKey, std::uint32_t, TCellKeyHash> m_cellOf;
    std::string m_second;                     // the date of the last line
    std::vector<std::uint64_t> m_secondTasks; // the tasks logged in that second
    std::string m_dayText;                    // the date part of the last written date
    TStatsDay m_day = 0;
    std::string m_key; // scratch
    std::size_t m_tasks = 0;
    std::size_t m_duplicates = 0;
    std::size_t m_otherLayout = 0;
    TStatsDay m_firstDay = 0;
    TStatsDay m_lastDay = 0;
    // The local time offsets of the quarter hours met last, by quarter hour modulo their count
    // (completion times of neighbouring lines lie a few quarter hours apart).
    struct TOffset
    {
        std::int64_t slot = INT64_MIN;
        std::int32_t offset = 0;
    };
    std::array<TOffset, 64> m_offsets;
};

} // namespace hm
