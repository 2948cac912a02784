/*
 * Tests a TClient that follows a client through the file mode. Each test writes a saved
 * client_state into a sandbox, forces a refresh, waits until the refresh thread reports new data,
 * and then calls Update to merge that data and write the result logs. Step keeps those calls in
 * that order and sets the test's logging flags just before each Update. Logged reads the day's CSV
 * log back as result names. The clock handed to the client is shifted by m_shift, so the tests can
 * age the last data. The last tests check that a merge waits for a running refresh and how
 * Reconfigure and SetActive swap connections.
 */
#include "core/foundation/file_io.h"
#include "core/history/log_lines.h"
#include "core/history/result_csv.h"
#include "core/history/result_logger.h"
#include "core/rpc/rpc_client.h"
#include "core/state/client.h"
#include "core/state/state_thread.h"
#include "support/log_collector.h"
#include "support/sandbox.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace hm::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Master URL written into every saved state; the first test finds it again in the CSV's master-url
// field.
constexpr const char* kUrl = "http://127.0.0.1:1/demo/";

struct TTask
{
    std::string name;
    // The default 2 is the only state for which ClientState adds an active_task block.
    int state = 2;
    int exitStatus = 0;
};

// A saved client_state with one project and its tasks, as the refresh's file mode reads it.
std::string ClientState(const std::vector<TTask>& tasks, int runMode, int serial)
{
    // Fixed part of every saved state. The version 7.20.5 comes back as "7.20.05" in the CSV and
    // as 7.2005 from ClientVersion, and p_ncpus, timezone and hostid are checked later.
    std::string text = "<client_state>\n<host_info>\n<timezone>3600</timezone>\n<domain_name>filehost</domain_name>\n"
                       "<ip_addr>127.0.0.1</ip_addr>\n<p_ncpus>2</p_ncpus>\n<p_fpops>1000000000</p_fpops>\n"
                       "</host_info>\n<time_stats>\n<on_frac>0.9</on_frac>\n</time_stats>\n"
                       "<net_stats>\n<bwup>1</bwup>\n<bwdown>2</bwdown>\n</net_stats>\n"
                       "<core_client_major_version>7</core_client_major_version>\n"
                       "<core_client_minor_version>20</core_client_minor_version>\n"
                       "<core_client_release>5</core_client_release>\n"
                       "<platform_name>x86_64-pc-linux-gnu</platform_name>\n";
    // The tests pass 3 where their comments say the client does not compute, and 2 otherwise.
    text += "<user_run_request>" + std::to_string(runMode) + "</user_run_request>\n";
    // Changes with every write, so that every refresh brings new data.
    text += "<cpu_sched_work_done_this_period>" + std::to_string(serial) + "</cpu_sched_work_done_this_period>\n";
    // The user name holds a semicolon and double quotes; the first test expects the CSV field to
    // read Ann 'admin'.
    text += "<project>\n<master_url>" + std::string(kUrl) +
            "</master_url>\n<project_name>Demo</project_name>\n<user_name>Ann; \"admin\"</user_name>\n"
            "<hostid>4242</hostid>\n</project>\n<app>\n<name>demo_app</name>\n</app>\n";
    // All workunits are written before any result, one per task, named wu_ plus the task name so
    // each result points to its own.
    for (const TTask& task : tasks) {
        text += "<workunit>\n<name>wu_" + task.name +
                "</name>\n<app_name>demo_app</app_name>\n"
                "<version_num>100</version_num>\n</workunit>\n";
    }
    for (const TTask& task : tasks) {
        text += "<result>\n<name>" + task.name + "</name>\n<wu_name>wu_" + task.name + "</wu_name>\n<state>" +
                std::to_string(task.state) + "</state>\n<exit_status>" + std::to_string(task.exitStatus) +
                "</exit_status>\n<final_cpu_time>12.5</final_cpu_time>\n";
        // Running tasks get checkpoint 10 and fraction 0.25, which the progress trace reads back
        // as 10,000000;0,25.
        if (task.state == 2) {
            text += "<active_task>\n<active_task_state>1</active_task_state>\n<scheduler_state>2</scheduler_state>\n"
                    "<checkpoint_cpu_time>10</checkpoint_cpu_time>\n<current_cpu_time>11</current_cpu_time>\n"
                    "<fraction_done>0.25</fraction_done>\n</active_task>\n";
        }
        text += "</result>\n";
    }
    return text + "</client_state>\n";
}

// A tracker on a saved client state that the test rewrites between updates.
class ClientTest : public ::testing::Test
{
protected:
    // Log and CSV are on by default, so each Step writes the CSV day log unless a test changes
    // m_flags.
    ClientTest() { m_flags.Set(lfLog).Set(lfCSV); }
    ~ClientTest() override { m_client.reset(); }

    void Start()
    {
        // In file mode the host is the file-mode marker and the third field, the password, carries
        // the path of the state file.
        TClientInit settings{
            "file computer", std::string(TRpcStateThread::kFileModeHost), m_stateFile, 31416, {0, 0}, 0};
        // The clock lambda returns the shifted Now, so the client judges data age by the test's
        // time.
        m_client = std::make_unique<TClient>(settings, TClientOptions{&m_loggers, [this] { return Now(); }});
        m_client->SetActive(true);
    }
    // m_shift is in days: the suspension test sets 70 s as 70 / kSecondsPerDay.
    TDateTime Now() const { return NowLocalDateTime() + m_shift; }

    // Writes the client's state and runs one update once the refresh has read it.
    void Step(const std::vector<TTask>& tasks, int runMode = 2)
    {
        // The serial advances on each write, so the refresh always sees a changed reply and marks
        // the state updated.
        ASSERT_TRUE(WriteFileAtomic(m_stateFile, ClientState(tasks, runMode, ++m_serial)));
        WaitForData();
        // Flags are applied before each Update, so a change to m_flags takes effect at the next
        // Step.
        m_client->Writer().SetLogging(m_flags, m_logs);
        ASSERT_TRUE(m_client->Update());
    }
    void WaitForData()
    {
        // The force starts a read at once; the loop then polls every 5 ms for up to 10 s.
        m_client->ForceRefresh();
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!m_client->updated() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(m_client->updated()) << "the refresh did not read the state";
    }
    // The data lines of today's CSV log.
    std::vector<std::string> Logged() const
    {
        std::vector<std::string> lines;
        // No log file yet gives an empty list.
        const auto text = ReadWholeFile(DayLogPath(m_logs, Now()));
        if (text) {
            ForEachLine(*text, [&](std::string_view line) {
                // The header line is skipped; every other line contributes its result-name field.
                if (line != ResultLogHeader()) {
                    lines.emplace_back(LogField(line, rlcResultName));
                }
            });
        }
        return lines;
    }
    // Looks in the client's merged result list, not in the log.
    bool Holds(const std::string& name) const { return m_client->results.FindByName(name) != nullptr; }

    TSandbox m_sandbox;
    TLogCollector m_log;
    const std::string m_stateFile = m_sandbox.File("client_state.xml");
    // The trailing slash lets file names be appended directly, e.g. m_logs + ".._up.progress.csv".
    const std::string m_logs = m_sandbox.File("logs") + "/";
    // The "," is the decimal separator the loggers write, so a CPU time of 12.5 becomes
    // 12,5000000000.
    TResultLoggers m_loggers{","};
    TLogFlags m_flags;
    double m_shift = 0;
    int m_serial = 0;
    std::unique_ptr<TClient> m_client;
};

TEST_F(ClientTest, FinishedTaskIsLoggedOnceAlsoAfterARestart)
{
    Start();
    Step({{"a", 2}, {"b", 2}});
    // Both tasks still run, so nothing is written.
    EXPECT_TRUE(Logged().empty());

    Step({{"a", 4}, {"b", 2}});
    EXPECT_EQ(Logged(), std::vector<std::string>{"a"});
    EXPECT_TRUE(m_client->results.FindByName("a")->logged);
    EXPECT_TRUE(m_log.Contains("Result a of project Demo has been logged"));
    const auto text = ReadWholeFile(DayLogPath(m_logs, Now()));
    ASSERT_TRUE(text);
    std::vector<std::string_view> lines;
    ForEachLine(*text, [&](std::string_view line) { lines.push_back(line); });
    // One header line and one data line, for a only.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], ResultLogHeader());
    std::vector<std::string_view> fields;
    SplitLogFields(lines[1], fields);
    ASSERT_EQ(fields.size(), kResultLogColumnCount);
    EXPECT_EQ(fields[rlcHostId], "4242");
    EXPECT_EQ(fields[rlcMasterUrl], kUrl);
    // The remaining fields are checked by index: app name, CPU time, domain, user name and client
    // version.
    EXPECT_EQ(fields[3], "demo_app");
    EXPECT_EQ(fields[4], "12,5000000000") << "the decimal separator it was given";
    EXPECT_EQ(fields[9], "filehost");
    EXPECT_EQ(fields[31], "Ann 'admin'");
    EXPECT_EQ(fields[49], "7.20.05");

    // The same state is stepped twice, so a is not logged again and b is logged only once.
    Step({{"a", 5}, {"b", 3, 1}});
    Step({{"a", 5}, {"b", 3, 1}});
    EXPECT_EQ(Logged(), (std::vector<std::string>{"a", "b"}));

    // The program starts again: its index is built from the files.
    m_client.reset();
    // A new logger set carries nothing over from the first client.
    TResultLoggers fresh(",");
    m_client = std::make_unique<TClient>(
        TClientInit{"file computer", std::string(TRpcStateThread::kFileModeHost), m_stateFile, 31416, {0, 0}, 0},
        TClientOptions{&fresh, [this] { return Now(); }});
    m_client->SetActive(true);
    // b reaches another state after the restart and is still not logged a second time.
    Step({{"a", 5}, {"b", 6, 203}});
    EXPECT_EQ(Logged(), (std::vector<std::string>{"a", "b"}));
    m_client.reset();
}

TEST_F(ClientTest, TasksThatLeaveTheClientsList)
{
    // Details turn on the per-task messages checked at the end of this test.
    m_flags.Set(lfDetails);
    Start();
    // c never finishes; d and e finish while the client does not compute (mode never), so they
    // are not logged then.
    Step({{"c", 2}, {"d", 2}, {"e", 2}});
    Step({{"c", 2}, {"d", 3, 1}, {"e", 6, 203}}, 3);
    EXPECT_TRUE(Logged().empty());

    // e leaves while the client still does not compute: it is kept, as it was last known, until
    // it can be logged.
    Step({{"c", 2}, {"d", 3, 1}}, 3);
    EXPECT_TRUE(Holds("e"));
    EXPECT_TRUE(Logged().empty());

    // c and d leave while it computes again: d and e are logged from what was last known of them.
    Step({});
    EXPECT_EQ(Logged(), (std::vector<std::string>{"d", "e"}));
    EXPECT_FALSE(Holds("c"));
    EXPECT_FALSE(Holds("d"));
    EXPECT_FALSE(Holds("e"));
    // A second update with the same empty list adds no line.
    Step({});
    EXPECT_EQ(Logged(), (std::vector<std::string>{"d", "e"})) << "once";
    EXPECT_TRUE(m_log.Contains("Task c not listed anymore"));
    EXPECT_TRUE(m_log.Contains("Task c hasn't created a result yet, can not log"));
    EXPECT_TRUE(m_log.Contains("Task d ready to log"));
    EXPECT_TRUE(m_log.Contains("Task d reached state 'RESULT_COMPUTE_ERROR', logging result now"));
}

TEST_F(ClientTest, NothingIsWrittenWhileUnreachableOrWithLoggingOff)
{
    // The log directory must not even be created while the flag is off.
    m_flags = TLogFlags().Set(lfCSV).Set(lfXML).Set(lfProgress); // LogResults off
    Start();
    Step({{"f", 2}, {"g", 4}});
    EXPECT_FALSE(fs::exists(m_logs));

    m_flags.Set(lfLog);
    Step({{"f", 2}, {"g", 4}}, 3);
    EXPECT_FALSE(fs::exists(m_logs)) << "the client does not compute";

    // The client cannot be read: what it held stays, nothing is written.
    fs::remove(m_stateFile);
    m_client->ForceRefresh();
    const auto end = std::chrono::steady_clock::now() + 10s;
    // Waits until the refresh has found the file gone and reports the client offline.
    while (m_client->online() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(m_client->online());
    // Update still succeeds with nothing new to merge.
    ASSERT_TRUE(m_client->Update());
    EXPECT_TRUE(Holds("f"));
    EXPECT_TRUE(Holds("g"));
    EXPECT_FALSE(fs::exists(m_logs));

    // Computing again: g, already in state 4, is logged now, while f still runs and is not.
    Step({{"f", 2}, {"g", 4}});
    EXPECT_EQ(Logged(), std::vector<std::string>{"g"});
}

TEST_F(ClientTest, DossiersAndProgressTracesWithSafeNames)
{
    m_flags.Set(lfXML).Set(lfProgress);
    Start();
    // h finishes while the client does not compute; its dossier comes with the update that sees
    // it leave, which keeps it for one more update.
    Step({{"../up", 2}, {"h", 5}}, 3);
    // h is gone from the list but still held.
    Step({{"../up", 2}});
    EXPECT_TRUE(Holds("h"));
    Step({{"../up", 4}});
    EXPECT_FALSE(Holds("h"));
    EXPECT_EQ(Logged(), (std::vector<std::string>{"h", "../up"}));

    std::vector<std::string> files;
    // The "/" in "../up" becomes "_" in every file name, so nothing is written outside the log
    // folder.
    for (const auto& entry : fs::directory_iterator(m_logs)) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    // Beside the logs only the folder's lock file, which programs logging here share.
    EXPECT_EQ(files, (std::vector<std::string>{".._up.log.xml", ".._up.progress.csv", ".hivemeter-log.lock",
                                               DayLogName(Now()), "h.log.xml"}));
    const auto trace = ReadWholeFile(m_logs + ".._up.progress.csv");
    ASSERT_TRUE(trace);
    // The trace uses ';' between fields and the given decimal separator.
    EXPECT_TRUE(trace->starts_with("\"checkpoint\";\"progress\";\"final\"\r\n10,000000;0,250000000000000000;"));
    EXPECT_EQ(std::count(trace->begin(), trace->end(), '\n'), 2) << "the header and the one update that saw it run";
    const auto dossier = ReadWholeFile(m_logs + ".._up.log.xml");
    ASSERT_TRUE(dossier);
    // Inside the dossier the name stays as the client gave it.
    EXPECT_NE(dossier->find("  <name>../up</name>"), std::string::npos);
}

TEST_F(ClientTest, SuspendedWhenTheClientDoesNotCompute)
{
    Start();
    // A client built from empty settings is offline and not suspended.
    EXPECT_FALSE(TClient({}).suspended()) << "offline";
    Step({{"a", 2}}, 3);
    EXPECT_TRUE(m_client->suspended()) << "computing mode never";
    Step({{"a", 2}});
    // Reason 0 is never suspended, not even after 1000 s. Reasons 1 and 4 count at once. Reason 64
    // and -1 count only once the data is older than some limit between 3 and 70 s.
    const struct
    {
        int reason;
        double age; // seconds since the last new data
        bool suspended;
    } cases[] = {
        {0, 1000, false}, {1, 0, true}, {4, 0, true}, {64, 3, false}, {64, 70, true}, {-1, 3, false}, {-1, 70, true},
    };
    for (const auto& c : cases) {
        m_client->client_info->task_suspend_reason = c.reason;
        m_shift = c.age / kSecondsPerDay;
        EXPECT_EQ(m_client->suspended(), c.suspended) << c.reason << " after " << c.age << " s";
    }
}

TEST_F(ClientTest, MergeWaitsWhileARefreshRuns)
{
    Start();
    ASSERT_TRUE(WriteFileAtomic(m_stateFile, ClientState({{"a", 2}}, 2, 1)));
    WaitForData();
    {
        // Another thread holds the refresh's lock, as a running refresh does.
        std::promise<void> locked;
        std::promise<void> release;
        std::thread refresh([&] {
            // Held until the main thread releases it, so Update meets a refresh that is still
            // running.
            TStateLock lock = m_client->RefreshState()->Lock();
            locked.set_value();
            release.get_future().wait();
        });
        locked.get_future().wait();
        // Update still returns true but merges nothing: a is not held and the updated flag stays
        // set for the next try.
        EXPECT_TRUE(m_client->Update());
        EXPECT_FALSE(Holds("a"));
        EXPECT_TRUE(m_client->updated());
        release.set_value();
        refresh.join();
    }
    // With the lock free the merge takes the data in and clears updated.
    EXPECT_TRUE(m_client->Update());
    EXPECT_TRUE(Holds("a"));
    EXPECT_FALSE(m_client->updated());
    EXPECT_EQ(m_client->ClientVersion(), 7.2005);
    EXPECT_EQ(m_client->timezone(), 3600);
    EXPECT_TRUE(m_client->HasProjectHostId(4242));
    EXPECT_TRUE(m_client->HoldsRecord(m_client->results.FindByName("a")->ID()));
}

TEST(Client, ConnectionSettingsAndActivation)
{
    TResultLoggers loggers(".");
    // A network host, so activation below creates a command connection and a refresh state.
    TClient client({"c", "127.0.0.1", "pw", 1, {20, 10}, 0}, {&loggers, {}});
    // No command connection exists before SetActive.
    EXPECT_EQ(client.CommandConnection(), nullptr);
    TClientInit settings = client.Settings();
    settings.Host = "127.0.0.2";
    settings.Port = 2;
    settings.Intervals = {30, 15};
    // While inactive, Reconfigure only stores the settings, which SetActive then uses.
    client.Reconfigure(settings);
    EXPECT_EQ(client.Settings(), settings);

    client.SetActive(true);
    ASSERT_NE(client.CommandConnection(), nullptr);
    ASSERT_NE(client.RefreshState(), nullptr);
    EXPECT_EQ(client.CommandConnection()->Host(), "127.0.0.2");
    EXPECT_EQ(client.RefreshState()->port(), 2);

    // The earlier connection object is kept here to show that Reconfigure replaces it rather than
    // changing it.
    const auto before = client.CommandConnection();
    settings.Port = 3;
    settings.Password = "other";
    client.Reconfigure(settings);
    EXPECT_EQ(client.RefreshState()->port(), 3);
    EXPECT_EQ(client.RefreshState()->pass(), "other");
    EXPECT_EQ(client.CommandConnection()->Port(), 3);
    EXPECT_EQ(client.CommandConnection()->Pass(), "other");
    EXPECT_EQ(before->Port(), 2) << "a job holding the old connection keeps it";
    settings.Intervals = {40, 20};
    client.Reconfigure(settings);
    EXPECT_EQ(client.RefreshState()->Intervals(), (TIntervals{40, 20}));

    // Deactivation drops the connection and the refresh state and leaves the client offline, but
    // keeps the settings.
    client.SetActive(false);
    EXPECT_EQ(client.CommandConnection(), nullptr);
    EXPECT_EQ(client.RefreshState(), nullptr);
    EXPECT_FALSE(client.online());
    EXPECT_EQ(client.Settings().Port, 3);
}

} // namespace
} // namespace hm::test
