#include "core/state/state_thread.h"

#include "core/foundation/digest.h"
#include "core/foundation/file_io.h"
#include "core/foundation/process.h"
#include "core/foundation/str_format.h"
#include "core/foundation/time_utils.h"
#include "core/log/logging.h"
#include "core/log/program_counters.h"
#include "core/rpc/refresh_requests.h"
#include "core/rpc/rpc_client.h"
#include "core/rpc/rpc_request.h"
#include "core/state/rpc_state.h"
#include "core/state/state_reply_parser.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string_view>

#include <sys/resource.h>
#include <unistd.h>

namespace hm {

namespace {

using TClock = std::chrono::steady_clock;

// Refreshes give way to the desktop: one step of niceness below the process.
void LowerPriority() noexcept
{
    const auto thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0) {
        ::setpriority(PRIO_PROCESS, thread, nice + 1);
    }
}

// The file's lines joined with CR LF, as the client wrote them on any platform.
std::string JoinLines(std::string_view text)
{
    std::string joined;
    joined.reserve(text.size() + text.size() / 32);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        joined.append(line).append("\r\n");
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return joined;
}

// What the client status tells: the modes and the suspend reasons.
std::uint64_t StatusHash(const TClientInfo* info) noexcept
{
    if (info == nullptr) {
        return 0;
    }
    const double values[] = {
        double(info->task_suspend_reason), double(info->network_suspend_reason), double(info->network_status),
        double(info->run_mode.perm),       double(info->run_mode.temp),          info->run_mode.delay,
        double(info->network_mode.perm),   double(info->network_mode.temp),      info->network_mode.delay};
    return ChangeHashOf(std::string_view(reinterpret_cast<const char*>(values), sizeof values)) * 0x9E3779B97F4A7C15ull;
}

} // namespace

TRpcStateThread::TRpcStateThread(TRpcState& state, TIntervals intervals)
    : m_state(state), m_offlineInterval(intervals.Offline), m_onlineInterval(intervals.Online)
{}

TRpcStateThread::~TRpcStateThread()
{
    RequestStop();
    Join();
}

void TRpcStateThread::Start()
{
    {
        std::lock_guard lock(m_waitMutex);
        m_held.store(false);
    }
    m_wake.notify_all();
    if (!m_thread.joinable() && !m_stop.load()) {
        m_thread = std::thread([this] { Execute(); });
    }
}

void TRpcStateThread::Hold()
{
    {
        std::lock_guard lock(m_waitMutex);
        m_held.store(true);
        m_force.store(true);
        m_dropConnection.store(true);
    }
    m_wake.notify_all();
    std::lock_guard lock(m_clientMutex);
    if (m_client) {
        m_client->Interrupt();
    }
}

void TRpcStateThread::RequestStop()
{
    {
        std::lock_guard lock(m_waitMutex);
        m_stop.store(true);
        m_force.store(true);
    }
    m_wake.notify_all();
    std::lock_guard lock(m_clientMutex);
    if (m_client) {
        m_client->Interrupt();
    }
}

void TRpcStateThread::Join()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void TRpcStateThread::Force()
{
    {
        std::lock_guard lock(m_waitMutex);
        m_force.store(true);
    }
    m_wake.notify_all();
}

void TRpcStateThread::SetIntervals(TIntervals intervals) noexcept
{
    m_offlineInterval.store(intervals.Offline);
    m_onlineInterval.store(intervals.Online);
}

TIntervals TRpcStateThread::Intervals() const noexcept
{
    return {m_offlineInterval.load(), m_onlineInterval.load()};
}

void TRpcStateThread::SetConnectTimeout(int milliseconds)
{
    std::lock_guard lock(m_clientMutex);
    if (m_client) {
        m_client->SetConnectTimeout(milliseconds);
    }
}

void TRpcStateThread::SetReadTimeout(int milliseconds)
{
    std::lock_guard lock(m_clientMutex);
    if (m_client) {
        m_client->SetReadTimeout(milliseconds);
    }
}

void TRpcStateThread::WaitInterval(int seconds)
{
    const auto length = std::max(std::chrono::milliseconds(100), std::chrono::milliseconds(seconds) * 1000);
    std::unique_lock lock(m_waitMutex);
    m_wake.wait_for(lock, length, [this] { return m_force.load() || m_stop.load(); });
    if (m_force.exchange(false)) {
        m_lastDiskUsage = {};
        m_lastSettings = {};
        m_lastState = {};
    }
}

void TRpcStateThread::WaitWhileHeld()
{
    std::unique_lock lock(m_waitMutex);
    m_wake.wait(lock, [this] { return !m_held.load() || m_stop.load(); });
}

void TRpcStateThread::Execute()
{
    NameThisThread("hm-rf:" + m_state.ComputerName());
    LowerPriority();
    m_lastDiskUsage = {};
    if (const int delay = m_state.StartDelay(); delay > 0) {
        WaitInterval(delay);
        m_state.SetStartDelay(0);
    }
    while (!m_stop.load() && !m_state.quitting()) {
        if (m_held.load()) {
            DropConnection();
            WaitWhileHeld();
            continue;
        }
        {
            TStateLock lock = m_state.Lock();
            if (!Proceed()) {
                continue;
            }
            if (m_dropConnection.exchange(false)) {
                DropConnection();
            }
            std::string& reply = m_state.StateReply;
            const std::uint64_t before =
                m_hashKnown && m_hashedSize == reply.size() ? m_replyHash : StateTextHash(reply);
            const auto began = std::chrono::steady_clock::now();
            m_parsedHash.reset();
            m_sideChanged = false;
            Refresh();
            if (!m_stop.load()) {
                ProgramCounters().RecordRefresh(
                    m_state.ComputerName(),
                    !m_online.load()       ? TRefreshOutcome::unreachable
                    : !m_authorized.load() ? TRefreshOutcome::unauthorized
                                           : TRefreshOutcome::ok,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
            }
            // The read hashed the reply it left (in pieces) on the way; anything else is hashed now.
            m_replyHash = m_parsedHash ? *m_parsedHash : StateTextHash(reply);
            m_hashedSize = reply.size();
            m_hashKnown = true;
            if (m_replyHash != before || m_sideChanged) {
                m_state.SetLastUpdate(NowLocalDateTime());
                m_state.SetUpdated(true);
            }
            if (!m_online.load()) {
                DropConnection();
            }
        }
        if (m_stop.load() || m_state.quitting()) {
            break;
        }
        WaitInterval(m_online.load() ? m_onlineInterval.load() : m_offlineInterval.load());
    }
    DropConnection();
    m_finished.store(true);
}

void TRpcStateThread::Refresh()
{
    if (m_state.host() == kFileModeHost) {
        RefreshFromFile();
    } else {
        RefreshFromClient();
    }
}

void TRpcStateThread::RefreshFromFile()
{
    const std::optional<std::string> text = ReadWholeFile(m_state.pass());
    if (!text) {
        m_online.store(false);
        m_authorized.store(false);
        return;
    }
    m_state.StateReply = JoinLines(*text);
    m_state.TransfersReply.clear();
    m_authorized.store(true);
    m_online.store(true);
    m_state.RecycleRecords();
    m_state.SetScope(TStateScope::Whole);
    ParseStateReply(m_state, m_state.StateReply, TStateSource::File, m_state.ComputerName());
}

bool TRpcStateThread::MakeConnection()
{
    auto client = std::make_unique<TRpcClient>(m_state.host(), m_state.port(), m_state.pass(), false, kConnectTimeoutMs,
                                               kReadTimeoutMs);
    const bool valid = client->Close(); // false: no TCP client could be made
    {
        std::lock_guard lock(m_clientMutex);
        m_client = std::move(client);
    }
    m_authenticated = false;
    m_lastSettings = {};
    m_lastState = {};
    m_lastStatus = {};
    m_tasksRequest = true;
    m_activeSignature.reset();
    // Published before this test, so that a Hold or RequestStop either interrupts the new
    // connection or is seen here.
    if (!valid || !Proceed()) {
        return false;
    }
    m_client->SetStayOpen(true);
    if (!m_client->Open()) {
        return false;
    }
    m_state.SetPeerAddress(m_client->PeerText());
    return true;
}

void TRpcStateThread::DropConnection()
{
    std::unique_ptr<TRpcClient> client;
    {
        std::lock_guard lock(m_clientMutex);
        client = std::move(m_client);
    }
}

bool TRpcStateThread::Lost()
{
    m_online.store(false);
    DropConnection();
    return false;
}

bool TRpcStateThread::Checked()
{
    if (m_client->Timeout()) {
        return Lost();
    }
    if (!Proceed()) {
        DropConnection();
        return false;
    }
    return true;
}

bool TRpcStateThread::Checkpoint()
{
    if (Proceed()) {
        return true;
    }
    DropConnection();
    return false;
}

void TRpcStateThread::RefreshFromClient()
{
    // The last reply goes back to the connection whole: its storage takes the next one in without
    // being cleared first. Until the new one arrives the container holds none, as after a failure.
    std::string reply = std::move(m_state.StateReply);
    m_state.StateReply.clear();
    m_state.TransfersReply.clear();
    if (!m_client ? !MakeConnection() : !m_client->IsConnected()) {
        Lost();
        return;
    }
    if (!Checkpoint()) {
        return;
    }
    try {
        TRpcClient& client = *m_client;
        // A request refused on the way (Call's second try failed) clears Authorized, and the next
        // refresh asks again.
        if (!m_authenticated || !client.Authorized()) {
            m_authenticated = client.Authenticate(m_state.pass());
        }
        m_authorized.store(client.Authorized());
        m_online.store(!client.Timeout());
        if (!m_online.load() || !m_authorized.load() || !Checkpoint()) {
            DropConnection();
            return;
        }
        // The messages first: a client logs what happens to its tasks (started, finished, files
        // moved, reported), and a refresh that finds news asks for every task.
        bool news = false;
        if (!ReadMessages(news) || !Checkpoint()) {
            return;
        }
        m_newsSinceState = m_newsSinceState || news;
        bool read = false;
        if (!WholeStateDue()) {
            bool activeOnly = ActiveTasksDue(news);
            TTasksRead outcome = TTasksRead::Read;
            do {
                GetResults(client, reply, activeOnly);
                m_state.StateReply.swap(reply);
                if (!Checked()) {
                    return;
                }
                outcome = ReadTasks(activeOnly);
                if (outcome != TTasksRead::Read) {
                    reply.swap(m_state.StateReply); // its storage takes the next reply in
                }
                activeOnly = false;
            } while (outcome == TTasksRead::AllTasks);
            read = outcome == TTasksRead::Read;
        }
        if (!read) {
            GetState(client, reply);
            m_state.StateReply.swap(reply);
            if (!Checked()) {
                return;
            }
            ReadWholeState();
        }
        if (!m_state.client_info) {
            m_state.client_info = std::make_unique<TClientInfo>();
        }
        if (StatusDue(news, !read)) {
            ReadModes();
            m_lastStatus = TClock::now();
        }
        if (!Checkpoint() || !ReadTransfers(!read)) {
            return;
        }
        const std::uint64_t side = ChangeHashOf(m_state.TransfersReply) ^ StatusHash(m_state.client_info.get());
        m_sideChanged = side != m_sideHash;
        m_sideHash = side;
        ReadDiskUsage();
        const auto now = TClock::now();
        if (m_lastSettings == TClock::time_point{} || now - m_lastSettings >= kSettingsAge || !m_state.acct_mgr_info ||
            !m_state.proxy_info) {
            if (!Checkpoint()) {
                return;
            }
            ReadAccountManager();
            if (!Checkpoint()) {
                return;
            }
            ReadProxy();
            // Until both have been read, the next refresh asks again.
            if (m_state.acct_mgr_info && m_state.proxy_info && !m_client->Timeout()) {
                m_lastSettings = now;
            }
        }
    } catch (const std::exception& error) {
        if (DebugSwitches().trace.load(std::memory_order_relaxed)) {
            LogAdd({}, StrFormat("%s: get_state - %s", m_state.host().c_str(), error.what()));
        }
        Lost();
    } catch (...) {
        Lost();
    }
}

namespace {

// A workunit by its project URL's key and its name.
std::uint64_t UnitKey(std::string_view projectUrl) noexcept
{
    return ChangeHashOf(projectUrl) * 0x9E3779B97F4A7C15ull | 1;
}

std::uint64_t UnitKey(std::uint64_t projectKey, std::string_view name) noexcept
{
    return projectKey ^ ChangeHashOf(name);
}

// A task waits for files to go up or down.
bool FilesMoving(const TResults& results) noexcept
{
    for (const TResult& result : results) {
        if (result.state == brsDownloading || result.state == brsUploading) {
            return true;
        }
    }
    return false;
}

} // namespace

bool TRpcStateThread::WholeStateDue() const
{
    return !m_tasksRequest || !m_state.client_info || m_lastState == TClock::time_point{} ||
           WholeStateAged(TClock::now() - m_lastState, m_newsSinceState);
}

bool TRpcStateThread::ActiveTasksDue(bool news) const
{
    // Only while nothing wider waits for a merge: the receiver then holds every task.
    return !news && !m_tasksMoving && (!m_state.Updated() || m_state.Scope() == TStateScope::ActiveTasks);
}

TRpcStateThread::TTasksRead TRpcStateThread::ReadTasks(bool activeOnly)
{
    // Tasks only: the projects, applications and workunits stay as they are, either taken by the
    // merge of the last whole state or still waiting for it.
    m_state.results.Recycle();
    std::uint64_t hash = 0;
    if (ParseResultsReply(m_state, m_state.StateReply, m_state.ComputerName(), &hash) < 0) {
        // A client that took the request and sent no task list answers the whole state only; a
        // refused request (a password changed meanwhile) says nothing about that.
        if (m_client && m_client->Authorized()) {
            m_tasksRequest = false;
        }
        return TTasksRead::WholeState;
    }
    // The tasks come grouped by project: each URL is hashed once per group.
    std::string_view url;
    std::uint64_t urlHash = 0;
    std::uint64_t names = 0;
    for (const TResult& result : m_state.results) {
        if (result.project_url.view() != url || urlHash == 0) {
            url = result.project_url.view();
            urlHash = UnitKey(url);
        }
        // The active tasks of the last such reply were all known: they came with the list of every
        // task or the whole state after the first reply of a connection.
        if (activeOnly) {
            names += UnitKey(urlHash, result.name) * 0x9E3779B97F4A7C15ull;
        } else if (!m_knownUnits.contains(UnitKey(urlHash, result.wu_name))) {
            return TTasksRead::WholeState;
        }
    }
    if (activeOnly) {
        // A task started or ended since the last such reply: other tasks may have moved with it.
        const std::uint64_t signature = names ^ m_state.results.Count();
        const bool same = m_activeSignature == signature;
        m_activeSignature = signature;
        if (!same) {
            return TTasksRead::AllTasks;
        }
    }
    m_parsedHash = hash;
    if (activeOnly) {
        // Asked for only once the last whole state was merged (see ActiveTasksDue).
        m_wholePending = false;
        m_state.SetScope(TStateScope::ActiveTasks);
    } else {
        // A merge clears Updated: until one took the last whole state, the container brings it
        // whole.
        if (!m_wholePending || !m_state.Updated()) {
            m_wholePending = false;
            m_state.SetScope(TStateScope::Tasks);
        }
        m_tasksMoving = FilesMoving(m_state.results);
    }
    return TTasksRead::Read;
}

void TRpcStateThread::ReadWholeState()
{
    m_state.RecycleRecords();
    std::uint64_t hash = 0;
    ParseStateReply(m_state, m_state.StateReply, TStateSource::Reply, m_state.ComputerName(), &hash);
    m_parsedHash = hash;
    m_state.SetScope(TStateScope::Whole);
    m_wholePending = true;
    m_lastState = TClock::now();
    m_newsSinceState = false;
    m_knownUnits.clear();
    for (const TWorkunit& unit : m_state.workunits) {
        m_knownUnits.insert(UnitKey(UnitKey(unit.project_url.view()), unit.name));
    }
    for (const TResult& result : m_state.results) {
        m_knownUnits.insert(UnitKey(UnitKey(result.project_url.view()), result.wu_name));
    }
    m_tasksMoving = FilesMoving(m_state.results);
}

void TRpcStateThread::ReadModes()
{
    TClientInfo& info = *m_state.client_info;
    TRpcClient& client = *m_client;
    try {
        const double version = info.version();
        // 5.0601 cannot be represented exactly: compare with a margin below the next release.
        if (version < 5.06015) {
            info.run_mode.perm = ModeFromReply(GetRunMode(client));
            info.network_mode.perm = ModeFromReply(GetNetworkMode(client));
            TActivityState activity;
            if (GetActivityState(client, version, activity)) {
                info.task_suspend_reason = activity.task_suspend_reason;
                info.network_suspend_reason = activity.network_suspend_reason;
            } else {
                info.task_suspend_reason = -1;
                info.network_suspend_reason = -1;
            }
        } else {
            GetClientStatus(client, info);
        }
    } catch (...) {
        m_state.client_info.reset();
    }
}

bool TRpcStateThread::StatusDue(bool news, bool wholeState) const
{
    if (news || wholeState || m_lastStatus == TClock::time_point{} || TClock::now() - m_lastStatus >= kStatusAge) {
        return true;
    }
    // A suspension (or throttling) and a mode set for a while come and go by the clock.
    const TClientInfo& info = *m_state.client_info;
    return info.task_suspend_reason != 0 || info.network_suspend_reason != 0 || info.run_mode.delay > 0 ||
           info.network_mode.delay > 0;
}

bool TRpcStateThread::TransfersDue(bool wholeState) const
{
    return wholeState || m_transfersHeld || m_tasksMoving;
}

bool TRpcStateThread::ReadTransfers(bool wholeState)
{
    // Read into the records of the last refresh, which a merge may not have taken.
    m_state.file_transfers.Recycle();
    if (!TransfersDue(wholeState)) {
        return true;
    }
    GetFileTransfers(*m_client, m_state.TransfersReply);
    if (!Checked()) {
        return false;
    }
    ParseFileTransfers(m_state, m_state.TransfersReply, m_state.ComputerName());
    m_transfersHeld = m_state.file_transfers.Count() > 0;
    return true;
}

void TRpcStateThread::ReadDiskUsage()
{
    const auto now = TClock::now();
    const bool fresh = m_lastDiskUsage != TClock::time_point{} && now - m_lastDiskUsage <= kDiskUsageAge;
    if (!fresh) {
        // Only a reply that arrived replaces the stored one: after a failure the next refresh asks
        // again instead of going without disk usage for half an hour.
        GetDiskUsage(*m_client, m_diskUsageFresh);
        if (!m_diskUsageFresh.empty()) {
            m_diskUsageReply.swap(m_diskUsageFresh);
            m_lastDiskUsage = now;
        }
    }
    ApplyDiskUsage(m_state.projects, m_diskUsageReply);
}

void TRpcStateThread::ReadAccountManager()
{
    try {
        if (!m_state.acct_mgr_info) {
            m_state.acct_mgr_info = std::make_unique<TAccountMgrInfo>();
        }
        GetAcctMgrInfo(*m_client, *m_state.acct_mgr_info);
    } catch (...) {
        m_state.acct_mgr_info.reset();
    }
}

void TRpcStateThread::ReadProxy()
{
    try {
        if (!m_state.proxy_info) {
            m_state.proxy_info = std::make_unique<TProxyInfo>();
        }
        GetProxySettings(*m_client, *m_state.proxy_info);
    } catch (...) {
        m_state.proxy_info.reset();
    }
}

bool TRpcStateThread::ReadMessages(bool& news)
{
    TRpcClient& client = *m_client;
    TMessages& list = m_state.messages;
    TMessages fresh;
    GetMessages(client, MessagesStartSeqno(list), fresh);
    if (!Checked()) {
        return false;
    }
    // The one message asked for again is not the one we hold: the client's numbering restarted.
    if (fresh.Count() == 1 && !list.Contains(fresh[0])) {
        fresh.Clear();
    }
    bool all = false;
    if (fresh.Empty()) {
        GetMessages(client, 0, fresh);
        if (!Checked()) {
            return false;
        }
        all = true;
    }
    news = (fresh.Count() > 1 || (all && !fresh.Empty())) && AddNewMessages(list, fresh) > 0;
    if (news) {
        m_state.MarkMessagesUpdated();
    }
    return true;
}

} // namespace hm
