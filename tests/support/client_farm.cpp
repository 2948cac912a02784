/*
 * Plays many GUI RPC clients at once on loopback for tests: each client has its own listening
 * port, and one thread serves all of them from a single epoll loop. Start opens the listeners and
 * launches Run, which accepts connections and reads requests ended by a '\x03' byte. Answer builds
 * each reply from fixed bodies, generated states or messages, and WriteTo sends it. Each TClient
 * holds per-client knobs and counters that test threads set and read through atomics or its mutex
 * while the loop thread uses them. Slow clients' replies wait in m_due until their time, and Stop
 * wakes the loop through an eventfd, joins it and closes every descriptor.
 */
#include "support/client_farm.h"

#include "core/foundation/digest.h"
#include "support/fake_rpc_server.h"
#include "support/state_generator.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hm::test {

namespace {

using TClock = std::chrono::steady_clock;

// Epoll tags: a listener carries bit 63 plus its client index, the wake descriptor bit 62, and a
// connection its bare descriptor, which as a non-negative int stays far below both bits.
constexpr std::uint64_t kListenerTag = 1ull << 63;
constexpr std::uint64_t kWakeTag = 1ull << 62;
// At most this many generated replies are kept before one is dropped.
constexpr std::size_t kCachedStates = 16;
constexpr double kMessageTimeBase = 1797000000.0;

// Indexed by TFarmRequest, so each name sits at its enumerator's position; the empty last entry is
// never matched by FarmRequestOf.
constexpr std::array<std::string_view, static_cast<std::size_t>(TFarmRequest::Count_)> kRequestNames = {
    "auth1",
    "auth2",
    "get_state",
    "get_results",
    "get_cc_status",
    "get_file_transfers",
    "get_disk_usage",
    "acct_mgr_info",
    "get_proxy_settings",
    "get_messages",
    "get_run_mode",
    "get_network_mode",
    "get_activity_state",
    "",
};

// The name of the request's first element ("get_state" of "<get_state/>").
std::string_view RequestName(std::string_view request)
{
    // Starts after the wrapper's opening tag when there is one, otherwise at the start, and takes
    // the next tag: for a wrapper followed by <get_state/> the result is get_state.
    std::size_t at = request.find("<boinc_gui_rpc_request>");
    at = request.find('<', at == std::string_view::npos ? 0 : at + 1);
    if (at == std::string_view::npos) {
        return {};
    }
    // The name ends at '/', '>', a blank or a line break; without any of them it runs to the end
    // of the text.
    const std::size_t end = request.find_first_of("/> \r\n\t", at + 1);
    return request.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
}

// Text between the first <name> and the next closing tag: <seqno>12</seqno> gives 12. An absent
// tag, or one never closed, gives an empty view.
std::string_view ElementText(std::string_view text, std::string_view name)
{
    const std::string open = "<" + std::string(name) + ">";
    const std::size_t begin = text.find(open);
    if (begin == std::string_view::npos) {
        return {};
    }
    const std::size_t from = begin + open.size();
    const std::size_t end = text.find("</", from);
    return text.substr(from, end == std::string_view::npos ? 0 : end - from);
}

// Transfer i belongs to project i modulo the project count, with at least one project: with 3
// projects and 5 transfers they go to projects 0, 1, 2, 0, 1.
std::string TransfersBody(const TFarmOptions& options, int transfers)
{
    std::string body = "<file_transfers>\n";
    for (int i = 0; i < transfers; ++i) {
        const int project = i % std::max(1, options.projects);
        body += "<file_transfer>\n    <project_url>" + GeneratedProjectUrl(project) + "</project_url>\n";
        body += "    <project_name>Generated project " + std::to_string(project) + "</project_name>\n";
        body += "    <name>farm_file_" + std::to_string(i) + "</name>\n";
        body += "    <nbytes>1000000.000000</nbytes>\n    <max_nbytes>0.000000</max_nbytes>\n    <status>0</status>\n";
        body += "    <persistent_file_xfer>\n        <num_retries>1</num_retries>\n"
                "        <first_request_time>1797119000.000000</first_request_time>\n"
                "        <next_request_time>1797121000.000000</next_request_time>\n"
                "        <time_so_far>12.000000</time_so_far>\n"
                "        <last_bytes_xferred>5000.000000</last_bytes_xferred>\n"
                "        <is_upload>0</is_upload>\n    </persistent_file_xfer>\n";
        body += "</file_transfer>\n";
    }
    return body + "</file_transfers>\n";
}

// Project p reports 1000000 × (p + 1) bytes, so the first uses 1000000 and the third 3000000; the
// totals after the list are fixed.
std::string DiskUsageBody(const TFarmOptions& options)
{
    std::string body = "<disk_usage_summary>\n";
    for (int p = 0; p < std::max(1, options.projects); ++p) {
        body += "<project>\n  <master_url>" + GeneratedProjectUrl(p) + "</master_url>\n  <disk_usage>" +
                std::to_string(1000000 * (p + 1)) + ".000000</disk_usage>\n</project>\n";
    }
    return body + "<d_total>1000000000000.000000</d_total>\n<d_free>500000000000.000000</d_free>\n"
                  "<d_boinc>2000000.000000</d_boinc>\n<d_allowed>100000000000.000000</d_allowed>\n"
                  "</disk_usage_summary>\n";
}

constexpr std::string_view kCcStatus =
    "<cc_status>\n   <network_status>2</network_status>\n"
    "   <ams_password_error>0</ams_password_error>\n"
    "   <task_suspend_reason>0</task_suspend_reason>\n"
    "   <task_mode>2</task_mode>\n   <task_mode_perm>2</task_mode_perm>\n"
    "   <task_mode_delay>0.000000</task_mode_delay>\n"
    "   <network_suspend_reason>0</network_suspend_reason>\n"
    "   <network_mode>2</network_mode>\n   <network_mode_perm>2</network_mode_perm>\n"
    "   <network_mode_delay>0.000000</network_mode_delay>\n"
    "   <disallow_attach>0</disallow_attach>\n   <simple_gui_only>0</simple_gui_only>\n"
    "   <max_event_log_lines>2000</max_event_log_lines>\n</cc_status>\n";

constexpr std::string_view kProxy = "<proxy_info>\n    <socks_server_name></socks_server_name>\n"
                                    "    <socks_server_port>80</socks_server_port>\n"
                                    "    <http_server_name>proxy.farm.example</http_server_name>\n"
                                    "    <http_server_port>3128</http_server_port>\n"
                                    "    <socks5_user_name></socks5_user_name>\n"
                                    "    <socks5_user_passwd></socks5_user_passwd>\n"
                                    "    <http_user_name></http_user_name>\n    <http_user_passwd></http_user_passwd>\n"
                                    "    <no_proxy></no_proxy>\n</proxy_info>\n";

// Replaces the content of the first <name> element with value, and leaves the text unchanged when
// the element or a closing tag after it is missing.
void ReplaceElement(std::string& text, std::string_view name, int value)
{
    const std::string open = "<" + std::string(name) + ">";
    const std::size_t begin = text.find(open);
    const std::size_t end = text.find("</", begin);
    if (begin != std::string::npos && end != std::string::npos) {
        text.replace(begin + open.size(), end - begin - open.size(), std::to_string(value));
    }
}

} // namespace

// Per-client knobs and counters shared between the loop thread and test threads; the atomic fields
// need no lock.
struct TClientFarm::TClient
{
    std::atomic<TFarmBehaviour> behaviour{TFarmBehaviour::Normal};
    std::atomic<int> states{0};
    std::atomic<int> addedTasks{0};
    // One counter per request kind, counted before the behaviour decides whether to answer at all.
    std::array<std::atomic<int>, static_cast<std::size_t>(TFarmRequest::Count_)> counts{};
    std::atomic<int> connections{0};
    // One-shot: the next request closes its connection and clears the flag.
    std::atomic<bool> hangUp{false};
    // -1 keeps the fixed reply built from the options; zero or more builds a body with that many
    // transfers for each request.
    std::atomic<int> transfers{-1}; // the options' count
    std::atomic<bool> networkSuspended{false};
    std::atomic<int> downloading{0};
    std::atomic<int> activeServed{0};
    std::mutex mutex; // guards what follows
    // The after value of every get_messages request, in arrival order.
    std::vector<int> messageRequests;
    // Bumped by RestartMessages; it goes into each message's text and time.
    int messageRun = 0;
    int messageCount = 0;
};

// One accepted socket, owned by m_connections under its descriptor.
struct TClientFarm::TConnection
{
    int fd = -1;
    int client = 0;
    // Counts auth1 requests on this connection, so each nonce differs from the one before.
    std::uint64_t serial = 0;
    // Bytes received but not yet ended by '\x03'; a partial request waits here for the next read.
    std::string in;
    // Replies waiting to go out in order; offset is how much of the front one is already sent.
    std::deque<std::shared_ptr<const std::string>> out;
    std::size_t offset = 0;
    // Whether EPOLLOUT is registered, so WriteTo calls epoll_ctl only when this changes.
    bool writeWatched = false;
    std::string nonce;
    bool authorized = false;
    // Set by Answer for a hang-up; ReadFrom then closes without sending what is queued.
    bool closing = false;
};

std::string_view FarmRequestName(TFarmRequest request)
{
    return kRequestNames[static_cast<std::size_t>(request)];
}

TFarmRequest FarmRequestOf(std::string_view name)
{
    // The last, empty, entry is left out, so an empty or unknown name yields Other instead of
    // matching it.
    for (std::size_t i = 0; i + 1 < kRequestNames.size(); ++i) {
        if (kRequestNames[i] == name) {
            return static_cast<TFarmRequest>(i);
        }
    }
    return TFarmRequest::Other;
}

// Every client takes a listener plus its connections, so the soft descriptor limit is raised to
// the hard one; on failure the old limit stays.
void RaiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

TClientFarm::TClientFarm(TFarmOptions options) : m_options(std::move(options))
{
    // Replies that never change are built once here; Answer copies them for each request.
    auto fixed = [&](TFarmRequest request, std::string_view body) {
        m_fixedReplies[static_cast<int>(request)] = FakeReply(body);
    };
    fixed(TFarmRequest::GetCcStatus, kCcStatus);
    fixed(TFarmRequest::GetFileTransfers, TransfersBody(m_options, m_options.transfers));
    fixed(TFarmRequest::GetDiskUsage, DiskUsageBody(m_options));
    fixed(TFarmRequest::AcctMgrInfo,
          "<acct_mgr_info>\n   <acct_mgr_url></acct_mgr_url>\n   <acct_mgr_name></acct_mgr_name>\n"
          "</acct_mgr_info>\n");
    fixed(TFarmRequest::GetProxySettings, kProxy);
    fixed(TFarmRequest::GetRunMode, "<run_mode>\n<always/>\n</run_mode>\n");
    fixed(TFarmRequest::GetNetworkMode, "<network_mode>\n<auto/>\n</network_mode>\n");
    fixed(TFarmRequest::GetActivityState, "<activity_state>\n<task_suspend_reason>4</task_suspend_reason>\n"
                                          "<network_suspend_reason>0</network_suspend_reason>\n</activity_state>\n");
    fixed(TFarmRequest::Other, "<error>unrecognized op</error>\n");
    // One client per option, each starting with the options' behaviour and message count.
    for (int i = 0; i < m_options.clients; ++i) {
        auto client = std::make_unique<TClient>();
        client->behaviour.store(m_options.behaviour);
        client->messageCount = m_options.messages;
        m_clients.push_back(std::move(client));
    }
}

TClientFarm::~TClientFarm()
{
    Stop();
}

bool TClientFarm::Start(std::string& error)
{
    RaiseOpenFileLimit();
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epoll < 0 || m_wake < 0) {
        error = std::string("epoll: ") + std::strerror(errno);
        return false;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    // The eventfd exists only so that Stop can interrupt epoll_wait.
    event.data.u64 = kWakeTag;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
    for (int i = 0; i < m_options.clients; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Port zero in the address lets the kernel choose; getsockname reads the chosen port back,
        // and m_ports keeps it at the client's index.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Any failure closes this socket, stops what was already opened and reports which client
        // failed.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            error = "client " + std::to_string(i) + ": " + std::strerror(errno);
            if (fd >= 0) {
                ::close(fd);
            }
            Stop();
            return false;
        }
        m_listeners.push_back(fd);
        m_ports.push_back(ntohs(address.sin_port));
        event.events = EPOLLIN;
        event.data.u64 = kListenerTag | static_cast<std::uint64_t>(i);
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
    }
    // The loop starts only after every listener is registered.
    m_thread = std::thread([this] { Run(); });
    return true;
}

void TClientFarm::Stop()
{
    // The flag is set before the wake write, so the woken loop sees it and ends; the join comes
    // before closing descriptors the loop still uses.
    m_stopping.store(true);
    if (m_wake >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    for (auto& [fd, connection] : m_connections) {
        ::close(fd);
    }
    m_connections.clear();
    for (int fd : m_listeners) {
        ::close(fd);
    }
    m_listeners.clear();
    // Descriptors are reset to -1 and the lists cleared, so a second call, as from the destructor,
    // writes and closes nothing again.
    for (int* fd : {&m_epoll, &m_wake}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

// Each setter and reader below indexes with at(), which throws std::out_of_range for a client
// index outside the farm.
void TClientFarm::SetBehaviour(int client, TFarmBehaviour behaviour)
{
    m_clients.at(static_cast<std::size_t>(client))->behaviour.store(behaviour);
}

void TClientFarm::HangUp(int client)
{
    m_clients.at(static_cast<std::size_t>(client))->hangUp.store(true);
}

void TClientFarm::RestartMessages(int client)
{
    TClient& c = *m_clients.at(static_cast<std::size_t>(client));
    std::lock_guard lock(c.mutex);
    ++c.messageRun;
    // A new run restarts the sequence at half the options' messages but at least two: 10 messages
    // give 5, 3 give 2; sequence numbers repeat, while the run number keeps texts and times apart.
    c.messageCount = std::max(2, m_options.messages / 2);
}

void TClientFarm::LogMessage(int client)
{
    TClient& c = *m_clients.at(static_cast<std::size_t>(client));
    std::lock_guard lock(c.mutex);
    // Adds one message to what the next get_messages returns.
    ++c.messageCount;
}

int TClientFarm::ActiveTasksServed(int client) const
{
    return m_clients.at(static_cast<std::size_t>(client))->activeServed.load();
}

void TClientFarm::SetTransfers(int client, int count)
{
    m_clients.at(static_cast<std::size_t>(client))->transfers.store(count);
}

void TClientFarm::SetDownloading(int client, int tasks)
{
    m_clients.at(static_cast<std::size_t>(client))->downloading.store(tasks);
}

void TClientFarm::SuspendNetwork(int client, bool suspended)
{
    m_clients.at(static_cast<std::size_t>(client))->networkSuspended.store(suspended);
}

int TClientFarm::StatesServed(int client) const
{
    return m_clients.at(static_cast<std::size_t>(client))->states.load();
}

int TClientFarm::RequestCount(int client, TFarmRequest request) const
{
    return m_clients.at(static_cast<std::size_t>(client))->counts[static_cast<std::size_t>(request)].load();
}

std::vector<int> TClientFarm::MessageRequests(int client) const
{
    TClient& c = *m_clients.at(static_cast<std::size_t>(client));
    std::lock_guard lock(c.mutex);
    return c.messageRequests;
}

int TClientFarm::Connections(int client) const
{
    return m_clients.at(static_cast<std::size_t>(client))->connections.load();
}

void TClientFarm::AddTasks(int client, int count)
{
    m_clients.at(static_cast<std::size_t>(client))->addedTasks.fetch_add(count);
}

// Replies with the same kind, tick, task count and downloading count are shared from the cache
// instead of being generated again.
std::shared_ptr<const std::string> TClientFarm::StateReply(int tick, int tasks, TFarmReply kind, int downloading)
{
    const bool tasksOnly = kind != TFarmReply::State;
    std::lock_guard lock(m_cacheMutex);
    const auto key = std::make_tuple(static_cast<int>(kind), tick, tasks, downloading);
    if (const auto it = m_stateCache.find(key); it != m_stateCache.end()) {
        return it->second;
    }
    const TStateSpec spec{.projects = m_options.projects,
                          .results = tasks,
                          .tick = tick,
                          .onlyRunningMove = m_options.onlyRunningMove,
                          .downloading = downloading,
                          .activeOnly = kind == TFarmReply::ActiveTasks,
                          .hostName = "farm-host"};
    // Only State asks for a full state; both task kinds use the results reply, with activeOnly set
    // for ActiveTasks.
    std::string reply = tasksOnly ? GenerateResultsReply(spec) : GenerateStateReply(spec);
    // Version elements are rewritten only when the options ask for something other than 7.20.5,
    // and only in a full state.
    if (!tasksOnly && (m_options.major != 7 || m_options.minor != 20 || m_options.release != 5)) {
        ReplaceElement(reply, "core_client_major_version", m_options.major);
        ReplaceElement(reply, "core_client_minor_version", m_options.minor);
        ReplaceElement(reply, "core_client_release", m_options.release);
    }
    // The '\x03' byte ends the reply, the same byte ReadFrom splits requests on.
    reply.push_back('\x03');
    auto shared = std::make_shared<const std::string>(std::move(reply));
    // Once the cache holds kCachedStates entries, the one at begin() is dropped before the new one
    // is added.
    if (m_stateCache.size() >= kCachedStates) {
        m_stateCache.erase(m_stateCache.begin());
    }
    m_stateCache.emplace(key, shared);
    return shared;
}

std::string TClientFarm::MessagesReply(TClient& client, int after)
{
    std::lock_guard lock(client.mutex);
    client.messageRequests.push_back(after);
    std::string body = "<msgs>\n";
    // Sends every message after after, up to messageCount: after 0 with 5 messages gives 1 to 5,
    // after 3 gives 4 and 5, after 5 gives none.
    for (int seqno = std::max(1, after + 1); seqno <= client.messageCount; ++seqno) {
        // Time is base plus run × 100000 plus seqno, so run 1, seqno 2 lies 100002 seconds past
        // the base.
        const long long time = static_cast<long long>(kMessageTimeBase) + client.messageRun * 100000 + seqno;
        body += "<msg>\n <project></project>\n <pri>1</pri>\n <seqno>" + std::to_string(seqno) +
                "</seqno>\n <body><![CDATA[\nFarm message " + std::to_string(seqno) + " of run " +
                std::to_string(client.messageRun) + "\n]]></body>\n <time>" + std::to_string(time) +
                "</time>\n</msg>\n";
    }
    return FakeReply(body + "</msgs>\n");
}

void TClientFarm::Run()
{
    std::array<epoll_event, 256> events{};
    while (!m_stopping.load()) {
        // With nothing held, epoll_wait blocks until an event; otherwise it waits at most until
        // the first held entry's time, rounded up to whole milliseconds and never below zero.
        int timeout = -1;
        if (!m_due.empty()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_due.begin()->first - TClock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(0, wait.count()));
        }
        const int count = ::epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), timeout);
        for (int i = 0; i < count; ++i) {
            const std::uint64_t tag = events[i].data.u64;
            if (tag == kWakeTag) {
                continue;
            }
            if ((tag & kListenerTag) != 0) {
                // The tag's low bits give the client index.
                Accept(static_cast<int>(tag & ~kListenerTag));
                continue;
            }
            const int fd = static_cast<int>(tag);
            const auto it = m_connections.find(fd);
            if (it == m_connections.end()) {
                continue;
            }
            if ((events[i].events & EPOLLOUT) != 0) {
                WriteTo(*it->second);
            }
            // WriteTo may have closed the connection, so it is looked up again before reading.
            if ((events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0 && m_connections.count(fd) != 0) {
                ReadFrom(fd);
            }
        }
        // Replies that slow clients held back and that may leave now.
        const auto now = TClock::now();
        while (!m_due.empty() && m_due.begin()->first <= now) {
            const int fd = m_due.begin()->second;
            // Erased before WriteTo, so WriteTo's scan of m_due no longer finds this entry.
            m_due.erase(m_due.begin());
            if (const auto it = m_connections.find(fd); it != m_connections.end()) {
                WriteTo(*it->second);
            }
        }
    }
}

void TClientFarm::Accept(int client)
{
    // Accepts until accept4 fails, which on the nonblocking listener happens once no connection
    // waits.
    for (;;) {
        const int fd =
            ::accept4(m_listeners[static_cast<std::size_t>(client)], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        m_clients[static_cast<std::size_t>(client)]->connections.fetch_add(1);
        auto connection = std::make_unique<TConnection>();
        connection->fd = fd;
        connection->client = client;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = static_cast<std::uint64_t>(fd);
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
        // m_connections owns the connection; its descriptor is also its epoll tag.
        m_connections[fd] = std::move(connection);
    }
}

void TClientFarm::Close(int fd)
{
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    m_connections.erase(fd);
    // Held entries for this descriptor go too, so a later connection given the same number is not
    // held back by them.
    for (auto it = m_due.begin(); it != m_due.end();) {
        it = it->second == fd ? m_due.erase(it) : std::next(it);
    }
}

void TClientFarm::ReadFrom(int fd)
{
    TConnection& connection = *m_connections.at(fd);
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero bytes means the peer closed; any error other than would-block or interrupt closes
        // as well.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            Close(fd);
            return;
        }
        if (got < 0) {
            break;
        }
        connection.in.append(buffer, static_cast<std::size_t>(got));
    }
    std::size_t end = 0;
    // Each complete request is answered in order; a trailing partial one stays in the buffer.
    while ((end = connection.in.find('\x03')) != std::string::npos) {
        const std::string request = connection.in.substr(0, end);
        connection.in.erase(0, end + 1);
        Answer(connection, request);
        if (connection.closing) {
            Close(fd);
            return;
        }
    }
    // Replies to all requests read this time go out together.
    WriteTo(connection);
}

void TClientFarm::Answer(TConnection& connection, std::string_view request)
{
    TClient& client = *m_clients[static_cast<std::size_t>(connection.client)];
    const TFarmRequest kind = FarmRequestOf(RequestName(request));
    client.counts[static_cast<std::size_t>(kind)].fetch_add(1);
    const TFarmBehaviour behaviour = client.behaviour.load();
    // A silent client counts the request but queues nothing, so the caller gets no answer.
    if (behaviour == TFarmBehaviour::Silent) {
        return;
    }
    if (client.hangUp.exchange(false)) {
        connection.closing = true;
        return;
    }
    // As a real client treats a connection from another machine: with a password, nothing but the
    // challenge is answered until the connection passed it.
    if (!m_options.password.empty() && !connection.authorized && kind != TFarmRequest::Auth1 &&
        kind != TFarmRequest::Auth2) {
        connection.out.push_back(std::make_shared<const std::string>(FakeReply("<unauthorized/>\n")));
        return;
    }
    std::shared_ptr<const std::string> reply;
    switch (kind) {
    case TFarmRequest::Auth1:
        // The nonce joins a fixed number plus the descriptor with this connection's auth1 count.
        connection.nonce = std::to_string(1700000000 + connection.fd) + "." + std::to_string(connection.serial++);
        reply = std::make_shared<const std::string>(FakeReply("<nonce>" + connection.nonce + "</nonce>\n"));
        break;
    case TFarmRequest::Auth2: {
        // The expected hash is Md5Hex of the nonce followed by the password; an empty password
        // accepts any auth2.
        const bool good = m_options.password.empty() ||
                          ElementText(request, "nonce_hash") == Md5Hex(connection.nonce + m_options.password);
        connection.authorized = good;
        reply = std::make_shared<const std::string>(FakeReply(good ? "<authorized/>\n" : "<unauthorized/>\n"));
        break;
    }
    case TFarmRequest::GetResults:
        // With tasksRequest off, get_results gets the unrecognized reply; with it on, it is served
        // like get_state.
        if (!m_options.tasksRequest) {
            reply = std::make_shared<const std::string>(m_fixedReplies[static_cast<int>(TFarmRequest::Other)]);
            break;
        }
        [[fallthrough]];
    case TFarmRequest::GetState: {
        // served is the count before this request, so a changing client's first reply has tick 0,
        // its second tick 1.
        const int served = client.states.fetch_add(1);
        // get_state gives the full state; otherwise an active_only value starting with 1 asks for
        // active tasks only, and anything else for all tasks.
        const TFarmReply shape = kind == TFarmRequest::GetState                         ? TFarmReply::State
                                 : ElementText(request, "active_only").starts_with("1") ? TFarmReply::ActiveTasks
                                                                                        : TFarmReply::Tasks;
        if (shape == TFarmReply::ActiveTasks) {
            client.activeServed.fetch_add(1);
        }
        // Without changing every reply uses tick 0, so one cached string serves all requests; the
        // task count adds whatever AddTasks gave.
        reply = StateReply(m_options.changing ? served : 0, m_options.tasksPerClient + client.addedTasks.load(), shape,
                           client.downloading.load());
        // Only a client whose waiting tasks change too logs a message now and then.
        if (m_options.changing && !m_options.onlyRunningMove) {
            std::lock_guard lock(client.mutex);
            ++client.messageCount;
        }
        break;
    }
    case TFarmRequest::GetFileTransfers:
        // A count set through SetTransfers builds a fresh body each time; -1 keeps the fixed one.
        if (const int transfers = client.transfers.load(); transfers >= 0) {
            reply = std::make_shared<const std::string>(FakeReply(TransfersBody(m_options, transfers)));
            break;
        }
        reply = std::make_shared<const std::string>(m_fixedReplies[static_cast<int>(kind)]);
        break;
    case TFarmRequest::GetCcStatus:
        if (client.networkSuspended.load()) {
            std::string status(kCcStatus);
            const std::string_view from = "<network_mode>2</network_mode>\n   <network_mode_perm>2";
            // network_mode and network_mode_perm both change from 2 to 3 in one replacement.
            status.replace(status.find(from), from.size(), "<network_mode>3</network_mode>\n   <network_mode_perm>3");
            reply = std::make_shared<const std::string>(FakeReply(status));
            break;
        }
        reply = std::make_shared<const std::string>(m_fixedReplies[static_cast<int>(kind)]);
        break;
    case TFarmRequest::GetMessages: {
        int after = 0;
        const std::string_view seqno = ElementText(request, "seqno");
        // A missing seqno parses as 0, so every message is sent.
        after = std::atoi(std::string(seqno).c_str());
        reply = std::make_shared<const std::string>(MessagesReply(client, after));
        break;
    }
    default:
        reply = std::make_shared<const std::string>(m_fixedReplies[static_cast<int>(kind)]);
        break;
    }
    connection.out.push_back(std::move(reply));
    // A slow client's reply is queued now but held until slowDelay has passed.
    if (behaviour == TFarmBehaviour::Slow) {
        m_due.emplace(TClock::now() + m_options.slowDelay, connection.fd);
    }
}

void TClientFarm::WriteTo(TConnection& connection)
{
    // A slow client's replies wait until their time has come.
    for (const auto& [due, fd] : m_due) {
        // Any held entry for this descriptor that is not yet due holds back the whole queue, not
        // just the newest reply.
        if (fd == connection.fd && due > TClock::now()) {
            return;
        }
    }
    while (!connection.out.empty()) {
        const std::string& bytes = *connection.out.front();
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a partial send leaves offset
        // inside the front reply.
        const ssize_t sent = ::send(connection.fd, bytes.data() + connection.offset, bytes.size() - connection.offset,
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                break;
            }
            // Any error other than would-block closes the connection, so connection must not be
            // used after this.
            Close(connection.fd);
            return;
        }
        connection.offset += static_cast<std::size_t>(sent);
        if (connection.offset == bytes.size()) {
            connection.out.pop_front();
            connection.offset = 0;
        }
    }
    // EPOLLOUT is watched only while replies remain, so Run calls WriteTo again once the socket
    // can take more.
    const bool watch = !connection.out.empty();
    if (watch != connection.writeWatched) {
        connection.writeWatched = watch;
        epoll_event event{};
        event.events = EPOLLIN | (watch ? EPOLLOUT : 0u);
        event.data.u64 = static_cast<std::uint64_t>(connection.fd);
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, connection.fd, &event);
    }
}

} // namespace hm::test
