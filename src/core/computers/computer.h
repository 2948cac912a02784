#pragma once

#include "core/computers/computer_tracker.h"
#include "core/foundation/average.h"
#include "core/foundation/time_utils.h"
#include "core/settings/client_init.h"

#include <cstdint>
#include <memory>
#include <string>

namespace hm {

class TComputers;
class TRpcClient;
struct TJobTarget;

// The time as the registry reads it. Tests step a clock of their own.
class TRegistryClock
{
public:
    virtual ~TRegistryClock() = default;
    // Milliseconds of a clock that only moves forward (the system's uptime).
    virtual std::int64_t UptimeMs() const;
    // The local date and time.
    virtual TDateTime Now() const;
};

// One monitored computer: its settings and the tracker of its client. Made and owned by the
// registry; everything here runs on the desktop's thread.
class TComputer
{
public:
    TComputer(TComputers& owner, const TClientInit& settings);
    ~TComputer();
    TComputer(const TComputer&) = delete;
    TComputer& operator=(const TComputer&) = delete;

    // Never used twice in one run: what a handle that outlives the computer holds.
    std::uint64_t ID() const { return m_id; }

    bool Active() const { return m_active; }
    // Records the change, switches the tracker and, when switched on, updates at once.
    void SetActive(bool active);

    // Unknown while offline (and then not kept); otherwise worked out once and kept until the
    // host changes.
    TTriState Local();
    bool Suspended();
    bool Online() const;
    bool Authorized() const;
    TDateTime LastStateChange() const { return m_lastStateChange; }
    // The views must draw this computer again.
    bool Updated() const { return m_updated; }
    void SetUpdated(bool updated) { m_updated = updated; }

    // Renaming goes through the registry, which keeps names unique.
    const std::string& Name() const { return m_settings.Name; }
    const std::string& host() const { return m_settings.Host; }
    int port() const { return m_settings.Port; }
    const std::string& passwd() const { return m_settings.Password; }
    const TIntervals& Intervals() const { return m_settings.Intervals; }
    int startdelay() const { return m_settings.StartDelay; }
    // Takes every setting but the name and passes them on to the tracker; the start delay counts
    // from the next activation.
    void Reconfigure(const TClientInit& settings);

    // The command connection; none while inactive.
    std::shared_ptr<TRpcClient> rpc() const;
    double client_version() const;
    int run_mode() const;
    int network_mode() const;

    // What is saved.
    const TClientInit& Settings() const { return m_settings; }
    TComputerTracker* Tracker() const { return m_tracker.get(); }
    // What the views show of the client: the state its tracker keeps; none without one.
    const TStateContainer* State() const { return m_tracker != nullptr ? m_tracker->State() : nullptr; }
    // A copy of what a job needs to reach this computer's client.
    TJobTarget JobTarget() const;

    // The per-tick update: takes in fresh data (only when `mayMerge`; otherwise the tracker keeps
    // it) and logs finished tasks. True when the tracker took in new data.
    bool Update(bool mayMerge = true);
    void ForceRefresh();

private:
    friend class TComputers;
    void Init(const TClientInit& settings);
    void SetName(const std::string& name);
    void StateChanged();

    TComputers& m_owner;
    const std::uint64_t m_id;
    bool m_active = false;
    bool m_lastOnline = false;
    bool m_lastAuthorized = false;
    bool m_lastSuspended = true;
    TDateTime m_lastStateChange = 0;
    TTriState m_local = tsUnknown;
    TClientInit m_settings;
    std::int64_t m_lastOfflineTick = 0;
    bool m_updated = false;
    bool m_offlineRemembered = false;
    std::unique_ptr<TComputerTracker> m_tracker;
};

} // namespace hm
