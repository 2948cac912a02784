/*
 * Starts a real BOINC client as a test peer on a loopback GUI RPC port and talks to it with framed
 * requests. Start runs the steps in a fixed order: choose or make a data folder, pick the port,
 * write the client's configuration, optionally install the demo project, launch, then poll with
 * exchange_versions until the client answers. Any failed step falls through to Stop, which
 * terminates the client's process group, releases the port lock and deletes a data folder the peer
 * made itself. Process state is polled without reaping, so that Running, Reap and Stop can share
 * one PID until it is finally collected.
 */
#include "peer/boinc_peer.h"

#include "core/foundation/file_io.h"
#include "core/foundation/time_utils.h"
#include "peer/loopback.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment. RunCommand passes it to its child unchanged, and Launch copies it
// without the proxy variables.
extern char** environ;

namespace hm::test {

namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The client would send its HTTP requests through these; the peer must reach nothing.
constexpr const char* kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",  "all_proxy",
                                           "ALL_PROXY",  "no_proxy",   "NO_PROXY",    "SOCKS_SERVER", "SOCKS5_SERVER"};

// No cc_config flag for the reference site probe, the project list or the version check would
// be enough: the client also has them on its command line, and nvc_config.xml points the URLs
// it would still use at a closed port on loopback.
std::string CcConfig(int ncpus)
{
    // The log flags add task, file-transfer and scheduler messages to the client's output, which
    // Launch sends to client_stdout.log and LogTail shows when a start fails.
    return "<cc_config>\n"
           "    <log_flags>\n"
           "        <task>1</task>\n"
           "        <file_xfer>1</file_xfer>\n"
           "        <sched_ops>1</sched_ops>\n"
           "    </log_flags>\n"
           "    <options>\n"
           "        <dont_contact_ref_site>1</dont_contact_ref_site>\n"
           "        <no_info_fetch>1</no_info_fetch>\n"
           "        <no_gpus>1</no_gpus>\n"
           "        <skip_cpu_benchmarks>1</skip_cpu_benchmarks>\n"
           "        <ncpus>" +
           std::to_string(ncpus) +
           "</ncpus>\n"
           "    </options>\n"
           "</cc_config>\n";
}

constexpr const char* kNvcConfig =
    "<nvc_config>\n"
    "    <client_version_check_url>http://127.0.0.1:1/version_check</client_version_check_url>\n"
    "    <client_download_url>http://127.0.0.1:1/download</client_download_url>\n"
    "    <network_test_url>http://127.0.0.1:1/network_test</network_test_url>\n"
    "</nvc_config>\n";

// By default the client suspends its tasks while other programs use more than 25% of the CPU,
// which a test machine does all the time.
constexpr const char* kPrefsOverride = "<global_preferences>\n"
                                       "    <run_on_batteries>1</run_on_batteries>\n"
                                       "    <run_if_user_active>1</run_if_user_active>\n"
                                       "    <suspend_cpu_usage>0.000000</suspend_cpu_usage>\n"
                                       "    <cpu_usage_limit>100.000000</cpu_usage_limit>\n"
                                       "    <max_ncpus_pct>100.000000</max_ncpus_pct>\n"
                                       "</global_preferences>\n";

// The values that FillTemplate puts into the demo templates: the pieces of the `boinc --version`
// output and the Unix seconds taken as now.
struct TDemoValues
{
    std::string platform;
    std::string major;
    std::string minor;
    std::string release;
    long long now = 0;
};

// "@NOW@", "@NOW_MINUS_3H@", "@NOW_PLUS_7D@": the time the client sees as now, or hours or
// days from it, as the client writes times.
bool TimeValue(const std::string& key, long long now, std::string& value)
{
    // For example, "NOW_MINUS_3H" gives sign -1, rest "3", unit 3600 and offset -10800, so now
    // 1000000 becomes "989200.000000". A key without a count, such as "NOW_PLUS_H", fails the size
    // test.
    long long offset = 0;
    if (key != "NOW") {
        int sign = 0;
        std::string rest;
        if (key.starts_with("NOW_MINUS_")) {
            sign = -1;
            rest = key.substr(10);
        } else if (key.starts_with("NOW_PLUS_")) {
            sign = 1;
            rest = key.substr(9);
        }
        if (sign == 0 || rest.size() < 2 || (rest.back() != 'H' && rest.back() != 'D')) {
            return false;
        }
        const long long unit = rest.back() == 'H' ? 3600 : 86400;
        rest.pop_back();
        if (rest.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        offset = sign * std::stoll(rest) * unit;
    }
    value = std::to_string(now + offset) + ".000000";
    return true;
}

// Copies `text` into `out` and replaces each @KEY@ whose key uses only capitals, digits and
// underscores. Any other text between two '@' is copied unchanged. An unknown key of the right
// form fails with a message in `error`.
bool FillTemplate(const std::string& text, const TDemoValues& values, std::string& out, std::string& error)
{
    out.clear();
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t open = text.find('@', position);
        // An '@' without a partner ends the scan, and the rest of the text is copied as it stands.
        const std::size_t close = open == std::string::npos ? open : text.find('@', open + 1);
        if (close == std::string::npos) {
            out.append(text, position);
            break;
        }
        const std::string key = text.substr(open + 1, close - open - 1);
        // For "a@b@NOW@" the key "b" is rejected, so "a@" is copied and the scan restarts at the
        // second '@', which then opens @NOW@.
        if (key.empty() || key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos) {
            out.append(text, position, open + 1 - position);
            position = open + 1;
            continue;
        }
        std::string value;
        if (key == "PLATFORM") {
            value = values.platform;
        } else if (key == "MAJOR") {
            value = values.major;
        } else if (key == "MINOR") {
            value = values.minor;
        } else if (key == "RELEASE") {
            value = values.release;
        } else if (!TimeValue(key, values.now, value)) {
            error = "unknown placeholder @" + key + "@ in the demo project";
            return false;
        }
        out.append(text, position, open - position).append(value);
        position = close + 1;
    }
    return true;
}

bool Listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval wait{0, 500000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    const sockaddr_in address = Loopback(port);
    const bool listening = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return listening;
}

// Tests whether the child has exited. WNOWAIT leaves it a zombie, so its PID stays valid and
// cannot be reused. ECHILD, where there is no such child to wait for, also counts as exited.
bool ExitedWithoutReaping(pid_t pid)
{
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return errno == ECHILD;
    }
    return info.si_pid == pid;
}

// Returns the last `lines` lines of a file, or an empty string when the file is missing or empty.
std::string TailOf(const std::string& path, std::size_t lines)
{
    const auto text = ReadWholeFile(path);
    if (!text || text->empty()) {
        return {};
    }
    std::size_t start = text->size();
    // Walks back until it has passed lines+1 newlines. With "a\nb\nc\n" and 2 lines it stops at
    // the newline after "a" and returns "b\nc\n". Without a trailing newline one more line comes
    // back.
    for (std::size_t found = 0; start > 0 && found <= lines;) {
        --start;
        if ((*text)[start] == '\n') {
            ++found;
        }
    }
    return text->substr(start == 0 ? 0 : start + 1);
}

} // namespace

// Runs a program found through PATH, with stdin on /dev/null and stdout and stderr gathered
// together into `output`. Returns its exit code, or -1 when it cannot start, is killed by a signal
// or outlasts `limit`; in the last case it is killed and a note is appended.
int RunCommand(const std::vector<std::string>& arguments, std::chrono::milliseconds limit, std::string& output)
{
    output.clear();
    if (arguments.empty()) {
        return -1;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        output = std::strerror(errno);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both output streams go into one pipe, so their lines arrive interleaved as written.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // The child starts with no blocked signals, whatever mask the calling thread has.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int code = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe[1]);
    if (code != 0) {
        ::close(pipe[0]);
        output = arguments[0] + ": " + std::strerror(code);
        return -1;
    }
    const auto deadline = TClock::now() + limit;
    bool timedOut = false;
    for (;;) {
        pollfd fd{pipe[0], POLLIN, 0};
        // Waits only for the time left to the deadline. A poll that times out or fails counts as a
        // time-out.
        const int ready = ::poll(&fd, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            timedOut = true;
            break;
        }
        char chunk[4096];
        const ssize_t received = ::read(pipe[0], chunk, sizeof chunk);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received <= 0) {
            break;
        }
        output.append(chunk, static_cast<std::size_t>(received));
    }
    ::close(pipe[0]);
    int status = 0;
    // The output has reached end of file, but the child may still be exiting, so it is polled up
    // to the same deadline.
    while (!timedOut && ::waitpid(pid, &status, WNOHANG) == 0) {
        if (TClock::now() >= deadline) {
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    if (timedOut) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        output += "\n(stopped after " + std::to_string(limit.count()) + " ms)";
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sends one GUI RPC request framed as the client expects and reads until the 0x03 terminator.
// Returns the reply without the terminator, or nothing when connecting, sending or reading fails,
// or when the limit passes before the terminator arrives.
std::optional<std::string> RawRpcRequest(int port, const std::string& body, std::chrono::milliseconds limit)
{
    const auto deadline = TClock::now() + limit;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    // Linux also applies the send time-out to connect().
    const auto total = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
    timeval wait{static_cast<time_t>(total / 1000000), static_cast<suseconds_t>(total % 1000000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const sockaddr_in address = Loopback(port);
    // For example, a body of "<exchange_versions/>" goes out wrapped in the request element and
    // followed by the 0x03 byte.
    const std::string request = "<boinc_gui_rpc_request>\n" + body + "\n</boinc_gui_rpc_request>\n\x03";
    std::string reply;
    bool complete = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        while (!complete && TClock::now() < deadline) {
            char chunk[65536];
            const ssize_t received = ::recv(fd, chunk, sizeof chunk, 0);
            if (received <= 0) {
                break;
            }
            reply.append(chunk, static_cast<std::size_t>(received));
            // Each recv is bounded by the receive time-out, and the loop checks the overall
            // deadline between chunks.
            complete = reply.find('\x03') != std::string::npos;
        }
    }
    ::close(fd);
    if (!complete) {
        return std::nullopt;
    }
    reply.resize(reply.find('\x03'));
    return reply;
}

// --- TBoincPeer -------------------------------------------------------------------------------

TBoincPeer::TBoincPeer(TBoincPeerOptions options) : m_options(std::move(options))
{}

// Stopping in the destructor ends the client and removes a data folder the peer owns.
TBoincPeer::~TBoincPeer()
{
    Stop();
}

// Searches PATH, or a default list when PATH is unset or empty, for an executable named boinc.
// Returns an empty string when there is none.
std::string TBoincPeer::ClientPath()
{
    const char* path = std::getenv("PATH");
    std::string directories = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= directories.size()) {
        std::size_t end = directories.find(':', start);
        if (end == std::string::npos) {
            end = directories.size();
        }
        const std::string candidate = directories.substr(start, end - start) + "/boinc";
        // Empty PATH entries, as in "a::b", are skipped instead of being read as the current
        // folder.
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

// Starts the client and waits until it answers. On any failure it leaves no client, no port lock
// and no owned folder behind, and puts the reason in `error`. It fails at once while a client from
// an earlier Start is still tracked.
bool TBoincPeer::Start(std::string& error)
{
    if (m_pid > 0) {
        error = "the client runs already";
        return false;
    }
    if (ClientPath().empty()) {
        error = "the BOINC client (boinc) is not installed; ./test installs the Debian package boinc-client";
        return false;
    }
    if (m_options.dataDir.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/hivemeter-peer-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            error = "cannot make a data folder: " + std::string(std::strerror(errno));
            return false;
        }
        m_dataDir = pattern;
        // A folder the peer made is deleted by Stop unless keepDataDir asks to keep it. A folder
        // that was given is never deleted.
        m_ownDataDir = !m_options.keepDataDir;
    } else {
        std::error_code code;
        std::filesystem::create_directories(m_options.dataDir, code);
        m_dataDir = std::filesystem::absolute(m_options.dataDir, code).string();
        m_ownDataDir = false;
    }
    bool started = false;
    if (m_options.port == 0) {
        // The reserved port stays locked through m_portLock until Stop closes it.
        m_port = ReserveLoopbackPort(m_portLock);
        if (m_port == 0) {
            error = "found no free port on 127.0.0.1";
        }
    } else {
        m_port = m_options.port;
        // The client would retry its bind for 30 s and then give up; say so at once instead.
        if (Listening(m_port)) {
            error = "port " + std::to_string(m_port) + " on 127.0.0.1 is in use";
            m_port = 0;
        }
    }
    // Each step runs only when the previous one succeeded. The demo files must be written before
    // Launch, since the client reads client_state.xml when it starts.
    if (m_port != 0 && WriteConfiguration(error) && (!m_options.demo || InstallDemo(error)) && Launch(error)) {
        started = WaitUntilAnswering(error);
    }
    if (!started) {
        Stop();
    }
    return started;
}

// Writes the files the client reads at start-up into the data folder and reports a single error
// when any of them cannot be written.
bool TBoincPeer::WriteConfiguration(std::string& error)
{
    const std::string& dir = m_dataDir;
    // The password file is written with mode 0600, so only its owner can read it.
    if (!WriteFileAtomic(dir + "/gui_rpc_auth.cfg", m_options.password, 0600) ||
        !WriteFileAtomic(dir + "/cc_config.xml", CcConfig(m_options.ncpus)) ||
        !WriteFileAtomic(dir + "/nvc_config.xml", kNvcConfig) ||
        (!std::filesystem::exists(dir + "/global_prefs_override.xml") &&
         !WriteFileAtomic(dir + "/global_prefs_override.xml", kPrefsOverride))) {
        error = "cannot write the client's configuration into " + dir;
        return false;
    }
    return true;
}

// Copies the demo project into a fresh data folder. client_state.xml and app_info.xml are filled
// from templates with this client's version and platform and with the current time.
bool TBoincPeer::InstallDemo(std::string& error)
{
    const std::string setup = m_options.demoSetup.empty() ? std::string(HM_DEMO_SETUP_DIR) : m_options.demoSetup;
    const std::string& dir = m_dataDir;
    // An existing state file would otherwise be overwritten by the demo one.
    if (std::filesystem::exists(dir + "/client_state.xml")) {
        error = dir + " has a client_state.xml already; the demo project needs a fresh folder";
        return false;
    }
    // The client compares its version with the one in client_state.xml and, on a difference,
    // takes itself for upgraded and asks the project for its scheduler list again.
    std::string version;
    if (RunCommand({ClientPath(), "--version"}, 10s, version) != 0) {
        error = "boinc --version failed: " + version;
        return false;
    }
    TDemoValues values;
    std::string number;
    {
        // For example, "1.2.3 some-platform\n" gives the number "1.2.3" and the platform
        // "some-platform", then major "1", minor "2" and release "3". Output with fewer than two
        // dots in the number, or no platform, is rejected.
        const std::size_t blank = version.find(' ');
        number = version.substr(0, blank);
        if (blank != std::string::npos) {
            values.platform = version.substr(blank + 1, version.find_first_of(" \n", blank + 1) - blank - 1);
        }
        const std::size_t dot1 = number.find('.');
        const std::size_t dot2 = dot1 == std::string::npos ? dot1 : number.find('.', dot1 + 1);
        if (values.platform.empty() || dot2 == std::string::npos) {
            error = "cannot read the client's version and platform from: " + version;
            return false;
        }
        values.major = number.substr(0, dot1);
        values.minor = number.substr(dot1 + 1, dot2 - dot1 - 1);
        values.release = number.substr(dot2 + 1);
    }
    // The wall clock at install time is what @NOW@ and the offsets in the templates are measured
    // from.
    values.now = static_cast<long long>(std::time(nullptr));

    const std::string project = dir + "/projects/127.0.0.1_1_demo";
    struct TFile
    {
        const char* name;
        std::string target;
        bool fill;
        mode_t mode;
    };
    // Account and state files go into the data folder, and the application files into the project
    // folder. Only the script is made executable.
    const TFile files[] = {
        {"account_127.0.0.1_1_demo.xml", dir + "/account_127.0.0.1_1_demo.xml", false, 0644},
        {"client_state.xml", dir + "/client_state.xml", true, 0644},
        {"app_info.xml", project + "/app_info.xml", true, 0644},
        {"demo_app.sh", project + "/demo_app.sh", false, 0755},
        {"demo_input", project + "/demo_input", false, 0644},
    };
    for (const TFile& file : files) {
        const auto text = ReadWholeFile(setup + "/" + file.name);
        if (!text) {
            error = "missing demo project file " + setup + "/" + file.name;
            return false;
        }
        std::string bytes = *text;
        // Files marked for filling go through FillTemplate; the others are written byte for byte.
        if (file.fill && !FillTemplate(*text, values, bytes, error)) {
            return false;
        }
        if (!WriteFileAtomic(file.target, bytes, file.mode)) {
            error = "cannot write " + file.target;
            return false;
        }
    }
    return true;
}

// Forks and executes the client in its own process group, with stdin on /dev/null and stdout and
// stderr in log files in the data folder. m_pid is set only when the fork succeeds; an exec
// failure shows up later as an early exit with code 127.
bool TBoincPeer::Launch(std::string& error)
{
    const std::string program = ClientPath();
    std::vector<std::string> arguments = {program,
                                          "--dir",
                                          m_dataDir,
                                          "--gui_rpc_port",
                                          std::to_string(m_port),
                                          "--no_gpus",
                                          "--no_info_fetch",
                                          "--skip_cpu_benchmarks"};
    arguments.insert(arguments.end(), m_options.extraArguments.begin(), m_options.extraArguments.end());
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // The proxy variables are left out of the client's environment. The filtered list is built
    // before fork, because the child may not allocate.
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool proxy = false;
        for (const char* variable : kProxyVariables) {
            proxy = proxy || name == variable;
        }
        if (!proxy) {
            envp.push_back(*entry);
        }
    }
    envp.push_back(nullptr);
    const std::string out = m_dataDir + "/client_stdout.log";
    const std::string err = m_dataDir + "/client_stderr.log";
    // The starter's PID is read before fork, so the child can tell whether its parent has already
    // gone.
    const pid_t parent = ::getpid();
    const bool endWithStarter = m_options.endWithStarter;

    // Only async-signal-safe calls between fork and exec: the test process has threads.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        // With endWithStarter the client gets SIGTERM when the starter dies. If the parent already
        // died before prctl took effect, getppid differs and the child exits with 126.
        if (endWithStarter && (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent)) {
            ::_exit(126);
        }
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Any failure to redirect the streams or to enter the data folder exits with 126, before
        // the client runs.
        if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 ||
            ::chdir(m_dataDir.c_str()) != 0) {
            ::_exit(126);
        }
        // The mask inherited from the forking thread is cleared, so the client can receive
        // SIGTERM.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid < 0) {
        error = "cannot start the client: " + std::string(std::strerror(errno));
        return false;
    }
    ::setpgid(pid, pid);
    m_pid = pid;
    return true;
}

// Polls exchange_versions every 50 ms until a reply holds a server version, up to startTimeout. A
// client that exits is reaped and reported with the tail of its logs.
bool TBoincPeer::WaitUntilAnswering(std::string& error)
{
    const auto deadline = TClock::now() + m_options.startTimeout;
    for (;;) {
        // The exit check comes first, so a client that dies at start fails at once instead of
        // after the whole time-out.
        if (ExitedWithoutReaping(m_pid)) {
            Reap(1s);
            error = "the client ended at once; its last words:\n" + LogTail();
            return false;
        }
        // Each try is limited to 2 s, so a slow try can push the total a little past startTimeout.
        const auto reply = RawRpcRequest(m_port, "<exchange_versions/>", 2s);
        if (reply && reply->find("<server_version>") != std::string::npos) {
            return true;
        }
        if (TClock::now() >= deadline) {
            error = "the client did not answer on port " + std::to_string(m_port) + " within " +
                    std::to_string(m_options.startTimeout.count()) + " ms; its last words:\n" + LogTail();
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
}

// True while a launched client has not exited. It does not reap, so Reap and Stop still find the
// PID.
bool TBoincPeer::Running()
{
    return m_pid > 0 && !ExitedWithoutReaping(m_pid);
}

// Waits up to `limit` for the client to exit, then kills what is left of its group and collects
// its status. Returns true when no client is tracked, and false when it is still running at the
// deadline.
bool TBoincPeer::Reap(std::chrono::milliseconds limit)
{
    const auto deadline = TClock::now() + limit;
    while (m_pid > 0) {
        if (ExitedWithoutReaping(m_pid)) {
            // The exited client still holds its PID, so its process group cannot have been
            // reused: end what is left of its tasks, then reap it.
            ::kill(-m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
            return true;
        }
        if (TClock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Ends the client, releases the port lock and deletes an owned data folder. Returns false only
// when the client is still running after SIGKILL and five more seconds.
bool TBoincPeer::Stop()
{
    bool gone = true;
    if (m_pid > 0) {
        // SIGTERM makes the client ask its tasks to quit and save its state.
        ::kill(m_pid, SIGTERM);
        // After stopTimeout both the group and the client itself are killed, in case the client
        // has left its group.
        if (!Reap(m_options.stopTimeout)) {
            ::kill(-m_pid, SIGKILL);
            ::kill(m_pid, SIGKILL);
            gone = Reap(5s);
        }
    }
    if (m_portLock >= 0) {
        ::close(m_portLock);
        m_portLock = -1;
    }
    // The folder is deleted only once the client is gone, so a process still running does not lose
    // its files.
    if (gone && m_ownDataDir && !m_dataDir.empty()) {
        std::error_code code;
        std::filesystem::remove_all(m_dataDir, code);
        m_ownDataDir = false;
    }
    return gone;
}

// Tail of the standard output log, followed by that of the error log.
std::string TBoincPeer::LogTail(std::size_t lines) const
{
    return TailOf(m_dataDir + "/client_stdout.log", lines) + TailOf(m_dataDir + "/client_stderr.log", lines);
}

// Returns one demo peer shared by every caller, started by the first call; C++ runs that
// initialization once, even with several threads. Each call reports the failure message of that
// single start, empty when it succeeded.
TBoincPeer& SharedDemoPeer(std::string* error)
{
    static TBoincPeer peer([] {
        TBoincPeerOptions options;
        options.demo = true;
        options.password = "demo-pw";
        return options;
    }());
    static std::string failure;
    static const bool started = peer.Start(failure);
    (void)started;
    if (error != nullptr) {
        *error = failure;
    }
    return peer;
}

} // namespace hm::test
