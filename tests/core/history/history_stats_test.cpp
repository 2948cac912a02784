/*
 * Checks that THistoryStats adds up finished and failed tasks and CPU time from log lines, and
 * that Tabulate turns these into per-day tables by project, computer and application version for a
 * query. The query holds a first and last day, a project URL and a per-host visibility list. Lines
 * are built from a TTask of defaults through the fixture's records, so each test sets only the
 * fields it is about. Further tests cover local days across daylight-saving changes, older line
 * layouts and duplicates, and the agreement of the quick and careful field splits. They also cover
 * merging separate tallies, the CSV export of each chart, and TStatsLoader reading day files on
 * its own thread.
 */
#include "core/history/history_stats.h"
#include "core/history/log_lines.h"
#include "core/history/stats_loader.h"
#include "core/history/stats_tables.h"
#include "history_fixture.h"
#include "support/sandbox.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <random>

#include <gtest/gtest.h>

namespace hm::test {
namespace {

struct TTask
{
    // By default each task is logged on 10 March 2024 at noon, used an hour of CPU, and did not
    // fail.
    TDateTime logged = At(2024, 3, 10, 12);
    std::string name = "task";
    std::string url = "http://demo.test/";
    std::string project = "Demo";
    std::string host = "alpha";
    int hostId = 1;
    std::string app = "uppercase";
    std::string version = "7.12";
    double cpu = 3600;
    int exit = 0;
    // A value of 0 means there is no completion time, and the line then counts for the day it was
    // logged.
    double completed = 0; // Unix seconds
};

std::string LineOf(const TTask& task, std::string_view decimalSeparator = ".")
{
    TLogRecords records;
    records.result.name = task.name;
    records.result.final_cpu_time = task.cpu;
    records.result.exit_status = task.exit;
    records.result.completed_time = task.completed;
    records.project.master_url = task.url;
    records.project.project_name = task.project;
    records.project.hostid = task.hostId;
    records.host.domain_name = task.host;
    records.workunit.app_name = task.app;
    records.workunit.version = task.version;
    return ResultLogLine(records.Sources(), task.logged, decimalSeparator);
}

double UnixAt(int year, int month, int day, int hour, int minute = 0, int second = 0)
{
    // TDateTime counts days, so the difference from the Unix epoch is multiplied by the seconds in
    // a day and rounded to a whole second. The date fields are taken as UTC, with no time zone
    // applied.
    return std::round((At(year, month, day, hour, minute, second) - kUnixEpochDateTime) * kSecondsPerDay);
}

TStatsDay Day(int year, int month, int day)
{
    return static_cast<TStatsDay>(At(year, month, day));
}

const TStatsRow* RowOf(const std::vector<TStatsRow>& rows, std::string_view label)
{
    for (const TStatsRow& row : rows) {
        if (row.label == label) {
            return &row;
        }
    }
    return nullptr;
}

std::vector<std::string> Labels(const std::vector<TStatsRow>& rows)
{
    std::vector<std::string> labels;
    for (const TStatsRow& row : rows) {
        labels.push_back(row.label);
    }
    return labels;
}

// The process's time zone for the lifetime of the object.
class TScopedTimeZone
{
public:
    explicit TScopedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            m_previous = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TScopedTimeZone()
    {
        if (m_previous) {
            ::setenv("TZ", m_previous->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    TScopedTimeZone(const TScopedTimeZone&) = delete;
    TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_previous;
};

TEST(HistoryStats, EmptyRangesKeepEveryDayOnTheAxis)
{
    THistoryStats stats;
    // The empty fields are the project URL and the host list. Even with no data, 4 to 10 March
    // gives all seven days on the axis.
    TStatsTables tables = Tabulate(stats, {Day(2024, 3, 4), Day(2024, 3, 10), {}, {}});
    EXPECT_EQ(tables.days.size(), 7u);
    EXPECT_TRUE(tables.projects.empty());
    EXPECT_EQ(tables.tasks, 0);

    stats.Add(LineOf({}));
    // The only task is from 10 March, which lies outside February, so every table stays empty
    // while the days remain.
    tables = Tabulate(stats, {Day(2024, 2, 1), Day(2024, 2, 3), {}, {}});
    EXPECT_EQ(tables.days, (std::vector<TStatsDay>{Day(2024, 2, 1), Day(2024, 2, 2), Day(2024, 2, 3)}));
    EXPECT_TRUE(tables.projects.empty() && tables.computers.empty() && tables.apps.empty());

    EXPECT_TRUE(Tabulate(stats, {Day(2024, 3, 10), Day(2024, 3, 9), {}, {}}).days.empty()) << "last day before first";
    // A project URL that no line has leaves no project rows.
    EXPECT_TRUE(Tabulate(stats, {Day(2024, 3, 10), Day(2024, 3, 10), "http://none/", {}}).projects.empty());
}

TEST(HistoryStats, OneDayByProjectComputerAndApplicationVersion)
{
    const std::vector<TTask> tasks{
        {.name = "a1", .host = "alpha", .cpu = 7200},
        {.name = "a2", .host = "alpha", .cpu = 3600},
        {.name = "a3", .host = "alpha", .cpu = 600, .exit = -197},
        {.name = "b1",
         .url = "http://other.test/",
         .project = "Other",
         .host = "beta",
         .hostId = 9,
         .app = "crunch",
         .version = "1.02",
         .cpu = 36000},
        {.name = "b2",
         .url = "http://other.test/",
         .project = "Other",
         .host = "alpha",
         .hostId = 5,
         .app = "crunch",
         .version = "1.02",
         .cpu = 1800,
         .exit = 1},
    };
    THistoryStats stats;
    stats.Add(ResultLogHeader());
    for (const TTask& task : tasks) {
        stats.Add(LineOf(task));
    }
    EXPECT_EQ(stats.Tasks(), 5u);

    // Three days shown: the one with tasks is the middle one, the others are zero.
    const TStatsTables tables = Tabulate(stats, {Day(2024, 3, 9), Day(2024, 3, 11), {}, {}});
    EXPECT_EQ(tables.tasks, 5);
    EXPECT_EQ(tables.failed, 2);
    EXPECT_NEAR(tables.cpuHours, 49200.0 / 3600, 1e-9);
    EXPECT_EQ(Labels(tables.projects), (std::vector<std::string>{"Demo", "Other"}));
    const TStatsRow& demo = tables.projects[0];
    EXPECT_EQ(demo.key, "http://demo.test/");
    // finished does not include failures: Demo has three tasks, two finished and one failed. Its
    // CPU hours still include the failed one: (7200 + 3600 + 600) / 3600 = 3 + 1/6. The error rate
    // is 1 of 3.
    EXPECT_EQ(demo.finished, (std::vector<double>{0, 2, 0}));
    EXPECT_EQ(demo.failed, (std::vector<double>{0, 1, 0}));
    EXPECT_NEAR(demo.cpuHours[1], 3 + 1.0 / 6, 1e-9);
    EXPECT_NEAR(demo.ErrorRate(), 1.0 / 3, 1e-9);

    // One computer however many projects know it (by their own host IDs); most CPU first.
    EXPECT_EQ(Labels(tables.computers), (std::vector<std::string>{"beta", "alpha"}));
    const TStatsRow& alpha = tables.computers[1];
    EXPECT_EQ(alpha.Tasks(), 4);
    EXPECT_EQ(alpha.totalFailed, 2);
    EXPECT_NEAR(alpha.totalCpuHours, 13200.0 / 3600, 1e-9);

    // The average task counts only tasks that did not fail.
    const TStatsRow* upper = RowOf(tables.apps, "uppercase 7.12");
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->project, "Demo");
    // On 10 March, index 1, the average is (7200 + 3600) / 2 / 3600 = 1.5 hours, since a3 failed.
    // Index 0, a day without tasks, gives 0. For crunch only b1's 36000 seconds count, which gives
    // 10 hours.
    EXPECT_NEAR(upper->AverageCpuHours(1), 1.5, 1e-9);
    EXPECT_EQ(upper->AverageCpuHours(0), 0);
    const TStatsRow* crunch = RowOf(tables.apps, "crunch 1.02");
    ASSERT_NE(crunch, nullptr);
    EXPECT_NEAR(crunch->ErrorRate(), 0.5, 1e-9);
    EXPECT_NEAR(crunch->AverageCpuHours(1), 10, 1e-9);
}

TEST(HistoryStats, DaysAreLocalDaysAcrossDaylightSavingChanges)
{
    // The guard sets TZ for the whole process, so the local day of each completion time follows
    // Berlin's rules and the old zone returns when the test ends.
    const TScopedTimeZone berlin("Europe/Berlin");
    struct TCase
    {
        double completed; // Unix seconds
        TDateTime logged;
        TStatsDay day;
    };
    // In spring local midnight is 23:00 UTC before the change and 22:00 UTC after it. In autumn it
    // is 22:00 UTC before the change and 23:00 UTC after it. So each pair of cases sits one second
    // either side of a local midnight.
    const TCase cases[] = {
        // Spring: 31 March 2024 has 23 hours (CET +1, then CEST +2).
        {UnixAt(2024, 3, 30, 22, 59, 59), At(2024, 3, 31, 9), Day(2024, 3, 30)},
        {UnixAt(2024, 3, 30, 23, 0, 0), At(2024, 3, 31, 9), Day(2024, 3, 31)},
        {UnixAt(2024, 3, 31, 21, 59, 59), At(2024, 4, 1, 9), Day(2024, 3, 31)},
        {UnixAt(2024, 3, 31, 22, 0, 0), At(2024, 4, 1, 9), Day(2024, 4, 1)},
        // Autumn: 27 October 2024 has 25 hours.
        {UnixAt(2024, 10, 26, 21, 59, 59), At(2024, 10, 27, 9), Day(2024, 10, 26)},
        {UnixAt(2024, 10, 26, 22, 0, 0), At(2024, 10, 27, 9), Day(2024, 10, 27)},
        {UnixAt(2024, 10, 27, 22, 59, 59), At(2024, 10, 28, 9), Day(2024, 10, 27)},
        {UnixAt(2024, 10, 27, 23, 0, 0), At(2024, 10, 28, 9), Day(2024, 10, 28)},
        // No completion time: the day it was logged (a local time already).
        {0, At(2024, 3, 31, 23, 59, 59), Day(2024, 3, 31)},
        // A client whose clock runs ahead: not after the day it was logged.
        {UnixAt(2024, 4, 2, 12), At(2024, 4, 1, 0, 30), Day(2024, 4, 1)},
    };
    THistoryStats stats;
    std::map<TStatsDay, double> expected;
    int task = 0;
    for (const TCase& c : cases) {
        // Each task gets a different name, so that no line counts as a duplicate of another.
        stats.Add(LineOf({.logged = c.logged, .name = "t" + std::to_string(task++), .completed = c.completed}));
        ++expected[c.day];
    }
    for (const auto& [first, last] :
         {std::pair(Day(2024, 3, 29), Day(2024, 4, 2)), std::pair(Day(2024, 10, 25), Day(2024, 10, 29))}) {
        const TStatsTables tables = Tabulate(stats, {first, last, {}, {}});
        // Both ranges include the day of a daylight-saving change, which has 23 or 25 hours but
        // still takes one column.
        ASSERT_EQ(tables.days.size(), 5u) << "one entry per calendar day, whatever its length";
        ASSERT_EQ(tables.projects.size(), 1u);
        for (std::size_t i = 0; i < tables.days.size(); ++i) {
            EXPECT_EQ(tables.projects[0].finished[i], expected[tables.days[i]]) << FormatIsoDate(tables.days[i]);
        }
    }
}

TEST(HistoryStats, UnknownApplicationVersionsAndOneNameInTwoProjects)
{
    THistoryStats stats;
    // An empty version shows as "unknown version" and an empty application as "unknown
    // application". The same application and version in two projects gets the project name in
    // parentheses to keep the two apart.
    stats.Add(LineOf({.name = "a", .version = ""}));
    stats.Add(LineOf({.name = "b", .app = "", .version = ""}));
    stats.Add(LineOf({.name = "c", .app = "crunch", .version = "1.0"}));
    stats.Add(
        LineOf({.name = "d", .url = "http://other.test/", .project = "Other", .app = "crunch", .version = "1.0"}));
    const TStatsTables tables = Tabulate(stats, {Day(2024, 3, 10), Day(2024, 3, 10), {}, {}});
    std::vector<std::string> labels = Labels(tables.apps);
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"crunch 1.0 (Demo)", "crunch 1.0 (Other)",
                                                "unknown application unknown version", "uppercase unknown version"}));
}

TEST(HistoryStats, ColumnsThatJoinAlikeStayApart)
{
    // Each pair reads the same with its columns joined: the figures keep them apart, and a line
    // met again finds its own source.
    THistoryStats stats;
    for (int round = 0; round < 2; ++round) {
        const std::string n = std::to_string(round);
        // The host and host ID "alpha" with 12 read the same as "alpha1" with 2 once joined, and
        // so do "crunch" with "1.0" and "crunch1" with ".0". The stats must keep them as three
        // hosts, three apps and three cells.
        stats.Add(LineOf({.name = "a" + n, .host = "alpha", .hostId = 12, .app = "crunch", .version = "1.0"}));
        stats.Add(LineOf({.name = "b" + n, .host = "alpha1", .hostId = 2, .app = "crunch1", .version = ".0"}));
        stats.Add(LineOf({.name = "c" + n, .project = "Demo2", .host = "", .hostId = 12, .version = "1.0"}));
    }
    // The second round has new task names, so all six lines count. Each goes back to the cell of
    // its first-round twin, which gives two per cell.
    EXPECT_EQ(stats.Tasks(), 6u);
    ASSERT_EQ(stats.Hosts().size(), 3u);
    ASSERT_EQ(stats.Apps().size(), 3u);
    EXPECT_EQ(stats.Cells().size(), 3u);
    for (const THistoryStats::TCell& cell : stats.Cells()) {
        EXPECT_EQ(cell.finished, 2u);
    }
}

TEST(HistoryStats, OlderLayoutsDuplicatesAndDecimalCommas)
{
    // A current line without the email_hash column, as older versions wrote them.
    std::vector<std::string_view> fields;
    const std::string current = LineOf({.name = "current"});
    SplitLogFields(current, fields);
    std::string withoutEmailHash;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Index 36 is the email_hash field.
        if (i != 36) {
            withoutEmailHash += (withoutEmailHash.empty() ? "\"" : ";\"") + std::string(fields[i]) + "\"";
        }
    }
    // An older line of the current layout whose output holds quotes and a ";" (no longer cleaned away).
    std::string quoted = LineOf({.name = "quoted", .cpu = 7200});
    // The text is placed inside the output field, before "line1".
    quoted.insert(quoted.find("line1"), "say \"hi\" now; done ");

    THistoryStats stats;
    stats.Add(ResultLogHeader());
    stats.Add(R"("2024-03-10 10:00:00";"x";"P")");
    stats.Add(withoutEmailHash);
    stats.Add(quoted);
    stats.Add(current);
    stats.Add(current);
    stats.Add(LineOf({.logged = At(2024, 3, 10, 13), .name = "current"})); // another line in the history
    stats.Add(LineOf({.name = "comma", .cpu = 5400.5}, ","));
    stats.Add("");
    stats.Add("not a line");

    EXPECT_EQ(stats.OtherLayoutLines(), 2u);
    EXPECT_EQ(stats.Duplicates(), 1u) << "the same line twice in its second";
    EXPECT_EQ(stats.Tasks(), 4u);
    const TStatsTables tables = Tabulate(stats, {Day(2024, 3, 10), Day(2024, 3, 10), {}, {}});
    ASSERT_EQ(tables.projects.size(), 1u);
    // The CPU hours are 2 from "quoted", 1 each from two of the "current" lines, and 5400.5
    // seconds from the line written with a decimal comma, which is still read as a number.
    EXPECT_NEAR(tables.cpuHours, 2 + 1 + 1 + 5400.5 / 3600, 1e-9);
}

// Lines are split by a quick search for the separators where they look as the program writes
// them, else by the careful split: whatever the line, the figures must be those of the careful
// split. Lines with quotes and separators put in, taken out and moved, at and around the 64-byte
// blocks the search reads, and one-byte fields.
TEST(HistoryStats, QuickSplitAgreesWithTheCarefulSplit)
{
    const std::string line = LineOf({.name = "task_1", .url = "http://demo.test/x/", .app = "", .cpu = 1234.5});
    std::vector<std::string> lines;
    // Each empty field cut to one quote.
    for (std::size_t at = line.find(";\"\";"); at != std::string::npos; at = line.find(";\"\";", at + 1)) {
        lines.push_back(line.substr(0, at + 1) + line.substr(at + 2));
    }
    // A fixed seed keeps the 4000 damaged lines the same from run to run.
    std::mt19937 random(3);
    while (lines.size() < 4000) {
        std::string mutated = line;
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int change = 0; change < changes; ++change) {
            DamageLogLine(mutated, random, 22); // past the date, so that the line stays one of its day
        }
        lines.push_back(std::move(mutated));
    }
    std::vector<std::string_view> fields;
    for (const std::string& mutated : lines) {
        // The limit is one more than the column count, so a line with too many fields shows up as
        // more than the count, not as exactly the count.
        SplitLogFields(mutated, fields, kResultLogColumnCount + 1);
        THistoryStats stats;
        stats.Add(mutated);
        SCOPED_TRACE(mutated);
        // A line that the careful split does not give the full column count must be counted as
        // another layout and add no task.
        if (fields.size() != kResultLogColumnCount) {
            EXPECT_EQ(stats.OtherLayoutLines(), 1u);
            EXPECT_EQ(stats.Tasks(), 0u);
            continue;
        }
        ASSERT_EQ(stats.Tasks(), 1u);
        ASSERT_EQ(stats.Projects().size(), 1u);
        // Each figure must equal the matching field of the careful split: field 9 is the host, 3
        // the application, 52 the version and 4 the CPU seconds.
        EXPECT_EQ(stats.Projects()[0].url, fields[rlcMasterUrl]);
        EXPECT_EQ(stats.Hosts()[0].name, fields[9]);
        EXPECT_EQ(stats.Apps()[0].name, fields[3]);
        EXPECT_EQ(stats.Apps()[0].version, fields[52]);
        const std::string cpu(fields[4]);
        char* end = nullptr;
        const double seconds = std::strtod(cpu.c_str(), &end);
        // The CPU time counts only when the whole field reads as a positive number; otherwise it
        // must be 0.
        EXPECT_DOUBLE_EQ(stats.Cells()[0].cpuSeconds, *end == 0 && seconds > 0 ? seconds : 0.0) << cpu;
    }
}

TEST(HistoryStats, OneProjectAndTheChosenHosts)
{
    THistoryStats stats;
    stats.Add(LineOf({.name = "a", .host = "alpha", .hostId = 1}));
    stats.Add(LineOf({.name = "b", .host = "beta", .hostId = 2}));
    stats.Add(LineOf({.name = "c", .url = "http://other.test/", .project = "Other", .host = "alpha", .hostId = 7}));
    ASSERT_EQ(stats.Hosts().size(), 3u);

    // The URL limits the tables to Demo's two tasks; c belongs to the other URL.
    TStatsQuery query{Day(2024, 3, 10), Day(2024, 3, 10), "http://demo.test/", {}};
    TStatsTables tables = Tabulate(stats, query);
    EXPECT_EQ(Labels(tables.projects), (std::vector<std::string>{"Demo"}));
    EXPECT_EQ(tables.tasks, 2);

    // Only alpha as the demo project knows it.
    query.projectUrl.clear();
    // hostShown runs in parallel to stats.Hosts(), one flag per host. Here only "alpha" under ID 1
    // is shown, which drops alpha under ID 7 in the other project.
    query.hostShown.assign(stats.Hosts().size(), 0);
    for (std::size_t i = 0; i < stats.Hosts().size(); ++i) {
        query.hostShown[i] = stats.Hosts()[i].name == "alpha" && stats.Hosts()[i].hostId == 1;
    }
    tables = Tabulate(stats, query);
    EXPECT_EQ(tables.tasks, 1);
    EXPECT_EQ(Labels(tables.computers), (std::vector<std::string>{"alpha"}));
}

// Figures of day files added up apart and merged are those of one pass, the newest project name
// included.
TEST(HistoryStats, MergedFiguresAreThoseOfOnePass)
{
    const std::vector<std::string> older{
        LineOf({.logged = At(2024, 3, 9, 10), .name = "a", .project = "New name", .host = "alpha", .cpu = 600}),
        LineOf({.logged = At(2024, 3, 9, 11), .name = "b", .host = "beta", .hostId = 2, .exit = 1}),
    };
    const std::vector<std::string> newer{
        LineOf({.logged = At(2024, 3, 10, 10), .name = "c", .project = "Newest name", .host = "alpha"}),
        LineOf({.logged = At(2024, 3, 10, 11),
                .name = "d",
                .url = "http://other.test/",
                .host = "gamma",
                .hostId = 3,
                .app = "crunch",
                .version = ""}),
    };
    THistoryStats whole;
    THistoryStats first;
    THistoryStats second;
    for (const std::string& line : older) {
        whole.Add(line);
        first.Add(line);
    }
    for (const std::string& line : newer) {
        whole.Add(line);
        second.Add(line);
    }
    // The older figures are merged into the newer ones. The Demo URL must still end up named
    // "Newest name", the name from the latest line.
    second.Merge(first); // the newer ones first: the newest name still wins
    const TStatsQuery query{Day(2024, 3, 9), Day(2024, 3, 10), {}, {}};
    const TStatsTables expected = Tabulate(whole, query);
    const TStatsTables merged = Tabulate(second, query);
    EXPECT_EQ(second.Tasks(), 4u);
    // The first day comes from the merged-in older lines.
    EXPECT_EQ(second.FirstDay(), Day(2024, 3, 9));
    for (const auto& [a, b] :
         {std::pair(&expected.projects, &merged.projects), std::pair(&expected.computers, &merged.computers),
          std::pair(&expected.apps, &merged.apps)}) {
        ASSERT_EQ(Labels(*a), Labels(*b));
        for (std::size_t i = 0; i < a->size(); ++i) {
            EXPECT_EQ((*a)[i].finished, (*b)[i].finished) << (*a)[i].label;
            EXPECT_EQ((*a)[i].failed, (*b)[i].failed) << (*a)[i].label;
            EXPECT_EQ((*a)[i].cpuHours, (*b)[i].cpuHours) << (*a)[i].label;
        }
    }
    // d has the other URL but the default project name "Demo", so "Demo" labels that row.
    EXPECT_EQ(Labels(merged.projects), (std::vector<std::string>{"Newest name", "Demo"})); // the other URL's name
}

// The rows of a CSV text as the log reader splits them.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string_view> fields;
    // Every exported row must end in CR LF, including the last one.
    EXPECT_TRUE(text.ends_with("\r\n"));
    ForEachLine(text, [&](std::string_view line) {
        SplitLogFields(line, fields);
        rows.emplace_back(fields.begin(), fields.end());
    });
    return rows;
}

TEST(StatsCsv, EachChartsTableReadsBack)
{
    THistoryStats stats;
    // The project name starts with '=', so a spreadsheet could read it as a formula.
    stats.Add(LineOf({.name = "a", .project = "=cmd|' /C calc'!A0", .host = "h1", .cpu = 5400}));
    stats.Add(LineOf({.name = "b", .project = "=cmd|' /C calc'!A0", .host = "h1", .cpu = 1800, .exit = 3}));
    TStatsTables tables = Tabulate(stats, {Day(2024, 3, 9), Day(2024, 3, 10), {}, {}});
    ASSERT_EQ(tables.computers.size(), 1u);
    // The label holds a ';' and double quotes. It comes back as "h'1'", with the separator dropped
    // and the quotes turned into apostrophes.
    tables.computers[0].label = "h;\"1\""; // as a line of an older version may name it
    using TRows = std::vector<std::vector<std::string>>;

    // Fields come back whole; the formula guard is taken off again by the reader.
    EXPECT_EQ(ReadCsv(StatsCsv(tables, TStatsChart::Tasks, ",")),
              (TRows{{"Day", "=cmd|' /C calc'!A0 finished", "=cmd|' /C calc'!A0 failed"},
                     {"2024-03-09", "0", "0"},
                     {"2024-03-10", "1", "1"}}));
    // In the written text the field starts with an apostrophe, which the reader then takes off.
    EXPECT_NE(StatsCsv(tables, TStatsChart::Tasks, ",").find("\"'=cmd"), std::string::npos);
    // The last argument is the decimal separator, so CPU hours come out with three decimals as
    // "2,000" here and "2.000" with a full stop. 5400 + 1800 seconds is 2 hours.
    EXPECT_EQ(ReadCsv(StatsCsv(tables, TStatsChart::ProjectCpu, ",")),
              (TRows{{"Day", "=cmd|' /C calc'!A0"}, {"2024-03-09", "0,000"}, {"2024-03-10", "2,000"}}));
    EXPECT_EQ(ReadCsv(StatsCsv(tables, TStatsChart::ComputerCpu, ".")),
              (TRows{{"Day", "h'1'"}, {"2024-03-09", "0.000"}, {"2024-03-10", "2.000"}}));
    // The app chart shows the average over tasks that did not fail: only a's 5400 seconds count,
    // which gives 1.5.
    EXPECT_EQ(ReadCsv(StatsCsv(tables, TStatsChart::AppCpu, ".")),
              (TRows{{"Day", "uppercase 7.12"}, {"2024-03-09", "0.000"}, {"2024-03-10", "1.500"}}));
    EXPECT_EQ(ReadCsv(StatsCsv(tables, TStatsChart::ComputerErrors, ",")),
              (TRows{{"Computer", "Tasks", "Failed", "Error rate (%)"}, {"h'1'", "2", "1", "50,00"}}));
    EXPECT_EQ(ReadCsv(StatsCsv(tables, TStatsChart::AppErrors, ".")),
              (TRows{{"Application version", "Project", "Tasks", "Failed", "Error rate (%)"},
                     {"uppercase 7.12", "=cmd|' /C calc'!A0", "2", "1", "50.00"}}));
    EXPECT_EQ(ReadCsv(StatsCsv(tables, TStatsChart::ComputerShare, ".")),
              (TRows{{"Computer", "CPU hours", "Share (%)", "Tasks"}, {"h'1'", "2.000", "100.00", "2"}}));
}

class StatsLoaderTest : public ::testing::Test
{
protected:
    // As in the completed tests, each day file starts with the header line and ends its lines in
    // CR LF.
    void WriteDay(TDateTime day, const std::vector<std::string>& lines)
    {
        std::vector<std::string> all{ResultLogHeader()};
        all.insert(all.end(), lines.begin(), lines.end());
        WriteText(DayLogPath(m_sandbox.Path() + "/", day), Lines(all));
    }

    TSandbox m_sandbox;
};

TEST_F(StatsLoaderTest, ReadsTheDaysAskedForOnItsThread)
{
    WriteDay(At(2024, 3, 1), {LineOf({.logged = At(2024, 3, 1, 10), .name = "old"})});
    WriteDay(At(2024, 3, 9), {LineOf({.logged = At(2024, 3, 9, 10), .name = "a"}),
                              LineOf({.logged = At(2024, 3, 9, 11), .name = "b"})});
    WriteDay(At(2024, 3, 10), {LineOf({.logged = At(2024, 3, 10, 0, 5), .name = "c"})});
    // A directory takes the place of the day file for 8 March.
    std::filesystem::create_directory(DayLogPath(m_sandbox.Path() + "/", At(2024, 3, 8))); // no day file

    TStatsLoader loader;
    loader.Start(m_sandbox.Path(), Day(2024, 3, 8), Day(2024, 3, 11));
    ASSERT_TRUE(loader.WaitIdle(10000));
    std::unique_ptr<TStatsLoad> load = loader.Take();
    ASSERT_NE(load, nullptr);
    EXPECT_FALSE(load->cancelled);
    // In 8 to 11 March only the files for 9 and 10 March are read. 1 March lies outside the range,
    // and the directory counts neither as a file nor as a failure.
    EXPECT_EQ(load->files, 2u);
    EXPECT_TRUE(load->failures.empty());
    EXPECT_EQ(load->stats.Tasks(), 3u);
    EXPECT_EQ(load->stats.FirstDay(), Day(2024, 3, 9));
    EXPECT_EQ(loader.Progress(), 1.0);
    // Take hands the result over once; after that it gives null.
    EXPECT_EQ(loader.Take(), nullptr) << "taken once";

    // A range of 0 to 0 reads every day file, so the 1 March task is counted too.
    loader.Start(m_sandbox.Path(), 0, 0);
    ASSERT_TRUE(loader.WaitIdle(10000));
    load = loader.Take();
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->stats.Tasks(), 4u) << "every day file";
    EXPECT_EQ(load->stats.FirstDay(), Day(2024, 3, 1));

    // The stop flag is set before the call, so the static Load returns a result marked cancelled
    // with no tasks read.
    const std::atomic<bool> stop{true};
    load = TStatsLoader::Load(m_sandbox.Path(), 0, 0, stop);
    EXPECT_TRUE(load->cancelled);
    EXPECT_EQ(load->stats.Tasks(), 0u);
}

} // namespace
} // namespace hm::test
