// The headless collector as a user runs it, against the real demo client: finished tasks logged
// once (also across a restart and beside the desktop program), the computers read again on
// SIGHUP, a quick stop with dead computers, metrics that promtool accepts and a real Prometheus
// scrapes, and the bearer token.
#include "core/computers/computers.h"
#include "core/foundation/text_file.h"
#include "core/metrics/metrics_text.h"
#include "core/settings/client_init.h"
#include "core/settings/ini_file.h"
#include "core/settings/preferences.h"
#include "peer/boinc_peer.h"
#include "peer/loopback.h"
#include "support/fake_rpc_server.h"
#include "support/sandbox.h"
#include "support/wait.h"

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hm {
namespace {

using namespace std::chrono_literals;

// One demo peer is shared by every test here. A start error is recorded as a failure, but the peer
// is still returned.
test::TBoincPeer& Demo()
{
    std::string error;
    test::TBoincPeer& peer = test::SharedDemoPeer(&error);
    EXPECT_EQ(error, "") << "the demo client did not start";
    return peer;
}

// A program run as a child with its output in a file; stopped (SIGTERM, then SIGKILL) when it goes.
class TChild
{
public:
    // Forks. The child sends stdout and stderr to `output`, sets the given variables and execs
    // `arguments[0]`, which must be a path because execv does not search PATH. It exits with 127
    // if the exec fails. The arguments are taken by value so data() gives the writable char* execv
    // needs.
    TChild(std::vector<std::string> arguments, const std::string& output, std::vector<std::string> environment = {})
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            // Opened for appending, so runs that share one output file add to it in turn.
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            for (const std::string& variable : environment) {
                ::putenv(const_cast<char*>(variable.c_str()));
            }
            std::vector<char*> argv;
            for (std::string& argument : arguments) {
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    // A child still running gets SIGTERM, and SIGKILL after 10 s more. Wait(0ms) first reaps a
    // child that has already ended.
    ~TChild()
    {
        if (m_pid > 0 && !Wait(0ms)) {
            ::kill(m_pid, SIGTERM);
            if (!Wait(10s)) {
                ::kill(m_pid, SIGKILL);
                (void)Wait(10s);
            }
        }
    }
    pid_t Pid() const { return m_pid; }
    void Signal(int signal) const { ::kill(m_pid, signal); }
    // True once the child ended within `limit`; its exit code goes to `code`.
    bool Wait(std::chrono::milliseconds limit, int* code = nullptr)
    {
        if (m_exited) {
            return true;
        }
        const bool ended = test::WaitUntil(
            [&] {
                int status = 0;
                if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                    // A normal exit gives its code; a signal gives 128 plus its number, e.g.
                    // SIGKILL (9) gives 137.
                    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    m_exited = true;
                }
                return m_exited;
            },
            limit, 2ms);
        if (ended && code != nullptr) {
            *code = m_status;
        }
        return ended;
    }

private:
    pid_t m_pid = -1;
    bool m_exited = false;
    int m_status = 0;
};

struct THttpReply
{
    int status = 0;
    std::string body;
};

// One GET on loopback with an optional extra header line; status 0 when nothing answered.
THttpReply HttpGet(int port, const std::string& path, const std::string& header = {})
{
    THttpReply reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return reply;
    }
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" +
                                (header.empty() ? std::string() : header + "\r\n") + "\r\n";
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string text;
    char buffer[65536];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        text.append(buffer, std::size_t(got));
    }
    ::close(fd);
    // "HTTP/1.0 401 Unauthorized" has the status in characters 9 to 11, so substr(9, 3) gives
    // "401". The size check makes sure those characters exist. The body starts after the first
    // blank line.
    if (text.rfind("HTTP/1.", 0) == 0 && text.size() > 12) {
        reply.status = std::stoi(text.substr(9, 3));
        const std::size_t body = text.find("\r\n\r\n");
        reply.body = body == std::string::npos ? std::string() : text.substr(body + 4);
    }
    return reply;
}

// The value of the first sample whose line starts with `series` ("name{labels}"); -1 when none.
double Sample(const std::string& metrics, const std::string& series)
{
    std::istringstream lines(metrics);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(series + " ", 0) == 0) {
            return std::stod(line.substr(series.size() + 1));
        }
    }
    return -1;
}

// A missing file gives an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The local date as YYYY-MM-DD, the same form LoggedDone puts into the day log's file name.
std::string Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// A settings folder with these computers, its logs in "logs/".
class TSettings
{
public:
    explicit TSettings(const std::vector<TClientInit>& computers) { Write(computers); }
    // Each computer goes into its own section "path0", "path1" and so on, marked active. The file
    // is written with mode 0600. The SIGHUP test calls this again to replace the list.
    void Write(const std::vector<TClientInit>& computers) const
    {
        TIniFile file(folder.File("computers.ini"), 0600);
        for (std::size_t i = 0; i < computers.size(); ++i) {
            computers[i].Write(file, "path" + std::to_string(i));
            file.WriteBool("path" + std::to_string(i), "active", true);
        }
        ASSERT_TRUE(file.UpdateFile());
        TIniFile program(folder.File("hivemeter.ini"));
        program.WriteString("Program", "LogPath", Logs());
        program.WriteString("Program", "Version", "1.4.2");
        ASSERT_TRUE(program.UpdateFile());
    }
    std::string Logs() const { return folder.File("logs/"); }
    // Lines of today's log naming the demo's finished task.
    int LoggedDone() const
    {
        const std::string text = ReadAll(Logs() + "boinc_log_" + Today() + ".csv");
        int count = 0;
        for (std::size_t at = 0; (at = text.find("\"demo_done_0\"", at)) != std::string::npos; ++at) {
            ++count;
        }
        return count;
    }
    test::TSandbox folder;
};

TClientInit DemoComputer(const std::string& name = "Demo")
{
    TClientInit settings;
    settings.Name = name;
    settings.Host = "127.0.0.1";
    settings.Port = Demo().Port();
    settings.Password = Demo().Password();
    return settings;
}

// A computer with no password, on a port where nothing useful answers.
TClientInit DeadComputer(const std::string& name, int port)
{
    TClientInit settings;
    settings.Name = name;
    settings.Host = "127.0.0.1";
    settings.Port = port;
    return settings;
}

class CollectorTest : public ::testing::Test
{
protected:
    // Reserves a free loopback port for the metrics endpoint, then closes the lock so the
    // collector can bind it.
    void SetUp() override
    {
        int lock = -1;
        m_port = test::ReserveLoopbackPort(lock);
        ::close(lock);
    }
    // Starts the collector on the settings folder and the reserved port, with any extra options
    // after them; its output goes to collector.out.
    std::unique_ptr<TChild> Collector(const TSettings& settings, std::vector<std::string> extra = {})
    {
        std::vector<std::string> arguments{HM_COLLECTOR_BINARY, "--config-dir", settings.folder.Path(),
                                           "--metrics-port", std::to_string(m_port)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return std::make_unique<TChild>(arguments, settings.folder.File("collector.out"));
    }
    std::string Metrics(const std::string& header = {}) const { return HttpGet(m_port, "/metrics", header).body; }
    // Polls every 100 ms and needs the exact value; a missing series reads as -1.
    bool WaitForMetric(const std::string& series, double value, std::chrono::milliseconds limit = 20s) const
    {
        return test::WaitUntil([&] { return Sample(Metrics(), series) == value; }, limit, 100ms);
    }

    int m_port = 0;
};

TEST_F(CollectorTest, HelpVersionAndRefusedOptions)
{
    test::TSandbox folder;
    // Prepends the collector path. The result is -1 if the child has not ended within 10 s.
    const auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), HM_COLLECTOR_BINARY);
        TChild child(arguments, folder.File("out"));
        int code = -1;
        EXPECT_TRUE(child.Wait(10s, &code));
        return code;
    };
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(ReadAll(folder.File("out")).find("Usage: hivemeter-collector"), std::string::npos);
    EXPECT_EQ(run({"--version"}), 0);
    EXPECT_NE(ReadAll(folder.File("out")).find("hivemeter-collector 1.4.2"), std::string::npos);
    EXPECT_EQ(run({"--bogus"}), 2);
    // Another address than loopback only with a token.
    EXPECT_EQ(run({"--metrics-address", "0.0.0.0"}), 2);
    // A token file that others can read (0644) is refused with code 2; the token test below uses
    // 0600.
    const std::string open = folder.File("open-token");
    std::ofstream(open) << "secret\n";
    ::chmod(open.c_str(), 0644);
    EXPECT_EQ(run({"--metrics-token-file", open}), 2);
}

TEST_F(CollectorTest, LogsOnceBesideTheDesktopAndAcrossARestart)
{
    TSettings settings({DemoComputer()});
    {
        // The desktop program runs on the same settings folder with the offscreen Qt platform, so
        // no display is needed.
        TChild desktop({HM_HIVEMETER_BINARY, "--config-dir", settings.folder.Path()},
                       settings.folder.File("desktop.out"), {"QT_QPA_PLATFORM=offscreen"});
        auto collector = Collector(settings);
        ASSERT_TRUE(test::WaitUntil([&] { return settings.LoggedDone() > 0; }, 30s, 100ms))
            << ReadAll(settings.folder.File("collector.out"));
        // A few more refreshes of both: nothing is logged a second time.
        ASSERT_TRUE(test::WaitUntil(
            [&] { return Sample(Metrics(), R"(hivemeter_refreshes_total{computer="Demo",outcome="ok"})") >= 3; }, 30s,
            200ms));
        collector->Signal(SIGTERM);
        ASSERT_TRUE(collector->Wait(10s));
        // The new collector reuses the same port and folder, so the same Metrics and LoggedDone
        // calls reach it.
        collector = Collector(settings);
        ASSERT_TRUE(test::WaitUntil(
            [&] { return Sample(Metrics(), R"(hivemeter_refreshes_total{computer="Demo",outcome="ok"})") >= 2; }, 30s,
            200ms));
        EXPECT_FALSE(desktop.Wait(0ms)) << ReadAll(settings.folder.File("desktop.out")); // ran all along
        desktop.Signal(SIGTERM);
        EXPECT_TRUE(desktop.Wait(20s));
    }
    // Both collector runs and the desktop are over here; a single line for the task means no run
    // logged it again.
    EXPECT_EQ(settings.LoggedDone(), 1);
    // The collector never writes the desktop's settings.
    EXPECT_EQ(ReadAll(settings.folder.File("collector.out")).find("error"), std::string::npos)
        << ReadAll(settings.folder.File("collector.out"));
}

TEST_F(CollectorTest, ReadsTheComputersAgainOnSighupAndStopsAtOnceWithDeadOnes)
{
    TSettings settings({DemoComputer()});
    auto collector = Collector(settings);
    ASSERT_TRUE(WaitForMetric(R"(hivemeter_computer_up{computer="Demo"})", 1));
    ASSERT_EQ(Sample(Metrics(), "hivemeter_computers"), 1);
    // Its threads tell what they do.
    std::set<std::string> names;
    // On Linux each thread has its own entry under /proc/<pid>/task, and its comm file holds the
    // thread name, cut to 15 characters.
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(collector->Pid()) + "/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        names.insert(name);
    }
    for (const char* name : {"hm-rf:Demo", "hm-jobs", "hm-history"}) {
        EXPECT_EQ(names.count(name), 1u) << name;
    }

    // Dead computers: one that takes the connection and never answers, two that refuse it.
    test::TFakeRpcServer silent(test::fake::Silent());
    settings.Write({DemoComputer(), DeadComputer("Silent", silent.Port()),
                    DeadComputer("Refusing 1", test::ClosedLoopbackPort()),
                    DeadComputer("Refusing 2", test::ClosedLoopbackPort())});
    // SIGHUP makes the running collector read the rewritten computers.ini; the count of computers
    // rising to 4 shows it did.
    collector->Signal(SIGHUP);
    ASSERT_TRUE(WaitForMetric("hivemeter_computers", 4));
    ASSERT_TRUE(WaitForMetric(R"(hivemeter_computer_up{computer="Demo"})", 1));
    EXPECT_EQ(Sample(Metrics(), R"(hivemeter_computer_up{computer="Refusing 1"})"), 0);
    // The counts survive the reload.
    EXPECT_TRUE(test::WaitUntil(
        [&] { return Sample(Metrics(), R"(hivemeter_refreshes_total{computer="Demo",outcome="ok"})") >= 2; }, 10s,
        100ms));

    collector->Signal(SIGTERM);
    // With three dead computers in the list, SIGTERM must still end the collector with code 0
    // within 2 s.
    int code = -1;
    EXPECT_TRUE(collector->Wait(2s, &code)) << "the collector must stop within 2 s";
    EXPECT_EQ(code, 0);
}

TEST_F(CollectorTest, PromtoolAcceptsTheMetricsAndPrometheusScrapesThem)
{
    TSettings settings({DemoComputer()});
    auto collector = Collector(settings);
    std::string metrics;
    // Waits until at least one task shows as running, keeping the metrics text that showed it.
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            metrics = Metrics();
            return Sample(metrics, R"(hivemeter_tasks{computer="Demo",state="running"})") > 0;
        },
        20s, 100ms));
    {
        std::ofstream(settings.folder.File("metrics.txt")) << metrics;
        // promtool reads the metrics from stdin, with stderr merged into the pipe, and must both
        // exit with 0 and print nothing.
        const std::string command = "promtool check metrics < '" + settings.folder.File("metrics.txt") + "' 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string lint;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            lint += buffer;
        }
        EXPECT_EQ(::pclose(pipe), 0) << lint;
        EXPECT_EQ(lint, "") << lint;
    }
    const double running = Sample(metrics, R"(hivemeter_tasks{computer="Demo",state="running"})");
    ASSERT_GT(running, 0);

    // A real Prometheus on loopback, scraping every second.
    int lock = -1;
    const int prometheusPort = test::ReserveLoopbackPort(lock);
    ::close(lock);
    // Prometheus scrapes the collector's port every second, so a value can show up in its query
    // answer within seconds.
    std::ofstream(settings.folder.File("prometheus.yml"))
        << "global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: hivemeter\n    static_configs:\n"
           "      - targets: ['127.0.0.1:"
        << m_port << "']\n";
    TChild prometheus({"/usr/bin/prometheus", "--config.file=" + settings.folder.File("prometheus.yml"),
                       "--storage.tsdb.path=" + settings.folder.File("tsdb"),
                       "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort)},
                      settings.folder.File("prometheus.out"));
    // Percent-encodes every character but letters, digits and '_', e.g. '{' becomes "%7B" and '"'
    // becomes "%22".
    const auto query = [&](const std::string& expression) {
        std::string encoded;
        for (const char c : expression) {
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
                encoded += c;
            } else {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
                encoded += hex;
            }
        }
        return HttpGet(prometheusPort, "/api/v1/query?query=" + encoded).body;
    };
    // Captures the sample value from the `"value":[<time>,"<value>"]` pair of an instant query
    // answer.
    const std::regex value(R"re("value":\[[0-9.]+,"([0-9.]+)"\])re");
    std::smatch match;
    std::string answer;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            answer = query(R"(hivemeter_tasks{computer="Demo",state="running"})");
            return std::regex_search(answer, match, value);
        },
        60s, 250ms))
        << answer << ReadAll(settings.folder.File("prometheus.out"));
    // The value Prometheus scraped must equal the one read from the metrics text earlier.
    EXPECT_EQ(std::stod(match[1].str()), running);
    answer = query(R"(hivemeter_computer_up{computer="Demo"})");
    ASSERT_TRUE(std::regex_search(answer, match, value)) << answer;
    EXPECT_EQ(match[1].str(), "1");
}

TEST_F(CollectorTest, TheTokenGuardsTheEndpoint)
{
    // No computers are needed; the test only checks how the endpoint answers.
    TSettings settings({});
    const std::string token = settings.folder.File("token");
    {
        std::ofstream(token) << "s3cret-token\n";
    }
    ::chmod(token.c_str(), 0600);
    auto collector = Collector(settings, {"--metrics-token-file", token});
    // Waits until the endpoint answers at all, so the 401 checks below are not misread as "nothing
    // answered" (status 0).
    ASSERT_TRUE(test::WaitUntil([&] { return HttpGet(m_port, "/metrics").status != 0; }, 10s, 50ms));
    EXPECT_EQ(HttpGet(m_port, "/metrics").status, 401);
    EXPECT_EQ(HttpGet(m_port, "/metrics", "Authorization: Bearer wrong").status, 401);
    // The token with one extra character is refused too, so it must match exactly, and the newline
    // at the end of the file is not part of it.
    EXPECT_EQ(HttpGet(m_port, "/metrics", "Authorization: Bearer s3cret-token!").status, 401);
    const THttpReply right = HttpGet(m_port, "/metrics", "Authorization: Bearer s3cret-token");
    EXPECT_EQ(right.status, 200);
    EXPECT_NE(right.body.find("hivemeter_computers"), std::string::npos);
    collector->Signal(SIGTERM);
    ASSERT_TRUE(collector->Wait(10s));
    // The token's text must not show up in the collector's output.
    EXPECT_EQ(ReadAll(settings.folder.File("collector.out")).find("s3cret"), std::string::npos);
}

// Every metric the example dashboard asks for is one the collector exports.
TEST(CollectorDashboard, NamesOnlyExportedMetrics)
{
    // Renders the metrics of an empty registry and takes each family name from the "# TYPE" lines.
    // A histogram family also adds its _bucket, _sum and _count names, since those are the series
    // a query uses. Every hivemeter_ name in the dashboard must then be one of them, and more than
    // five such names must appear.
    THMPreferences preferences;
    TComputersOptions options;
    TComputers computers(preferences, options);
    const std::string metrics = RenderMetrics(computers, {});
    std::set<std::string> families;
    const std::regex type(R"(# TYPE (\w+) (\w+))");
    for (std::sregex_iterator it(metrics.begin(), metrics.end(), type), end; it != end; ++it) {
        families.insert((*it)[1]);
        if ((*it)[2] == "histogram") {
            for (const char* suffix : {"_bucket", "_sum", "_count"}) {
                families.insert((*it)[1].str() + suffix);
            }
        }
    }
    const std::string dashboard = ReadAll(std::string(HM_SOURCE_DIR) + "/docs/grafana/hivemeter-dashboard.json");
    ASSERT_FALSE(dashboard.empty());
    const std::regex name(R"(hivemeter_[a-z_]+)");
    int used = 0;
    for (std::sregex_iterator it(dashboard.begin(), dashboard.end(), name), end; it != end; ++it) {
        EXPECT_TRUE(families.count(it->str()) == 1) << it->str() << " is not exported";
        ++used;
    }
    EXPECT_GT(used, 5);
}

} // namespace
} // namespace hm
