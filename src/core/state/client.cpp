/*
 * Keeps one computer's client state across refreshes. SetActive builds the command connection and
 * a TRpcState whose thread refreshes in the background. Update, run on the owner's thread, takes
 * that refresh's lock without waiting, merges its data into this container and derives task
 * display states. It then either passes the state to the result writer or, while the client does
 * not compute, keeps ended tasks for later logging. Reconfigure forwards new settings to both
 * parts, and the Clock option drives staleness checks and log times.
 */
#include "core/state/client.h"

#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"
#include "core/log/logging.h"
#include "core/rpc/reply_dump.h"
#include "core/rpc/rpc_client.h"
#include "core/rpc/rpc_request.h"

#include <algorithm>

namespace hm {

namespace {

// Used for both the connect and the read time-out of the command connection.
constexpr int kCommandTimeoutMs = 6000;
constexpr int kSuspendCpuThrottle = 64;

} // namespace

TClient::TClient(const TClientInit& settings, TClientOptions options)
    : m_settings(settings), m_options(std::move(options)), m_writer(m_options.Loggers)
{
    // Without a supplied clock the system's local time is used, so suspended() and the writer
    // always have one to call.
    if (!m_options.Clock) {
        m_options.Clock = [] { return NowLocalDateTime(); };
    }
    m_writer.SetComputerName(m_settings.Name);
}

TClient::~TClient()
{
    SetActive(false);
    Clear();
}

namespace {

std::shared_ptr<TRpcClient> MakeCommandConnection(const TClientInit& settings)
{
    return std::make_shared<TRpcClient>(settings.Host, settings.Port, settings.Password, false, kCommandTimeoutMs,
                                        kCommandTimeoutMs);
}

} // namespace

void TClient::SetActive(bool active)
{
    if (active == m_active) {
        return;
    }
    m_active = active;
    if (active) {
        m_rpc = MakeCommandConnection(m_settings);
        m_state = std::make_unique<TRpcState>(m_settings);
        m_state->Start();
    } else {
        // The refresh goes first, its destructor stopping the thread; a job holding a shared copy
        // of the connection keeps it after the reset.
        m_state.reset();
        m_rpc.reset();
    }
}

void TClient::Reconfigure(const TClientInit& settings)
{
    // Only a new host or port needs a new connection; a password alone is set on the current one.
    // Example: same host, port 1000 becoming 1001 makes a new connection.
    const bool reconnect = settings.Host != m_settings.Host || settings.Port != m_settings.Port;
    const bool newPassword = settings.Password != m_settings.Password;
    m_settings = settings;
    m_writer.SetComputerName(m_settings.Name);
    if (m_state) {
        m_state->Reconfigure(m_settings);
    }
    if (m_rpc && reconnect) {
        // A new connection rather than reconnecting this one: nothing here waits on the network,
        // and a job that holds the old one finishes on it.
        m_rpc = MakeCommandConnection(m_settings);
    } else if (m_rpc && newPassword) {
        m_rpc->SetPass(m_settings.Password);
    }
}

bool TClient::updated() const
{
    return m_state && m_state->Updated();
}

bool TClient::msgs_updated()
{
    return m_state && m_state->msgs_updated();
}

bool TClient::online() const
{
    return m_state && m_state->online();
}

bool TClient::authorized() const
{
    return m_state && m_state->authorized();
}

bool TClient::suspended() const
{
    if (!online()) {
        return false;
    }
    try {
        if (client_info && client_info->run_mode.current() == mkNever) {
            return true;
        }
        // Missing client info gives -1, which falls through to the staleness test below, as the
        // throttling reason does.
        const int reason = client_info ? client_info->task_suspend_reason : -1;
        if (reason == 0) {
            return false;
        }
        if (reason > 0 && reason != kSuspendCpuThrottle) {
            return true;
        }
        // The reason is not known, or the client only throttles: suspended when its data is stale.
        double allowed = m_settings.Intervals.Online;
        if (!global_prefs) {
            allowed = std::max(allowed, 60.0);
        } else if (const TVenue* venue = ActiveVenue()) {
            allowed = std::max(allowed, venue->disk_interval);
        }
        // lastupdate is a date-time in days, hence the division. Example: an online interval of 30
        // s and a disk interval of 60 s give allowed 60, so data older than 66 s counts as
        // suspended.
        return m_options.Clock() > m_state->lastupdate() + 1.1 * allowed / kSecondsPerDay;
    } catch (...) {
        return true;
    }
}

std::int32_t TClient::timezone() const
{
    return host_info ? host_info->timezone : LocalTimeOffset();
}

double TClient::ClientVersion() const
{
    return client_info ? client_info->version() : -1;
}

int TClient::RunMode() const
{
    return client_info ? client_info->run_mode.current() : -1;
}

int TClient::NetworkMode() const
{
    return client_info ? client_info->network_mode.current() : -1;
}

std::string TClient::PeerAddress() const
{
    return m_state ? m_state->PeerAddress() : std::string();
}

void TClient::ForceRefresh()
{
    if (m_state) {
        m_state->SetForce();
    }
}

bool TClient::Update()
{
    if (!m_state) {
        return true;
    }
    try {
        // The refresh fills its container under this lock: while it runs, this turn is skipped.
        TStateLock source = m_state->TryLock();
        if (!source) {
            return true;
        }
        // Marks are cleared only when the refresh reached the client, and only for the scope it
        // covered, so a failed refresh leaves the previous marks standing.
        const bool reached = m_state->online() && m_state->authorized();
        if (reached) {
            ClearUpdated(m_state->Scope());
        }
        Assign(*m_state);
        // Released straight after the merge, so the refresh may start again while this container's
        // own copy is processed.
        source.unlock();
        DeriveResultStates();
        if (reached && suspended()) {
            KeepUnloggedEnded();
        } else if (reached) {
            // Remaining times of running tasks come from this container's estimates, asked for
            // each task through the callback.
            const TResultWriterInput input{*this,
                                           host_info.get(),
                                           time_stats.get(),
                                           net_stats.get(),
                                           client_info.get(),
                                           [this](const TResult& result) {
                                               return Estimates().RunningRemainingTime(result); }};
            m_writer.Write(input, m_options.Clock());
        }
        PurgeStale();
        m_writer.Forget(*this);
        if (DebugSwitches().dump.load(std::memory_order_relaxed)) {
            DumpState();
        }
        return true;
    } catch (...) {
        return false;
    }
}

void TClient::KeepUnloggedEnded()
{
    // Without the log flag nothing would ever log these tasks, so none are kept.
    if (!m_writer.Flags().Has(lfLog)) {
        return;
    }
    // Nothing is logged while the client does not compute, yet a task it reports and forgets
    // meanwhile must not be lost: it stays (as the client last told of it) until logging runs.
    for (TResult& result : results) {
        // Only tasks the merge did not mark, not yet logged and in a state from brsComputeError
        // upward qualify.
        if (!result.updated && !result.logged && result.state >= brsComputeError) {
            // With what its log line is made of.
            result.updated = true;
            if (TWorkunit* workunit = result.workunit()) {
                workunit->updated = true;
            }
            if (TApp* app = result.app()) {
                app->updated = true;
            }
            if (TProject* project = result.project()) {
                project->updated = true;
            }
        }
    }
}

void TClient::DumpState() const
{
    TStringList lines;
    WriteState(lines);
    (void)DumpReply("hivemeter_", m_settings.Host, JoinLines(lines));
}

} // namespace hm
