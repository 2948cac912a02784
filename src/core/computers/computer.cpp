/*
 * Represents one monitored client computer: its connection settings, an ID from a process-wide
 * counter, and a tracker made by the owning registry, which does the polling. Online, rpc,
 * run_mode and the other accessors delegate to the tracker; without one they answer false, null or
 * -1. Update is the merge step. It stamps online and authorization transitions as state changes,
 * keeps an offline computer's last state on show when the preferences ask for it, and otherwise
 * pulls the tracker's new data with logging flags taken from the preferences. The registry's clock
 * supplies wall time for those stamps and uptime for offline redraws.
 */
#include "core/computers/computer.h"

#include "core/computers/computers.h"
#include "core/computers/local_host.h"
#include "core/jobs/job.h"
#include "core/settings/preferences.h"

#include <atomic>
#include <chrono>

namespace hm {

namespace {

std::uint64_t NextComputerID() noexcept
{
    // Atomic, so IDs stay distinct across threads. The first ID is 1, so 0 is never handed out.
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

} // namespace

std::int64_t TRegistryClock::UptimeMs() const
{
    // Steady clock: unaffected by wall-clock changes, so only differences between readings mean
    // anything.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TDateTime TRegistryClock::Now() const
{
    return NowLocalDateTime();
}

TComputer::TComputer(TComputers& owner, const TClientInit& settings) : m_owner(owner), m_id(NextComputerID())
{
    Init(settings);
}

TComputer::~TComputer() = default;

void TComputer::Init(const TClientInit& settings)
{
    m_settings.Assign(settings);
    // The cached locality answer is cleared because the host may have changed.
    m_local = tsUnknown;
    m_lastOfflineTick = 0;
    // The tracker is made once only; calling Init again keeps the existing one.
    if (!m_tracker) {
        m_tracker = m_owner.MakeTracker(*this, m_settings);
    }
}

void TComputer::StateChanged()
{
    m_lastStateChange = m_owner.Clock().Now();
}

void TComputer::SetActive(bool active)
{
    // Setting the same value is a no-op and leaves the state-change stamp alone.
    if (active == m_active) {
        return;
    }
    StateChanged();
    m_active = active;
    if (m_tracker) {
        m_tracker->SetActive(active);
    }
    if (active) {
        // Activating runs Update at once, so the views need not wait for the next cycle.
        Update();
    }
}

TTriState TComputer::Local()
{
    // Unknown while offline, and that answer is not cached.
    if (!Online()) {
        return tsUnknown;
    }
    if (m_local == tsUnknown) {
        // The address the refresh reached the client at tells without asking a name server.
        const std::string& name = host();
        // Cached until Reconfigure changes the host or Init runs again.
        m_local = TriStateOf(IsLoopbackName(name) || (m_tracker && IsLocalAddress(m_tracker->PeerAddress())) ||
                             m_owner.IsLocalHost(name));
    }
    return m_local;
}

bool TComputer::Suspended()
{
    // A computer without a tracker counts as suspended.
    const bool suspended = m_tracker ? m_tracker->Suspended() : true;
    if (suspended != m_lastSuspended) {
        StateChanged();
        m_lastSuspended = suspended;
    }
    return suspended;
}

bool TComputer::Online() const
{
    return m_tracker && m_tracker->Online();
}

bool TComputer::Authorized() const
{
    return m_tracker && m_tracker->Authorized();
}

void TComputer::Reconfigure(const TClientInit& settings)
{
    if (settings.Host != m_settings.Host) {
        m_local = tsUnknown;
    }
    // Reconfigure never renames: the current name survives the new settings, and only SetName
    // changes it.
    const std::string name = m_settings.Name;
    m_settings = settings;
    m_settings.Name = name;
    if (m_tracker) {
        m_tracker->Reconfigure(m_settings);
    }
}

void TComputer::SetName(const std::string& name)
{
    m_settings.Name = name;
    if (m_tracker) {
        m_tracker->Reconfigure(m_settings);
    }
}

std::shared_ptr<TRpcClient> TComputer::rpc() const
{
    return m_tracker ? m_tracker->CommandConnection() : nullptr;
}

double TComputer::client_version() const
{
    return m_tracker ? m_tracker->ClientVersion() : -1;
}

int TComputer::run_mode() const
{
    return m_tracker ? m_tracker->RunMode() : -1;
}

int TComputer::network_mode() const
{
    return m_tracker ? m_tracker->NetworkMode() : -1;
}

TJobTarget TComputer::JobTarget() const
{
    TJobTarget target;
    target.Name = Name();
    target.Host = host();
    target.Port = port();
    target.Password = passwd();
    target.Rpc = rpc();
    return target;
}

bool TComputer::Update(bool mayMerge)
{
    m_updated = false;
    if (!m_active) {
        return false;
    }
    const bool online = Online();
    const bool authorized = Authorized();
    const THMPreferences& preferences = m_owner.Preferences();
    // Taken when RememberState is on and the computer is offline or unauthorized.
    if (preferences.RememberState && !(online && authorized)) {
        // The last known state stays on show; an offline computer is redrawn once per offline
        // interval so that its age shows.
        const std::int64_t now = m_owner.Clock().UptimeMs();
        // With an offline interval of 60 seconds, a redraw happens once more than 60000 ms have
        // passed since the last one.
        if (now - m_lastOfflineTick > static_cast<std::int64_t>(Intervals().Offline) * 1000) {
            m_updated = true;
            m_lastOfflineTick = now;
        }
        // Stamps a state change once, on the first such pass after the computer was online or
        // authorized.
        if (!m_offlineRemembered && (m_lastOnline || m_lastAuthorized)) {
            m_offlineRemembered = true;
            StateChanged();
        }
        return false;
    }
    // Returning from a remembered offline spell also counts as a state change.
    if (m_offlineRemembered || online != m_lastOnline || authorized != m_lastAuthorized) {
        StateChanged();
    }
    m_offlineRemembered = false;
    m_lastOnline = online;
    m_lastAuthorized = authorized;
    // With mayMerge false, transitions are still recorded but the new data is not merged.
    if (!m_tracker || !m_tracker->HasNewData() || !mayMerge) {
        return false;
    }
    try {
        TLogFlags flags;
        flags.Set(lfCSV)
            .Set(lfLog, preferences.LogResults)
            .Set(lfProgress, preferences.LogProgress)
            .Set(lfXML, preferences.LogXML)
            .Set(lfDetails, preferences.LogDetails);
        m_tracker->SetLogging(flags, preferences.LogPath());
        m_tracker->Update();
        m_updated = true;
    } catch (...) {
        m_updated = false;
    }
    return m_updated;
}

void TComputer::ForceRefresh()
{
    // Ignored for an inactive computer.
    if (m_active && m_tracker) {
        m_tracker->ForceRefresh();
    }
}

} // namespace hm
