// The tracker as the registry makes it, on the real refresh of a real BOINC client with the demo
// project: every task that finishes, fails or is aborted goes to the day's result log once.
#include "core/computers/computers.h"
#include "core/foundation/file_io.h"
#include "core/history/log_lines.h"
#include "core/history/result_csv.h"
#include "core/program/client_tracker.h"
#include "core/rpc/command_requests.h"
#include "core/rpc/rpc_client.h"
#include "core/settings/preferences.h"
#include "core/state/client.h"
#include "peer/boinc_peer.h"
#include "support/log_collector.h"
#include "support/sandbox.h"
#include "support/wait.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>

namespace hm::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each logged line must carry this as master_url, and the abort below names the project by it.
constexpr const char* kDemoUrl = "http://127.0.0.1:1/demo/";

// Each test starts its own demo BOINC peer and sends the result logs into the sandbox.
class DemoClientLogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TBoincPeerOptions options;
        options.demo = true;
        options.ncpus = 4; // every demo task gets a CPU at once
        m_peer = std::make_unique<TBoincPeer>(options);
        std::string error;
        // A peer that fails to start ends the test here, with its error printed.
        ASSERT_TRUE(m_peer->Start(error)) << error;
        m_preferences.SetLogPath(m_logs);
        m_preferences.LogResults = true;
        m_preferences.LogXML = false;
    }

    // The program as it starts: its registry with the peer as the one active computer.
    TComputer* StartProgram()
    {
        // Builds a fresh registry from the sandbox's computers.ini, with real client trackers. The
        // test calls this a second time, after destroying the first registry, to stand for a
        // restart.
        TComputersOptions options;
        options.ConfigFile = m_sandbox.File("computers.ini");
        options.MakeTracker = ClientTrackerFactory();
        m_computers = std::make_unique<TComputers>(m_preferences, std::move(options));
        TComputer* computer = m_computers->Add({"demo", "127.0.0.1", m_peer->Password(), m_peer->Port(), {1, 1}, 0});
        // Add may give null; the callers assert on it.
        if (computer != nullptr) {
            computer->SetActive(true);
        }
        return computer;
    }

    // The data lines of every day file, by result name.
    std::map<std::string, std::vector<std::string>> Logged() const
    {
        // Reads only files that pass IsDayLogName, skips header lines, and groups the rest by the
        // result-name field. Before the folder exists the map is empty, so early polls simply
        // report "not yet".
        std::map<std::string, std::vector<std::string>> lines;
        if (!fs::exists(m_logs)) {
            return lines;
        }
        for (const auto& entry : fs::directory_iterator(m_logs)) {
            if (!IsDayLogName(entry.path().filename().string())) {
                continue;
            }
            // A file that cannot be read counts as empty.
            const auto text = ReadWholeFile(entry.path().string());
            ForEachLine(text.value_or(""), [&](std::string_view line) {
                if (line != ResultLogHeader()) {
                    lines[std::string(LogField(line, rlcResultName))].emplace_back(line);
                }
            });
        }
        return lines;
    }
    // True once every given name has at least one logged line.
    bool LoggedAll(std::initializer_list<const char*> names) const
    {
        const auto lines = Logged();
        return std::all_of(names.begin(), names.end(), [&](const char* name) { return lines.count(name) != 0; });
    }
    // Turns a column name into its position in kResultLogColumns and reads that field of the line.
    static std::string Column(const std::string& line, std::string_view column)
    {
        const auto at = std::find(kResultLogColumns.begin(), kResultLogColumns.end(), column);
        return std::string(LogField(line, static_cast<std::size_t>(at - kResultLogColumns.begin())));
    }

    // m_logs is built from m_sandbox, which is declared before it. m_computers is declared last,
    // so it is destroyed first, before the peer it talks to.
    TSandbox m_sandbox;
    TLogCollector m_log;
    const std::string m_logs = m_sandbox.File("logs") + "/";
    THMPreferences m_preferences;
    std::unique_ptr<TBoincPeer> m_peer;
    std::unique_ptr<TComputers> m_computers;
};

TEST_F(DemoClientLogs, EveryEndedTaskOnceAcrossRestartsAndNothingWhileUnreachable)
{
    TComputer* computer = StartProgram();
    ASSERT_NE(computer, nullptr);
    ASSERT_NE(ClientOf(*computer), nullptr);

    // Finished and reported-pending, failed with exit status 3, and past computing with its upload
    // failing.
    ASSERT_TRUE(TickUntil(
        *m_computers,
        [&] {
            // TickUntil keeps refreshing for up to 120 s until all three names are logged; if it
            // fails, the peer's log tail is shown.
            return LoggedAll({"demo_done_0", "demo_fail_0", "demo_quick_0"});
        },
        120s))
        << m_peer->LogTail();
    EXPECT_TRUE(m_log.Contains("Result demo_fail_0 of project Demo project has been logged"));

    // Aborted by the user.
    ASSERT_TRUE(computer->rpc());
    // Aborts the task through the computer's own RPC connection; its line must then show exit
    // status 203.
    ASSERT_TRUE(TaskOperation(*computer->rpc(), kDemoUrl, "demo_long_0", ckAbort));
    ASSERT_TRUE(TickUntil(
        *m_computers, [&] { return LoggedAll({"demo_long_0"}); }, 60s))
        << m_peer->LogTail();
    // Four more seconds of refreshes give a second line for the same task time to show up.
    TickFor(*m_computers, 4s);

    auto lines = Logged();
    for (const char* name : {"demo_done_0", "demo_fail_0", "demo_quick_0", "demo_long_0"}) {
        // Exactly one line per task means each ended task was logged once.
        ASSERT_EQ(lines[name].size(), 1u) << name;
        const std::string& line = lines[name].front();
        std::vector<std::string_view> fields;
        SplitLogFields(line, fields);
        EXPECT_EQ(fields.size(), kResultLogColumnCount) << line;
        EXPECT_EQ(Column(line, "master_url"), kDemoUrl);
        EXPECT_EQ(Column(line, "hostid"), "4242");
        EXPECT_EQ(Column(line, "project_name"), "Demo project");
        EXPECT_EQ(Column(line, "app_name"), "demo_app");
        EXPECT_EQ(Column(line, "tool"), "Hivemeter");
        EXPECT_EQ(Column(line, "client_version").substr(0, 2), "7.");
        EXPECT_GT(LogLineDate(line, 0), 0);
    }
    EXPECT_EQ(Column(lines["demo_fail_0"].front(), "exit_status"), "3");
    EXPECT_EQ(Column(lines["demo_done_0"].front(), "exit_status"), "0");
    EXPECT_EQ(Column(lines["demo_long_0"].front(), "exit_status"), "203") << "aborted via the manager";
    // Tasks still running, queued, paused or downloading must not be logged.
    for (const char* running : {"demo_medium_0", "demo_queued_0", "demo_paused_0", "demo_download_0"}) {
        EXPECT_EQ(lines.count(running), 0u) << running;
    }

    // The program starts again and finds every task in the logs.
    m_computers.reset();
    computer = StartProgram();
    ASSERT_NE(computer, nullptr);
    TClient* tracker = ClientOf(*computer);
    // Seeing the aborted task among the new tracker's results shows the client's state was read
    // again. The whole-map comparison then shows the restart wrote nothing new.
    ASSERT_TRUE(TickUntil(
        *m_computers, [&] { return tracker->results.FindByName("demo_long_0") != nullptr; }, 30s));
    TickFor(*m_computers, 4s);
    EXPECT_EQ(Logged(), lines);

    // The client goes away: what it held stays on show, nothing is written.
    const std::size_t held = tracker->results.Count();
    m_peer->Stop();
    // Waits until the stopped peer shows as offline, then refreshes a little longer before the
    // checks.
    ASSERT_TRUE(TickUntil(
        *m_computers, [&] { return !computer->Online(); }, 30s));
    TickFor(*m_computers, 4s);
    EXPECT_EQ(Logged(), lines);
    // The results held before the peer stopped stay as they were.
    EXPECT_EQ(tracker->results.Count(), held);
    m_computers.reset();
}

} // namespace
} // namespace hm::test
