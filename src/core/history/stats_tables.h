#pragma once

#include "core/history/history_stats.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hm {

// What the statistics show: a span of local days, one project or all, and the hosts of the
// computers chosen.
struct TStatsQuery
{
    TStatsDay firstDay = 0; // both included
    TStatsDay lastDay = 0;
    std::string projectUrl; // empty: every project
    // Per host of the figures (THistoryStats::Hosts): shown or not. Empty: every host.
    std::vector<char> hostShown;
};

// One project, computer or application version over the days of the query. Per-day values are
// indexed like TStatsTables::days; a day without tasks holds 0.
struct TStatsRow
{
    std::string key;     // the project's URL, the computer's host name, or the application's
    std::string label;   // what the charts call it
    std::string project; // the project's name, for an application version
    std::vector<double> finished, failed, cpuHours, finishedCpuHours;
    double totalFinished = 0, totalFailed = 0, totalCpuHours = 0, totalFinishedCpuHours = 0;

    double Tasks() const { return totalFinished + totalFailed; }
    // Failed tasks per task (0 to 1); 0 without tasks.
    double ErrorRate() const { return Tasks() > 0 ? totalFailed / Tasks() : 0; }
    // The CPU hours of an average task that finished without error on that day; 0 without one.
    double AverageCpuHours(std::size_t day) const
    {
        return finished[day] > 0 ? finishedCpuHours[day] / finished[day] : 0;
    }
};

struct TStatsTables
{
    std::vector<TStatsDay> days;      // every day of the query, in order
    std::vector<TStatsRow> projects;  // with tasks only; most tasks first
    std::vector<TStatsRow> computers; // the same; most CPU hours first
    std::vector<TStatsRow> apps;      // the same; most tasks first
    double tasks = 0, failed = 0, cpuHours = 0;
};

// The figures of the query. Days outside the query, other projects and hosts not shown are left
// out; a query whose last day is before its first has no days.
TStatsTables Tabulate(const THistoryStats& stats, const TStatsQuery& query);

// The charts of the statistics, each with the table behind it.
enum class TStatsChart
{
    Tasks,          // finished and failed tasks per day and project
    ProjectCpu,     // CPU hours per day and project
    ComputerCpu,    // CPU hours per day and computer
    ComputerErrors, // error rate per computer
    AppErrors,      // error rate per application version
    AppCpu,         // average CPU time of a task per day and application version
    ComputerShare,  // each computer's share of the CPU hours
};

// The chart's table as CSV in the daily logs' manner: every field in double quotes, ";" between
// them, lines ended by CR LF; texts cleaned by CsvField (with the formula guard), days as
// YYYY-MM-DD, reals with `decimalSeparator`.
std::string StatsCsv(const TStatsTables& tables, TStatsChart chart, std::string_view decimalSeparator);

} // namespace hm
