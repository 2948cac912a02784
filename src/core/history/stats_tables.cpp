/*
 * Turns the gathered cells into per-day tables for a query and writes any chart's table as CSV.
 * Tabulate filters each cell by day span, project and shown hosts, then adds it to three row sets
 * at once: by project, by computer and by application version. Each set makes a row the first time
 * it meets a source index. Labels and keys are filled from the statistics' lists afterwards,
 * application versions sharing a label get their project added, totals come from the project rows,
 * and each set is sorted. StatsCsv picks rows and layout for a chart and writes them through
 * TCsvWriter, which quotes every field.
 */
#include "core/history/stats_tables.h"

#include "core/foundation/str_format.h"
#include "core/foundation/text_utils.h"
#include "core/foundation/translate.h"
#include "core/history/result_csv.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace hm {

namespace {

constexpr double kSecondsPerHour = 3600;

// Maps an index of the statistics' projects, computers or apps to its row, so rows exist only for
// indices that have cells. The rows stand in the order their first cell was met until sorting.
struct TRowSet
{
    std::vector<TStatsRow> rows;
    std::vector<std::int32_t> rowOf; // per source index; -1 until it has a row

    TStatsRow& Row(std::size_t source, std::size_t days)
    {
        // A new row gets `days` zeros in every per-day vector, so any day index of the query can
        // be added to.
        std::int32_t& at = rowOf[source];
        if (at < 0) {
            at = static_cast<std::int32_t>(rows.size());
            TStatsRow& row = rows.emplace_back();
            row.finished.assign(days, 0);
            row.failed.assign(days, 0);
            row.cpuHours.assign(days, 0);
            row.finishedCpuHours.assign(days, 0);
        }
        // The reference is used before the next Row call, because emplace_back can move the rows.
        return rows[static_cast<std::size_t>(at)];
    }
};

// Seconds become hours (7200 s is 2 h) and go into both the day's slot and the row's totals.
void AddCell(TStatsRow& row, std::size_t day, const THistoryStats::TCell& cell)
{
    const double cpu = cell.cpuSeconds / kSecondsPerHour;
    const double finishedCpu = cell.finishedCpuSeconds / kSecondsPerHour;
    row.finished[day] += cell.finished;
    row.failed[day] += cell.failed;
    row.cpuHours[day] += cpu;
    row.finishedCpuHours[day] += finishedCpu;
    row.totalFinished += cell.finished;
    row.totalFailed += cell.failed;
    row.totalCpuHours += cpu;
    row.totalFinishedCpuHours += finishedCpu;
}

// Sorted largest key first, ties by label ignoring case. The sort is stable, so rows whose labels
// compare equal keep their order.
template <typename Key> void SortRows(std::vector<TStatsRow>& rows, Key key)
{
    std::stable_sort(rows.begin(), rows.end(), [&](const TStatsRow& a, const TStatsRow& b) {
        const double ka = key(a);
        const double kb = key(b);
        if (ka != kb) {
            return ka > kb;
        }
        return LessIgnoringCase(a.label, b.label);
    });
}

// The name and version joined by a space, with a translated placeholder for whichever is empty.
std::string AppLabel(const THistoryStats::TApp& app)
{
    std::string label = app.name.empty() ? std::string(_("unknown application")) : app.name;
    label += ' ';
    label += app.version.empty() ? std::string(_("unknown version")) : app.version;
    return label;
}

// Application versions of one name in several projects are told apart by the project.
void DisambiguateApps(std::vector<TStatsRow>& apps)
{
    // Labels are counted first; any used more than once gets " (project)", so two "app 1.0" rows
    // become "app 1.0 (A)" and "app 1.0 (B)".
    std::unordered_map<std::string, int> uses;
    for (const TStatsRow& row : apps) {
        ++uses[row.label];
    }
    for (TStatsRow& row : apps) {
        if (uses[row.label] > 1) {
            row.label += " (" + row.project + ")";
        }
    }
}

class TCsvWriter
{
public:
    explicit TCsvWriter(std::string_view decimalSeparator) : m_separator(decimalSeparator) {}

    void Text(std::string_view value)
    {
        Open();
        const std::string clean = CsvField(value);
        // The guard character goes after the opening quote that Open wrote and before the cleaned
        // text.
        if (NeedsFormulaGuard(clean)) {
            m_out.push_back(kFormulaGuard);
        }
        m_out += clean;
        m_out.push_back('"');
    }
    void Day(TStatsDay day) { Text(FormatIsoDate(day)); }
    void Number(double value, int decimals)
    {
        Open();
        char digits[64];
        // Fixed notation with `decimals` places. If to_chars fails the field is written empty, as
        // "".
        const auto written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
        const std::string_view text(digits,
                                    written.ec == std::errc() ? static_cast<std::size_t>(written.ptr - digits) : 0);
        // The dot is replaced with the caller's separator: 1234.5 as hours with "," gives
        // "1234,500".
        const std::size_t point = text.find('.');
        if (point == std::string_view::npos) {
            m_out += text;
        } else {
            m_out += text.substr(0, point);
            m_out += m_separator;
            m_out += text.substr(point + 1);
        }
        m_out.push_back('"');
    }
    void Count(double value) { Number(value, 0); }
    void Hours(double value) { Number(value, 3); }
    // A rate of 0.1234 is written as 12.34.
    void Percent(double rate) { Number(rate * 100, 2); }
    void EndLine()
    {
        m_out += "\r\n";
        m_first = true;
    }
    std::string Take() { return std::move(m_out); }

private:
    // Every field but the first of a line is preceded by ';', and every field opens with a quote
    // that the writing method closes.
    void Open()
    {
        if (!m_first) {
            m_out.push_back(';');
        }
        m_first = false;
        m_out.push_back('"');
    }

    std::string m_separator;
    std::string m_out;
    bool m_first = true;
};

// Day, then one column per row (or two for the tasks chart).
void PerDay(TCsvWriter& out, const TStatsTables& tables, TStatsChart chart, const std::vector<TStatsRow>& rows)
{
    // A header line: the Tasks chart has a finished and a failed column per row, every other chart
    // has one.
    out.Text(_("Day"));
    for (const TStatsRow& row : rows) {
        if (chart == TStatsChart::Tasks) {
            out.Text(StrFormat(_("%s finished"), row.label.c_str()));
            out.Text(StrFormat(_("%s failed"), row.label.c_str()));
        } else {
            out.Text(row.label);
        }
    }
    out.EndLine();
    for (std::size_t day = 0; day < tables.days.size(); ++day) {
        out.Day(tables.days[day]);
        for (const TStatsRow& row : rows) {
            switch (chart) {
            case TStatsChart::Tasks:
                out.Count(row.finished[day]);
                out.Count(row.failed[day]);
                break;
            // The application chart shows the average CPU hours of a task that finished, not the
            // day's total.
            case TStatsChart::AppCpu:
                out.Hours(row.AverageCpuHours(day));
                break;
            // ProjectCpu and ComputerCpu both write the day's CPU hours.
            default:
                out.Hours(row.cpuHours[day]);
                break;
            }
        }
        out.EndLine();
    }
}

void ErrorRates(TCsvWriter& out, const std::vector<TStatsRow>& rows, bool apps)
{
    out.Text(apps ? _("Application version") : _("Computer"));
    if (apps) {
        out.Text(_("Project"));
    }
    out.Text(_("Tasks"));
    out.Text(_("Failed"));
    out.Text(_("Error rate (%)"));
    out.EndLine();
    for (const TStatsRow& row : rows) {
        out.Text(row.label);
        if (apps) {
            out.Text(row.project);
        }
        out.Count(row.Tasks());
        out.Count(row.totalFailed);
        out.Percent(row.ErrorRate());
        out.EndLine();
    }
}

} // namespace

TStatsTables Tabulate(const THistoryStats& stats, const TStatsQuery& query)
{
    TStatsTables tables;
    // A reversed span returns tables with no days and no rows.
    if (query.lastDay < query.firstDay) {
        return tables;
    }
    // Days 100 to 106 give 7 per-day slots, and a cell of day 103 goes into slot 3.
    const std::size_t days = static_cast<std::size_t>(query.lastDay - query.firstDay) + 1;
    tables.days.reserve(days);
    for (TStatsDay day = query.firstDay; day <= query.lastDay; ++day) {
        tables.days.push_back(day);
    }

    std::int32_t onlyProject = -1;
    if (!query.projectUrl.empty()) {
        const auto& projects = stats.Projects();
        const auto found = std::find_if(projects.begin(), projects.end(),
                                        [&](const THistoryStats::TProject& p) { return p.url == query.projectUrl; });
        // An unknown project URL gives the days but no rows and zero totals.
        if (found == projects.end()) {
            return tables;
        }
        onlyProject = static_cast<std::int32_t>(found - projects.begin());
    }

    TRowSet projects{{}, std::vector<std::int32_t>(stats.Projects().size(), -1)};
    TRowSet computers{{}, std::vector<std::int32_t>(stats.Computers().size(), -1)};
    TRowSet apps{{}, std::vector<std::int32_t>(stats.Apps().size(), -1)};
    for (const THistoryStats::TCell& cell : stats.Cells()) {
        // A cell whose host index lies beyond `hostShown` counts as not shown, unless `hostShown`
        // is empty.
        if (cell.day < query.firstDay || cell.day > query.lastDay ||
            (onlyProject >= 0 && cell.project != static_cast<std::uint32_t>(onlyProject)) ||
            (!query.hostShown.empty() && (cell.host >= query.hostShown.size() || !query.hostShown[cell.host]))) {
            continue;
        }
        const auto day = static_cast<std::size_t>(cell.day - query.firstDay);
        AddCell(projects.Row(cell.project, days), day, cell);
        // Rows are keyed by the host's computer index, so several hosts of one computer add into
        // one row.
        AddCell(computers.Row(stats.Hosts()[cell.host].computer, days), day, cell);
        AddCell(apps.Row(cell.app, days), day, cell);
    }

    for (std::size_t i = 0; i < projects.rowOf.size(); ++i) {
        if (projects.rowOf[i] >= 0) {
            TStatsRow& row = projects.rows[static_cast<std::size_t>(projects.rowOf[i])];
            const THistoryStats::TProject& project = stats.Projects()[i];
            row.key = project.url;
            row.label = project.name.empty() ? project.url : project.name;
        }
    }
    for (std::size_t i = 0; i < computers.rowOf.size(); ++i) {
        if (computers.rowOf[i] >= 0) {
            TStatsRow& row = computers.rows[static_cast<std::size_t>(computers.rowOf[i])];
            row.key = stats.Computers()[i];
            row.label = row.key.empty() ? std::string(_("unknown computer")) : row.key;
        }
    }
    for (std::size_t i = 0; i < apps.rowOf.size(); ++i) {
        if (apps.rowOf[i] >= 0) {
            TStatsRow& row = apps.rows[static_cast<std::size_t>(apps.rowOf[i])];
            const THistoryStats::TApp& app = stats.Apps()[i];
            const THistoryStats::TProject& project = stats.Projects()[app.project];
            // The key joins URL, name and version with newlines.
            row.key = project.url + '\n' + app.name + '\n' + app.version;
            row.label = AppLabel(app);
            row.project = project.name.empty() ? project.url : project.name;
        }
    }
    DisambiguateApps(apps.rows);

    // Each kept cell went into exactly one project row, so these sums are the totals of the whole
    // query.
    for (const TStatsRow& row : projects.rows) {
        tables.tasks += row.Tasks();
        tables.failed += row.totalFailed;
        tables.cpuHours += row.totalCpuHours;
    }
    const auto byTasks = [](const TStatsRow& row) { return row.Tasks(); };
    SortRows(projects.rows, byTasks);
    SortRows(computers.rows, [](const TStatsRow& row) { return row.totalCpuHours; });
    SortRows(apps.rows, byTasks);
    tables.projects = std::move(projects.rows);
    tables.computers = std::move(computers.rows);
    tables.apps = std::move(apps.rows);
    return tables;
}

std::string StatsCsv(const TStatsTables& tables, TStatsChart chart, std::string_view decimalSeparator)
{
    TCsvWriter out(decimalSeparator);
    switch (chart) {
    case TStatsChart::Tasks:
    case TStatsChart::ProjectCpu:
        PerDay(out, tables, chart, tables.projects);
        break;
    case TStatsChart::ComputerCpu:
        PerDay(out, tables, chart, tables.computers);
        break;
    case TStatsChart::AppCpu:
        PerDay(out, tables, chart, tables.apps);
        break;
    case TStatsChart::ComputerErrors:
        ErrorRates(out, tables.computers, false);
        break;
    case TStatsChart::AppErrors:
        ErrorRates(out, tables.apps, true);
        break;
    case TStatsChart::ComputerShare:
        out.Text(_("Computer"));
        out.Text(_("CPU hours"));
        out.Text(_("Share (%)"));
        out.Text(_("Tasks"));
        out.EndLine();
        for (const TStatsRow& row : tables.computers) {
            out.Text(row.label);
            out.Hours(row.totalCpuHours);
            // A computer's share of all CPU hours (0 when there are none), written as a
            // percentage.
            out.Percent(tables.cpuHours > 0 ? row.totalCpuHours / tables.cpuHours : 0);
            out.Count(row.Tasks());
            out.EndLine();
        }
        break;
    }
    return out.Take();
}

} // namespace hm
