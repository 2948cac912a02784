#pragma once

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
// failed when its exit status is not 0. A task that was logged twice (same result name and
// project) counts once. Lines of an older log layout (not the 60 columns of today's) are counted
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
        std::string name; // as the newest line gives it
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
    void Clear();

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
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
    };
    template <typename T> using TStringMap = std::unordered_map<std::string, T, TStringHash, std::equal_to<>>;

    // The local day of a completion moment (Unix seconds), through a cache of the offset per
    // quarter hour (every time zone changes its offset on a quarter hour).
    TStatsDay LocalDay(double unixSeconds);
    bool FirstSight(std::string_view resultName, std::string_view url);
    std::uint32_t ProjectIndex(std::string_view url, std::string_view name);
    std::uint32_t HostIndex(std::string_view name, std::int32_t hostId);
    std::uint32_t AppIndex(std::uint32_t project, std::string_view name, std::string_view version);
    TCell& CellOf(TStatsDay day, std::uint32_t project, std::uint32_t host, std::uint32_t app);

    std::vector<TCell> m_cells;
    std::vector<TProject> m_projects;
    std::vector<THost> m_hosts;
    std::vector<std::string> m_computers;
    std::vector<TApp> m_apps;
    TStringMap<std::uint32_t> m_projectOf;
    TStringMap<std::uint32_t> m_hostOf;     // host ID (4 bytes) and name
    TStringMap<std::uint32_t> m_computerOf; // name
    TStringMap<std::uint32_t> m_appOf;      // project (4 bytes), version, '\n', name
    struct TCellKey
    {
        TStatsDay day;
        std::uint32_t project, host, app;
        friend bool operator==(const TCellKey&, const TCellKey&) = default;
    };
    struct TCellKeyHash
    {
        std::size_t operator()(const TCellKey& key) const noexcept;
    };
    std::unordered_map<TCellKey, std::uint32_t, TCellKeyHash> m_cellOf;
    std::vector<std::uint64_t> m_seen; // open addressing: hashes of result name and project, 0 empty
    std::size_t m_seenCount = 0;
    std::string m_key; // scratch
    std::size_t m_tasks = 0;
    std::size_t m_duplicates = 0;
    std::size_t m_otherLayout = 0;
    TStatsDay m_firstDay = 0;
    TStatsDay m_lastDay = 0;
    std::int64_t m_offsetSlot = -1; // the quarter hour m_offset belongs to
    std::int32_t m_offset = 0;
};

} // namespace hm
