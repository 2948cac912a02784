/*
 * Tests of log import, which reads result-log CSV files and spreads their lines over per-day log
 * files under m_logs. The fixture routes the say and overallStep callbacks into m_said and
 * m_steps, so each test can check progress messages and step counts alongside the written files.
 * The cases cover lines that repeat or are already on disk, files that are no log or use an older
 * layout (skipped unless the ask callback agrees), and locale dates rewritten as ISO dates through
 * the desktop hooks. A cancelled import must leave only whole lines and must finish cleanly when
 * run again.
 */
#include "core/foundation/desktop_hooks.h"
#include "core/history/log_import.h"
#include "core/history/log_lines.h"
#include "history_fixture.h"
#include "support/sandbox.h"

#include <cstdio>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

namespace hm::test {
namespace {

namespace fs = std::filesystem;

// "dd.MM.yyyy hh:mm:ss", as a German desktop writes dates.
bool ParseGermanDate(std::string_view text, TDateTime& value)
{
    TDateTimeParts parts;
    char tail = 0;
    const std::string own(text);
    // The trailing %c catches anything after the seconds. "15.03.2007 14:02:33" fills 6 fields and
    // passes, while "15.03.2007 14:02:33x" fills 7 and is refused.
    if (std::sscanf(own.c_str(), "%2d.%2d.%4d %2d:%2d:%2d%c", &parts.day, &parts.month, &parts.year, &parts.hour,
                    &parts.minute, &parts.second, &tail) != 6) {
        return false;
    }
    return EncodeDateTime(parts, value);
}

// The lines are copied into owned strings because the views ForEachLine yields point into text,
// which is gone once the function returns.
std::vector<std::string> FileLines(const std::string& path)
{
    std::vector<std::string> lines;
    const std::string text = ReadText(path);
    ForEachLine(text, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

class LogImportTest : public ::testing::Test
{
protected:
    // Only the input folder is made here; m_logs stays absent unless a test creates it, as
    // LinesGoToTheirDayFilesOnce does to seed an existing day file.
    LogImportTest()
    {
        fs::create_directory(m_sandbox.File("in"));
        m_callbacks.say = [this](const std::string& text) { m_said.push_back(text); };
        m_callbacks.overallStep = [this] { ++m_steps; };
    }
    std::string Source(const std::string& name, const std::vector<std::string>& lines)
    {
        const std::string path = m_sandbox.File("in/" + name);
        WriteText(path, Lines(lines));
        return path;
    }
    std::string Target(TDateTime day) const { return DayLogPath(m_logs, day); }
    TImportSummary Import(const std::vector<std::string>& files) { return ImportLogs(files, m_logs, m_callbacks); }

    TSandbox m_sandbox;
    // This relies on m_sandbox being declared first, since members are initialised in declaration
    // order. The trailing slash is part of the folder string that DayLogPath and ImportLogs
    // receive.
    const std::string m_logs = m_sandbox.File("logs") + "/";
    TImportCallbacks m_callbacks;
    std::vector<std::string> m_said;
    int m_steps = 0;
};

TEST_F(LogImportTest, LinesGoToTheirDayFilesOnce)
{
    const std::string a = LogLine(At(2024, 3, 9, 10, 0, 0), "a");
    const std::string b = LogLine(At(2024, 3, 10, 10, 0, 0), "b");
    const std::string c = LogLine(At(2024, 3, 10, 11, 0, 0), "c");
    fs::create_directory(m_logs);
    WriteText(Target(At(2024, 3, 10)), Lines({ResultLogHeader(), b}));
    const std::vector<std::string> files{Source("one.csv", {ResultLogHeader(), a, b, a}),
                                         Source("two.csv", {ResultLogHeader(), c, b}), m_sandbox.File("in/missing.csv"),
                                         Source("empty.csv", {})};

    const TImportSummary first = Import(files);
    EXPECT_FALSE(first.cancelled);
    // The files hold five data lines, but repeats count once: a, b and c give 3.
    EXPECT_EQ(first.linesRead, 3u);
    // b already sits in the seeded 10 March file, so only a and c are written.
    EXPECT_EQ(first.linesWritten, 2u);
    EXPECT_EQ(FileLines(Target(At(2024, 3, 9))), (std::vector<std::string>{ResultLogHeader(), a}));
    EXPECT_EQ(FileLines(Target(At(2024, 3, 10))), (std::vector<std::string>{ResultLogHeader(), b, c}));
    // The missing file and the empty file produce no Reading message.
    EXPECT_EQ(m_said, (std::vector<std::string>{"Reading logs", "Reading one.csv", "Reading two.csv", "Writing logs"}));
    EXPECT_EQ(m_steps, 5);

    // A second run over the same files finds every line already on disk, and the day file must
    // stay byte for byte the same.
    const std::string before = ReadText(Target(At(2024, 3, 10)));
    EXPECT_EQ(Import(files).linesWritten, 0u) << "importing the logs again adds nothing";
    EXPECT_EQ(ReadText(Target(At(2024, 3, 10))), before);
}

TEST_F(LogImportTest, FilesThatAreNoLogOrOfAnotherLayout)
{
    const std::string older = Source("older.csv", {R"("date";"result_name";"project_name")",
                                                   R"("2006-05-01 10:00:00";"x";"P")"});
    const std::string notes = Source("notes.txt", {"hello", LogLine(At(2024, 3, 9), "hidden")});
    const std::string current = Source("current.csv", {ResultLogHeader(), LogLine(At(2024, 3, 9), "shown")});
    std::vector<std::string> questions;
    // Refusing every question makes the older-layout file be skipped. A single question shows that
    // notes.txt is rejected without asking.
    m_callbacks.ask = [&](const std::string& question) {
        questions.push_back(question);
        return false;
    };

    // Only current.csv's line is written; the log line hidden inside notes.txt is not taken
    // because the whole file is rejected.
    EXPECT_EQ(Import({older, notes, current}).linesWritten, 1u);
    EXPECT_EQ(m_said, (std::vector<std::string>{"Reading logs", "Reading older.csv",
                                                " The file can't be properly imported, ignoring", "Reading notes.txt",
                                                " The file is not a valid Hivemeter log, ignoring",
                                                "Reading current.csv", "Writing logs"}));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].starts_with("older.csv is a log file, but it can't be properly imported."));
    EXPECT_FALSE(fs::exists(Target(At(2006, 5, 1))));

    // Agreeing to the question imports the older file: its one line lands under 1 May 2006, with
    // today's header above it.
    m_callbacks.ask = [](const std::string&) { return true; };
    EXPECT_EQ(Import({older}).linesWritten, 1u);
    EXPECT_EQ(FileLines(Target(At(2006, 5, 1))),
              (std::vector<std::string>{ResultLogHeader(), R"("2006-05-01 10:00:00";"x";"P")"}));
}

TEST_F(LogImportTest, LocaleDatesBecomeIsoDates)
{
    TDesktopHooks hooks;
    hooks.parseLocalDateTime = ParseGermanDate;
    // The hook is global, so it is reset with SetDesktopHooks({}) right after the import so that
    // no later test parses dates this way.
    SetDesktopHooks(hooks);
    // Only the first field is read as the line's date and rewritten to ISO form; the same text in
    // the third field stays as it is.
    const std::string line = R"("15.03.2007 14:02:33";"r";"15.03.2007 14:02:33")";
    const std::string undated = R"("someday";"r")";
    const TImportSummary summary = Import({Source("german.csv", {ResultLogHeader(), line, undated})});
    SetDesktopHooks({});

    EXPECT_EQ(summary.linesWritten, 2u);
    EXPECT_EQ(FileLines(Target(At(2007, 3, 15))),
              (std::vector<std::string>{ResultLogHeader(), R"("2007-03-15 14:02:33";"r";"15.03.2007 14:02:33")"}));
    // Nothing is lost: a line without a readable date is filed under the zero date.
    EXPECT_EQ(FileLines(m_logs + "boinc_log_1899-12-30.csv"), (std::vector<std::string>{ResultLogHeader(), undated}));
}

TEST_F(LogImportTest, CancelledImportLeavesWholeLinesAndCanBeRunAgain)
{
    std::vector<std::string> lines{ResultLogHeader()};
    for (int i = 0; i < 3000; ++i) {
        // i % 3 spreads the lines over 1 to 3 March, and i / 60 with i % 60 keeps all 3000 lines
        // distinct. For example, i = 61 gives 2 March 10:01:01.
        lines.push_back(LogLine(At(2024, 3, 1 + i % 3, 10, i / 60, i % 60), "task_" + std::to_string(i)));
    }
    const std::string source = Source("big.csv", lines);
    bool writing = false;
    int written = 0;
    // taskProgress calls are counted only after "Writing logs" has been said. The test expects one
    // call per written line, so the cancel check stops the import at 1500 written lines.
    m_callbacks.say = [&](const std::string& text) { writing = writing || text == "Writing logs"; };
    m_callbacks.taskProgress = [&](std::int64_t, std::int64_t) { written += writing ? 1 : 0; };
    m_callbacks.cancelled = [&] { return written >= 1500; };

    const TImportSummary cancelled = Import({source});
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.linesWritten, 1500u);
    std::size_t onDisk = 0;
    for (int day = 1; day <= 3; ++day) {
        const std::string text = ReadText(Target(At(2024, 3, day)));
        if (text.empty()) {
            continue;
        }
        // Each day file that got lines must end in a full CRLF and hold only source lines, which
        // shows the cut fell between lines.
        EXPECT_TRUE(text.ends_with("\r\n"));
        const std::vector<std::string> dayLines = FileLines(Target(At(2024, 3, day)));
        EXPECT_EQ(dayLines.front(), ResultLogHeader());
        for (std::size_t i = 1; i < dayLines.size(); ++i) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), dayLines[i]), lines.end()) << "a torn line";
        }
        onDisk += dayLines.size() - 1;
    }
    EXPECT_EQ(onDisk, 1500u);

    // Without the cancel callback, the rerun writes the other 1500 lines and none of them twice,
    // as the per-day set comparison checks.
    m_callbacks.cancelled = {};
    EXPECT_EQ(Import({source}).linesWritten, 1500u);
    std::size_t total = 0;
    for (int day = 1; day <= 3; ++day) {
        const std::vector<std::string> dayLines = FileLines(Target(At(2024, 3, day)));
        std::set<std::string> distinct(dayLines.begin(), dayLines.end());
        EXPECT_EQ(distinct.size(), dayLines.size());
        total += dayLines.size() - 1;
    }
    EXPECT_EQ(total, 3000u);
}

} // namespace
} // namespace hm::test
