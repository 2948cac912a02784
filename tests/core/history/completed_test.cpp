/*
 * Checks that TCompleted lists the finished-task log lines from the per-day files in a folder,
 * against a clock the test controls. Load takes the number of days to show, whether to add the day
 * before, and a force flag, and returns whether the list changed. Between calls the test writes,
 * appends to, rewrites or removes day files, or moves the clock. Each time it checks the listed
 * result names, which come back in time order with duplicates and undated lines dropped. Further
 * tests cover the column lookup, field splitting, distinct values and TCompletedFilter, which
 * works on single lines once it knows the column titles.
 */
#include "core/history/completed.h"
#include "history_fixture.h"
#include "support/sandbox.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace hm::test {
namespace {

class CompletedTest : public ::testing::Test
{
protected:
    // The trailing slash is there because DayLogPath joins the folder and the file name directly.
    std::string Folder() const { return m_sandbox.Path() + "/"; }
    std::string DayFile(TDateTime day) const { return DayLogPath(Folder(), day); }
    // Every day file starts with the log header line. The line end can be changed so that files
    // ending in LF only can be tested.
    void WriteDay(TDateTime day, const std::vector<std::string>& lines, std::string_view end = "\r\n")
    {
        std::vector<std::string> all{ResultLogHeader()};
        all.insert(all.end(), lines.begin(), lines.end());
        WriteText(DayFile(day), Lines(all, end));
    }
    // The result names of the listed lines, in their order.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (std::string_view line : m_completed.Lines()) {
            names.emplace_back(TCompleted::Field("result_name", line));
        }
        return names;
    }

    TSandbox m_sandbox;
    TDateTime m_now = At(2024, 3, 10, 8, 0, 30);
    // This member is declared after m_sandbox and m_now because its initializer uses both. The
    // clock lambda reads m_now on each call, so a test moves time simply by assigning m_now.
    TCompleted m_completed{m_sandbox.Path(), [this] { return m_now; }};
};

TEST_F(CompletedTest, RollingWindowOfDaysWithAndWithoutTheExtraDay)
{
    const TDateTime today = At(2024, 3, 10);
    WriteDay(today - 2, {LogLine(At(2024, 3, 8, 7, 0, 0), "two_days_07"), LogLine(At(2024, 3, 8, 9, 0, 0), "two_days_09")});
    WriteDay(today - 1, {LogLine(At(2024, 3, 9, 8, 0, 0), "yesterday_08"), LogLine(At(2024, 3, 9, 20, 0, 0), "yesterday_20")});
    WriteDay(today, {LogLine(At(2024, 3, 10, 1, 0, 0), "today_01")});

    // Two days means yesterday's file and today's. The files from two days ago are left out.
    EXPECT_TRUE(m_completed.Load(2, false, false));
    EXPECT_EQ(Names(), (std::vector<std::string>{"yesterday_08", "yesterday_20", "today_01"}));
    // A second Load with no file or clock change reports no change.
    EXPECT_FALSE(m_completed.Load(2, false, false)) << "nothing changed";

    // The extra day's file adds its lines of the last 48 hours.
    EXPECT_TRUE(m_completed.Load(2, true, false));
    EXPECT_EQ(Names(), (std::vector<std::string>{"two_days_09", "yesterday_08", "yesterday_20", "today_01"}));
    EXPECT_EQ(m_completed.ShowDays(), 2);
    EXPECT_TRUE(m_completed.WholePeriods());

    // At 09:00:01 the window starts at 8 March 09:00:01, so two_days_09 at 09:00:00 drops out.
    m_now = At(2024, 3, 10, 9, 0, 1);
    EXPECT_TRUE(m_completed.Load(2, true, false)) << "a line left the 48 hours";
    EXPECT_EQ(Names(), (std::vector<std::string>{"yesterday_08", "yesterday_20", "today_01"}));

    // One day means today's file only.
    EXPECT_TRUE(m_completed.Load(1, false, false));
    EXPECT_EQ(Names(), (std::vector<std::string>{"today_01"}));
}

TEST_F(CompletedTest, DamagedEmptyAndMixedFilesGiveTheirDatedLinesOnceAndSorted)
{
    const TDateTime today = At(2024, 3, 10);
    // A file with no bytes at all and a file with only the header both give no lines, and neither
    // counts as a load failure.
    WriteText(DayFile(today - 3), "");
    WriteDay(today - 2, {});
    const std::string twice = LogLine(At(2024, 3, 9, 10, 0, 0), "twice");
    // This day mixes the lone-LF line end, a duplicate, an undated line, a date with month 13, an
    // empty line and a line cut after 25 bytes.
    WriteDay(today - 1,
             {LogLine(At(2024, 3, 9, 12, 0, 0), "noon"), twice, "garbage", R"("2024-13-01 00:00:00";"bad month")",
              twice, "", LogLine(At(2024, 3, 9, 6, 0, 0), "morning").substr(0, 25)},
             "\n");
    WriteDay(today, {twice, LogLine(At(2024, 3, 10, 1, 0, 0), "b_same_second"),
                     LogLine(At(2024, 3, 10, 1, 0, 0), "a_same_second")});

    EXPECT_TRUE(m_completed.Load(4, false, false));
    EXPECT_FALSE(m_completed.LoadFailed());
    // A cut line keeps its date and is listed as it stands.
    EXPECT_EQ(Names(), (std::vector<std::string>{"mo", "twice", "noon", "a_same_second", "b_same_second"}));
    EXPECT_TRUE(m_completed.Contains(twice));
    // Contains matches whole lines only, so one extra trailing space is not found.
    EXPECT_FALSE(m_completed.Contains(twice + " "));
}

TEST_F(CompletedTest, GrowingFileIsReadOnAndARewrittenOneAnew)
{
    const TDateTime today = At(2024, 3, 10);
    WriteDay(today, {LogLine(At(2024, 3, 10, 1, 0, 0), "one")});
    EXPECT_TRUE(m_completed.Load(2, false, false));

    // Another program appends a line in two pieces: first without its line end.
    const std::string two = LogLine(At(2024, 3, 10, 2, 0, 0), "two");
    // The first 60 bytes of the line are appended without a line end. Load still reports a change.
    AppendText(DayFile(today), two.substr(0, 60));
    EXPECT_TRUE(m_completed.Load(2, false, false));
    // Once the rest is appended, the list holds the whole line, with "older" sorted by its time
    // ahead of lines that were read earlier.
    AppendText(DayFile(today), two.substr(60) + "\r\n" + LogLine(At(2024, 3, 10, 0, 30, 0), "older") + "\r\n");
    EXPECT_TRUE(m_completed.Load(2, false, false));
    EXPECT_EQ(Names(), (std::vector<std::string>{"older", "one", "two"}));
    EXPECT_TRUE(m_completed.Contains(two));

    // Yesterday's file appears.
    WriteDay(today - 1, {LogLine(At(2024, 3, 9, 23, 0, 0), "late")});
    EXPECT_TRUE(m_completed.Load(2, false, false));
    EXPECT_EQ(Names(), (std::vector<std::string>{"late", "older", "one", "two"}));

    // The rewritten file holds fewer lines than were read from it before, so it is read again from
    // the start and "older" and "one" go away.
    WriteDay(today, {LogLine(At(2024, 3, 10, 2, 0, 0), "two")});
    EXPECT_TRUE(m_completed.Load(2, false, false));
    EXPECT_EQ(Names(), (std::vector<std::string>{"late", "two"}));

    std::filesystem::remove(DayFile(today));
    EXPECT_TRUE(m_completed.Load(2, false, false));
    EXPECT_EQ(Names(), (std::vector<std::string>{"late"}));
    // With force set, Load reports a change even though the files are the same.
    EXPECT_TRUE(m_completed.Load(2, false, true)) << "forced";
}

TEST_F(CompletedTest, AllDaysReadsExactlyTheDayFilesThereAre)
{
    WriteDay(At(2019, 1, 1), {LogLine(At(2019, 1, 1, 5, 0, 0), "old")});
    WriteDay(At(2023, 6, 1), {LogLine(At(2023, 6, 1, 5, 0, 0), "gap")});
    WriteDay(At(2031, 1, 1), {LogLine(At(2031, 1, 1, 5, 0, 0), "future")});
    // The names differ from the day-file pattern by an extra suffix or an entirely different name,
    // so neither is read.
    WriteText(Folder() + "boinc_log_2024-03-10.csv.bak", Lines({LogLine(At(2024, 3, 10), "backup")}));
    WriteText(Folder() + "notes.csv", Lines({LogLine(At(2024, 3, 10), "notes")}));
    // A line filed under another day's name still counts by its own date.
    WriteText(Folder() + "boinc_log_2020-02-02.csv", Lines({LogLine(At(2024, 3, 9), "misfiled")}));

    EXPECT_TRUE(m_completed.Load(0, false, false));
    // Zero days reads every day file, from 2019 to the one dated in 2031, with all lines sorted by
    // their dates.
    EXPECT_EQ(Names(), (std::vector<std::string>{"old", "gap", "misfiled", "future"}));
    EXPECT_FALSE(m_completed.Load(0, false, false));
    EXPECT_FALSE(m_completed.Load(-1, false, false)) << "below 0 is all days too";

    WriteDay(At(2024, 3, 10), {LogLine(At(2024, 3, 10, 5, 0, 0), "new_file")});
    EXPECT_TRUE(m_completed.Load(0, false, false));
    EXPECT_EQ(Names(), (std::vector<std::string>{"old", "gap", "misfiled", "new_file", "future"}));
}

TEST(CompletedColumns, ColumnIndexFieldAndDistinctValues)
{
    // Column names are matched without regard to case. An unknown name gives -1.
    EXPECT_EQ(TCompleted::ColumnIndex("MASTER_URL"), 43);
    EXPECT_EQ(TCompleted::ColumnIndex("intops_per_sec"), 59);
    EXPECT_EQ(TCompleted::ColumnIndex("date"), 0);
    EXPECT_EQ(TCompleted::ColumnIndex("no_such_column"), -1);

    // The separator inside "host; one" is inside quotes, so the tenth field stays whole. A column
    // beyond the fields the row has gives an empty string, just like an unknown name.
    const std::string row = R"("2024-03-10 01:00:00";"r";"w";"a";"1";"0";"0";"0";"0";"host; one")";
    EXPECT_EQ(TCompleted::Field("domain_name", row), "host; one");
    EXPECT_EQ(TCompleted::Field("result_name", row), "r");
    EXPECT_EQ(TCompleted::Field("no_such_column", row), "");
    EXPECT_EQ(TCompleted::Field("intops_per_sec", row), "");

    TSandbox sandbox;
    WriteText(DayLogPath(sandbox.Path() + "/", At(2024, 3, 10)),
              Lines({LogLine(At(2024, 3, 10, 1, 0, 0), "a", "u", 1, "Only in the first row"),
                     LogLine(At(2024, 3, 10, 2, 0, 0), "b", "u", 1, "Beta"),
                     LogLine(At(2024, 3, 10, 3, 0, 0), "c", "u", 1, ""),
                     LogLine(At(2024, 3, 10, 4, 0, 0), "d", "u", 1, "Beta")}));
    TCompleted completed(sandbox.Path(), [] { return At(2024, 3, 10, 12, 0, 0); });
    ASSERT_TRUE(completed.Load(0, false, false));
    // DistinctValues adds to the vector it is given: "Beta" is there already and is not added
    // again.
    std::vector<std::string> values{"Beta"};
    completed.DistinctValues("project_name", values);
    // An empty project name shows the master URL; an empty field becomes a blank.
    EXPECT_EQ(values, (std::vector<std::string>{"Beta", "Only in the first row", "u"}));
    values.clear();
    completed.DistinctValues("stdout_txt", values);
    // The stored output "line1\r\nsay \"hi\"; done\n" comes back with each line end as a literal
    // backslash-n, the CR gone, double quotes as apostrophes and the semicolon removed.
    EXPECT_EQ(values, (std::vector<std::string>{"line1\\nsay 'hi' done\\n"}));
    values.clear();
    completed.DistinctValues("exp_avg_cpu", values);
    // The value comes back as a number with six decimals.
    EXPECT_EQ(values, (std::vector<std::string>{"0.000000"}));
}

TEST(CompletedFilter, EntriesAndRejects)
{
    const std::string foo = LogLine(At(2024, 3, 10), "a", "u", 1, "Foo");
    const std::string fooUpper = LogLine(At(2024, 3, 10), "a", "u", 1, "FOO");
    const std::string bar = LogLine(At(2024, 3, 10), "a", "u", 1, "Bar");

    TCompletedFilter filter;
    // Before SetTitles the filter cannot find its column, so it rejects nothing.
    filter.SetFilter("project_name", " Foo ");
    EXPECT_FALSE(filter.Rejects(bar)) << "no titles yet";
    filter.SetTitles(ResultLogHeader());
    EXPECT_FALSE(filter.Rejects(foo));
    // The value is matched without its surrounding spaces and without regard to case, so " Foo "
    // accepts both "Foo" and "FOO".
    EXPECT_FALSE(filter.Rejects(fooUpper));
    EXPECT_TRUE(filter.Rejects(bar));
    EXPECT_TRUE(filter.HasFilter("project_name", " Foo "));
    // HasFilter compares the value exactly as it was given, spaces included.
    EXPECT_FALSE(filter.HasFilter("project_name", "Foo"));

    // Setting the same column again replaces its value, so the count stays at one.
    filter.SetFilter("project_name", "bar");
    EXPECT_EQ(filter.Count(), 1u);
    EXPECT_TRUE(filter.Rejects(foo));
    EXPECT_FALSE(filter.Rejects(bar));
    // Every filter must match: the lines carry host ID 42, so "2" rejects them.
    filter.SetFilter("hostid", "2");
    EXPECT_TRUE(filter.Rejects(bar));
    filter.RemoveFilter("hostid");
    EXPECT_FALSE(filter.Rejects(bar));
    // A filter on a column that does not exist rejects every line.
    filter.SetFilter("no_such_column", "x");
    EXPECT_TRUE(filter.Rejects(bar));
    filter.Clear();
    EXPECT_FALSE(filter.Rejects(bar));
}

} // namespace
} // namespace hm::test
