/*
 * Exercises the writers that put finished results on disk. AppendLogLine adds one line to a CSV
 * file and writes the header first when the file is missing or empty. TResultLogger uses it for
 * the shared day log, beside a progress trace and an XML dossier per result. The fixture gives
 * each test its own sandbox folder and a logger that writes "," as the decimal separator. Tests
 * cover file contents, file names built from result names, formula-guarded texts read back through
 * TCompleted, two processes appending to one folder, and TResultLoggers handing out one logger per
 * folder.
 */
#include "core/history/completed.h"
#include "core/history/result_logger.h"
#include "history_fixture.h"
#include "support/sandbox.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hm::test {
namespace {

namespace fs = std::filesystem;

// Every file below `root`, as paths relative to it.
std::vector<std::string> FilesBelow(const std::string& root)
{
    // Relative paths, sorted so the comparison does not depend on the order the directory is
    // walked.
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files.push_back(fs::relative(entry.path(), root).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(AppendLogLine, HeaderForNewAndEmptyFilesLineBreakBeforeAppending)
{
    TSandbox sandbox;
    // A header goes only into a missing or empty file. Before appending, a CR LF is added when the
    // existing text does not end in a line break. A lone LF already counts as one, so "H\nA\n"
    // keeps its ending.
    const struct
    {
        const char* name;
        std::optional<std::string> before;
        std::string after;
    } cases[] = {
        {"missing", std::nullopt, "H\r\nL\r\n"},
        {"empty", "", "H\r\nL\r\n"},
        {"ends with CR LF", "H\r\nA\r\n", "H\r\nA\r\nL\r\n"},
        {"ends with LF", "H\nA\n", "H\nA\nL\r\n"},
        {"no line end", "H\r\nA", "H\r\nA\r\nL\r\n"},
    };
    for (const auto& c : cases) {
        const std::string path = sandbox.File(c.name);
        if (c.before) {
            WriteText(path, *c.before);
        }
        const TAppendOutcome outcome = AppendLogLine(path, "H", "L");
        ASSERT_TRUE(outcome.ok) << c.name;
        EXPECT_EQ(ReadText(path), c.after) << c.name;
        // The reported sizes must account for every byte written, including the header and any
        // line break added in front.
        EXPECT_EQ(outcome.after.size, outcome.before.size + static_cast<std::int64_t>(outcome.written)) << c.name;
    }
    // The folder is not created on demand, so a path into a missing folder fails.
    EXPECT_FALSE(AppendLogLine(sandbox.File("no/such/folder/file"), "H", "L").ok);
}

class ResultLoggerTest : public ::testing::Test
{
protected:
    // Members are built in declaration order. The logger therefore already holds m_logs when this
    // body creates the folder, and the folder appears only after the logger is constructed.
    ResultLoggerTest() { fs::create_directory(m_logs); }

    TSandbox m_sandbox;
    const std::string m_logs = m_sandbox.File("logs");
    TResultLogger m_logger{m_logs, ","};
    TLogRecords m_records;
};

TEST_F(ResultLoggerTest, ProgressTraceHasItsHeaderOnceAndCommaNumbers)
{
    std::string error;
    // Each row holds the checkpoint time, the fraction done, and the checkpoint plus the value
    // passed. So 100.25 + 50.5 gives 150.75, and then 100.25 + 40 gives 140.25.
    ASSERT_TRUE(m_logger.AppendProgress(m_records.result, 50.5, error)) << error;
    m_records.result.active_task->fraction_done = 0.8;
    ASSERT_TRUE(m_logger.AppendProgress(m_records.result, 40, error)) << error;
    // fraction_done is printed with eighteen decimals, so 0.8 shows the error of its nearest
    // double, 0.800000000000000044, while 0.75 is exact. The header appears once although two rows
    // were appended.
    EXPECT_EQ(ReadText(m_logs + "/r_1.progress.csv"), "\"checkpoint\";\"progress\";\"final\"\r\n"
                                                      "100,250000;0,750000000000000000;150,750000\r\n"
                                                      "100,250000;0,800000000000000044;140,250000\r\n");
}

TEST_F(ResultLoggerTest, DossierIsWrittenOnceAndNeverReplaced)
{
    std::string error;
    const TDateTime now = At(2024, 3, 5, 12, 0, 0);
    EXPECT_EQ(m_logger.WriteDossier(m_records.Sources(), now, error), TDossierOutcome::written) << error;
    const std::string path = m_logs + "/r_1.log.xml";
    const std::string first = ReadText(path);
    // Lines end in CR LF. The error element carries the stdout text with CR and LF as character
    // references, while the CSV writes it with \n and apostrophes. The version "7.12" is split
    // into major 7 and minor 12.
    const std::vector<std::string> expectedStart{
        "<log>",
        "<tool>",
        "  <name>Hivemeter</name>",
        "  <version>1.4.2</version>",
        "</tool>",
        "<result>",
        "  <name>r_1</name>",
        "  <final_cpu_time>1234.5000000000</final_cpu_time>",
        "  <completed_time>1700000000.500000</completed_time>",
        "  <last_access>2460375.0000000000</last_access>",
        "  <error>line1&#13;&#10;say \"hi\"; done&#10;</error>",
        "  <app>",
        "    <name>uppercase</name>",
        "    <major_version>7</major_version>",
        "    <minor_version>12</minor_version>",
        "  </app>",
        "  <client>",
        "<platform_name>x86_64-pc-linux-gnu</platform_name>",
    };
    EXPECT_TRUE(first.starts_with(Lines(expectedStart))) << first;
    EXPECT_TRUE(first.ends_with("</result>\r\n</log>\r\n"));
    for (const char* part : {"<host_info>", "<time_stats>", "<net_stats>", "<project>"}) {
        EXPECT_NE(first.find(part), std::string::npos) << part;
    }

    // Changing a value and writing again leaves the existing dossier as it was, and the call
    // reports exists.
    m_records.result.final_cpu_time = 1;
    EXPECT_EQ(m_logger.WriteDossier(m_records.Sources(), now, error), TDossierOutcome::exists);
    EXPECT_EQ(ReadText(path), first);
}

TEST_F(ResultLoggerTest, DossierWithoutOptionalRecords)
{
    // Only the result and the workunit are given; the other sources stay null.
    TResultLogSources sources{&m_records.result, &m_records.workunit};
    m_records.result.stdtxt.clear();
    m_records.workunit.version = "712";
    std::string error;
    ASSERT_EQ(m_logger.WriteDossier(sources, At(2024, 3, 5), error), TDossierOutcome::written) << error;
    const std::string text = ReadText(m_logs + "/r_1.log.xml");
    // Missing records become empty elements rather than being dropped. An empty stdout text leaves
    // out the error element entirely.
    for (const char* part : {"    <major_version>712</major_version>\r\n    <minor_version>712</minor_version>",
                             "  <client>\r\n  </client>\r\n  <host_info />\r\n  <time_stats />\r\n  <net_stats />\r\n"
                             "  <project />\r\n</result>"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    EXPECT_EQ(text.find("<error>"), std::string::npos);
}

// Result names come from project servers: none of them may reach a file outside the log folder.
TEST_F(ResultLoggerTest, ResultNamesNeverLeaveTheLogFolder)
{
    std::string error;
    // Names with "..", slashes, an absolute path and XML characters.
    for (const char* name : {"../escape", "../../escape", "/tmp/abs", "..", "a/../../b", "<x>&"}) {
        m_records.result.name = name;
        ASSERT_TRUE(m_logger.AppendProgress(m_records.result, 1, error)) << name;
        ASSERT_EQ(m_logger.WriteDossier(m_records.Sources(), At(2024, 3, 5), error), TDossierOutcome::written) << name;
        ASSERT_TRUE(m_logger.AppendCsv(m_records.Sources(), At(2024, 3, 5), error)) << name;
    }
    // Each "/", "<", ">" and "&" becomes "_", so no file name keeps a path separator. A bare ".."
    // stays, giving "...log.xml" inside the folder. All six names share the one day CSV.
    EXPECT_EQ(FilesBelow(m_sandbox.Path()),
              (std::vector<std::string>{
                  "logs/...log.xml", "logs/...progress.csv", "logs/.._.._escape.log.xml",
                  "logs/.._.._escape.progress.csv", "logs/.._escape.log.xml", "logs/.._escape.progress.csv",
                  "logs/_tmp_abs.log.xml", "logs/_tmp_abs.progress.csv", "logs/_x__.log.xml", "logs/_x__.progress.csv",
                  "logs/a_.._.._b.log.xml", "logs/a_.._.._b.progress.csv", "logs/boinc_log_2024-03-05.csv"}));
    // Inside the dossier the name keeps its characters, escaped for XML: "<" becomes &lt; and "&"
    // becomes &amp;.
    EXPECT_NE(ReadText(m_logs + "/_x__.log.xml").find("<name>&lt;x>&amp;</name>"), std::string::npos);
}

// A task whose texts look like formulas is logged once, and the history shows its texts as sent.
TEST_F(ResultLoggerTest, FormulaLikeTextsAreKnownAsLoggedAndShownAsSent)
{
    const TDateTime now = At(2024, 3, 5, 12, 0, 0);
    m_records.result.name = "-1+cmd";
    m_records.result.stdtxt = "@SUM(A1)";
    (void)m_logger.Refresh(now);
    std::string error;
    // The day log holds the name with its guard apostrophe, yet IsLogged still recognises the
    // result by the name as it was set.
    ASSERT_TRUE(m_logger.AppendCsv(m_records.Sources(), now, error)) << error;
    EXPECT_NE(ReadText(m_logs + "/boinc_log_2024-03-05.csv").find(R"("'-1+cmd")"), std::string::npos);
    EXPECT_TRUE(m_logger.IsLogged(m_records.result, &m_records.project));

    // A second logger over the same folder learns of the result from the file alone.
    TResultLogger reread(m_logs, ",");
    EXPECT_TRUE(reread.Refresh(now).empty());
    EXPECT_TRUE(reread.IsLogged(m_records.result, &m_records.project));

    // TCompleted reads the history with a fixed clock, and its fields show the texts without the
    // guard.
    TCompleted history(m_logs, [now] { return now; });
    ASSERT_TRUE(history.Load(0, false, false));
    ASSERT_EQ(history.Count(), 1u);
    EXPECT_EQ(TCompleted::Field("result_name", history[0]), "-1+cmd");
    EXPECT_EQ(TCompleted::Field("stdout_txt", history[0]), "@SUM(A1)");
}

// Two programs log to one folder (the desktop beside the collector): each task once, whichever
// sees it first, also when both reach it at the same moment.
TEST_F(ResultLoggerTest, TwoProcessesLogEachTaskOnce)
{
    const TDateTime now = At(2024, 3, 5, 12, 0, 0);
    // 200 tasks keep the child's count within an exit status, which holds 0 to 255.
    constexpr int kTasks = 200;
    const auto logAll = [&](TResultLogger& logger, int& appended) {
        (void)logger.Refresh(now);
        for (int i = 0; i < kTasks; ++i) {
            m_records.result.name = "task_" + std::to_string(i);
            std::string error;
            const auto outcome = logger.AppendCsvOnce(m_records.Sources(), now, error);
            ASSERT_NE(outcome, TResultLogger::TAppendOnce::failed) << error;
            appended += outcome == TResultLogger::TAppendOnce::appended ? 1 : 0;
        }
    };
    // After fork each process has its own copy of m_records and of the logger; only the files on
    // disk are shared. The sum of both counts therefore shows whether any task was appended twice
    // or lost.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TResultLogger other(m_logs, ",");
        int appended = 0;
        logAll(other, appended);
        ::_exit(appended); // at most 200: fits an exit status
    }
    int appended = 0;
    logAll(m_logger, appended);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(appended + WEXITSTATUS(status), kTasks); // each task appended by exactly one of them

    TCompleted history(m_logs, [now] { return now; });
    ASSERT_TRUE(history.Load(0, false, false));
    EXPECT_EQ(history.Count(), std::size_t(kTasks)); // the store drops equal lines: count the file too
    const std::string text = ReadText(m_logs + "/boinc_log_2024-03-05.csv");
    // One header line plus one line per task.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kTasks + 1);
}

TEST(ResultLoggers, OneLoggerPerFolder)
{
    // Acquire adds a trailing "/" to the folder, so two spellings of one folder share a logger.
    // Each logger takes the separator given here.
    TResultLoggers loggers(",");
    auto a = loggers.Acquire("/tmp/somewhere");
    auto b = loggers.Acquire("/tmp/somewhere/");
    auto c = loggers.Acquire("/tmp/elsewhere");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a->Folder(), "/tmp/somewhere/");
    EXPECT_EQ(a->DecimalSeparator(), ",");
}

} // namespace
} // namespace hm::test
