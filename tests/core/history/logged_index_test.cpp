/*
 * Tests of TLoggedIndex, which reads the day log files in a folder and answers whether a task
 * name, project URL and host are already logged, and of TResultLogger, which keeps such an index
 * current with its own appends. Each test writes day files into a sandbox with WriteDay or
 * AppendText, calls Refresh for a date, and then checks Contains, Size, Reads or Problems. The
 * cases cover exact matching, a seven-day window that moves with the date, files changed by
 * another program, empty or header-only files, and logger appends that need no reread.
 */
#include "core/history/logged_index.h"
#include "core/history/result_logger.h"
#include "history_fixture.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

namespace hm::test {
namespace {

// Tests expect lines from LogLine without a URL to match this URL with host 42, so it must equal
// LogLine's default.
constexpr std::string_view kUrl = "http://127.0.0.1:1/demo/";

class LoggedIndexTest : public ::testing::Test
{
protected:
    std::string Folder() const { return m_sandbox.Path() + "/"; }
    std::string DayFile(TDateTime day) const { return DayLogPath(Folder(), day); }
    // A day file as the program writes it: the header, then the lines.
    void WriteDay(TDateTime day, const std::vector<std::string>& lines)
    {
        std::vector<std::string> all{ResultLogHeader()};
        all.insert(all.end(), lines.begin(), lines.end());
        WriteText(DayFile(day), Lines(all));
    }

    TSandbox m_sandbox;
    // Days are whole units of TDateTime, so m_today - 6 is six days earlier at the same hour.
    const TDateTime m_today = At(2024, 3, 10, 12, 0, 0);
};

TEST_F(LoggedIndexTest, MatchesNameUrlAndHostExactly)
{
    WriteDay(m_today - 1, {LogLine(m_today - 1, "task_10"), LogLine(m_today - 1, "other", kUrl, 7)});
    TLoggedIndex index(Folder());
    index.Refresh(m_today);

    EXPECT_TRUE(index.Contains("task_10", kUrl, 42));
    EXPECT_FALSE(index.Contains("task_1", kUrl, 42)) << "a name inside a longer name is another task";
    EXPECT_FALSE(index.Contains("ask_10", kUrl, 42));
    EXPECT_FALSE(index.Contains("task_10", kUrl, 43)) << "the same task name on another host";
    // The URL without its trailing slash counts as another project.
    EXPECT_FALSE(index.Contains("task_10", "http://127.0.0.1:1/demo", 42));
    EXPECT_TRUE(index.Contains("other", kUrl, 7));
    // Size counts the logged lines of every day file read, here 2.
    EXPECT_EQ(index.Size(), 2u);
}

TEST_F(LoggedIndexTest, CoversSevenDaysAndMovesWithTheDate)
{
    WriteDay(m_today - 6, {LogLine(m_today - 6, "six_days_ago")});
    WriteDay(m_today - 7, {LogLine(m_today - 7, "seven_days_ago")});
    WriteDay(m_today, {LogLine(m_today, "today")});
    TLoggedIndex index(Folder());
    index.Refresh(m_today);
    EXPECT_TRUE(index.Contains("six_days_ago", kUrl, 42));
    // Today and the six days before are covered, so seven days back falls outside.
    EXPECT_FALSE(index.Contains("seven_days_ago", kUrl, 42));
    EXPECT_TRUE(index.Contains("today", kUrl, 42));

    // Moving the date on by one drops six_days_ago, now seven days back, while today's file stays
    // in.
    index.Refresh(m_today + 1);
    EXPECT_FALSE(index.Contains("six_days_ago", kUrl, 42));
    EXPECT_TRUE(index.Contains("today", kUrl, 42));
}

TEST_F(LoggedIndexTest, SeesWhatAnotherProgramAppendedOrRewrote)
{
    WriteDay(m_today, {LogLine(m_today, "first")});
    TLoggedIndex index(Folder());
    index.Refresh(m_today);
    // Reads counts file reads, so an unchanged count shows the second Refresh skipped the file.
    const std::uint64_t reads = index.Reads();
    index.Refresh(m_today);
    EXPECT_EQ(index.Reads(), reads) << "an unchanged file is not read again";

    // Appended by another program, its last line without line end, then completed.
    AppendText(DayFile(m_today), LogLine(m_today, "second").substr(0, 40));
    index.Refresh(m_today);
    // A partial last line without a line end is not indexed yet.
    EXPECT_FALSE(index.Contains("second", kUrl, 42));
    // The rest completes that line with CRLF, and the third line ends in a bare LF; both are
    // taken.
    AppendText(DayFile(m_today), LogLine(m_today, "second").substr(40) + "\r\n" + LogLine(m_today, "third") + "\n");
    index.Refresh(m_today);
    EXPECT_TRUE(index.Contains("first", kUrl, 42));
    EXPECT_TRUE(index.Contains("second", kUrl, 42));
    EXPECT_TRUE(index.Contains("third", kUrl, 42));

    // Rewritten without the first line: it is no longer in the logs.
    WriteDay(m_today, {LogLine(m_today, "second"), LogLine(m_today, "third")});
    index.Refresh(m_today);
    // After a rewrite the index forgets entries the file no longer holds, instead of only adding
    // new ones.
    EXPECT_FALSE(index.Contains("first", kUrl, 42));
    EXPECT_TRUE(index.Contains("third", kUrl, 42));
}

TEST_F(LoggedIndexTest, EmptyAndHeaderOnlyFilesAreReported)
{
    // A zero-byte file is reported as a problem, while a header-only file is not; neither adds
    // entries.
    WriteText(DayFile(m_today), "");
    WriteDay(m_today - 1, {});
    TLoggedIndex index(Folder());
    index.Refresh(m_today);
    ASSERT_EQ(index.Problems().size(), 1u);
    EXPECT_EQ(index.Problems()[0], "File " + DayLogName(m_today) + " is empty - zero byte length");
    EXPECT_EQ(index.Size(), 0u);
    index.Refresh(m_today);
    EXPECT_TRUE(index.Problems().empty()) << "reported once, not at every look";
}

TEST_F(LoggedIndexTest, TheLoggersOwnAppendsNeedNoRead)
{
    TResultLogger logger(Folder(), ".");
    TLogRecords records;
    records.result.name = "a;\"b\""; // the index holds the cleaned name, as the line does
    (void)logger.Refresh(m_today);
    EXPECT_FALSE(logger.IsLogged(records.result, &records.project));
    std::string error;
    ASSERT_TRUE(logger.AppendCsv(records.Sources(), m_today, error)) << error;
    // Right after its own append, the logger knows the record without another Refresh.
    EXPECT_TRUE(logger.IsLogged(records.result, &records.project));

    // Another program appends too; the logger's next append leaves that line to the next look.
    AppendText(DayFile(m_today), LogLine(m_today, "foreign") + "\r\n");
    records.result.name = "mine";
    ASSERT_TRUE(logger.AppendCsv(records.Sources(), m_today, error)) << error;
    TLogRecords foreign;
    foreign.result.name = "foreign";
    // The foreign line stays unknown until the next Refresh reads the file.
    EXPECT_FALSE(logger.IsLogged(foreign.result, &foreign.project));
    (void)logger.Refresh(m_today);
    EXPECT_TRUE(logger.IsLogged(foreign.result, &foreign.project));
    EXPECT_TRUE(logger.IsLogged(records.result, &records.project));
    // With a null project pointer, IsLogged answers false even for a logged record.
    EXPECT_FALSE(logger.IsLogged(records.result, nullptr));

    const std::string text = ReadText(DayFile(m_today));
    // Appends from the logger and from another program together leave the header only at the
    // start.
    EXPECT_TRUE(text.starts_with(ResultLogHeader() + "\r\n"));
    EXPECT_EQ(text.find(ResultLogHeader(), 1), std::string::npos) << "one header";
}

} // namespace
} // namespace hm::test
