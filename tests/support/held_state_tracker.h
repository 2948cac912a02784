#pragma once

#include "core/computers/computer_tracker.h"
#include "core/computers/computers.h"
#include "core/state/state_container.h"

#include <memory>
#include <string>

namespace hm::test {

// A computer's tracker whose client state the test fills by hand (records, host, client info)
// and whose online, authorized and suspended answers it sets: what the views read, without a
// client behind it.
class THeldStateTracker final : public TComputerTracker, public TStateContainer
{
public:
    // The computer goes to the state container base, and the settings are copied so later changes
    // touch only this tracker.
    THeldStateTracker(TComputer& computer, const TClientInit& made) : TStateContainer(&computer), settings(made) {}

    void SetActive(bool on) override { active = on; }
    bool Active() const override { return active; }
    // Host, port, password and intervals read and write only the settings copy; no connection is
    // made or changed.
    std::string Host() const override { return settings.Host; }
    void SetHost(const std::string& host) override { settings.Host = host; }
    int Port() const override { return settings.Port; }
    void SetPort(int port) override { settings.Port = port; }
    std::string Pass() const override { return settings.Password; }
    void SetPass(const std::string& pass) override { settings.Password = pass; }
    TIntervals Intervals() const override { return settings.Intervals; }
    void SetIntervals(const TIntervals& intervals) override { settings.Intervals = intervals; }
    // While inactive, HasNewData, Online and Authorized are false whatever their flags hold;
    // Suspended is not tied to active.
    bool HasNewData() const override { return active && newData; }
    bool Online() const override { return active && online; }
    bool Authorized() const override { return active && authorized; }
    bool Suspended() const override { return suspended; }
    // Version and modes are fixed and do not depend on the settings.
    double ClientVersion() const override { return 7.2005; }
    int RunMode() const override { return 1; }
    int NetworkMode() const override { return 1; }
    void ForceRefresh() override {}
    void SetLogging(TLogFlags, const std::string&) override {}
    // Update only clears newData, so HasNewData is true again only after the test sets it anew.
    bool Update() override
    {
        newData = false;
        return true;
    }
    std::shared_ptr<TRpcClient> CommandConnection() const override { return nullptr; }
    const THostInfo* HostInfo() const override { return host_info.get(); }
    // No project host id or record ever matches.
    bool HasProjectHostId(std::int32_t) const override { return false; }
    bool HoldsRecord(std::uint64_t) const override { return false; }
    const TStateContainer* State() const override { return this; }

    TClientInit settings;
    bool active = false;
    bool online = true;
    bool authorized = true;
    bool suspended = false;
    bool newData = false;
};

// Registry options whose computers get held-state trackers.
inline TComputersOptions HeldStateOptions(const std::string& configFile)
{
    TComputersOptions options;
    options.ConfigFile = configFile;
    options.MakeTracker = [](TComputer& computer, const TClientInit& settings) {
        return std::make_unique<THeldStateTracker>(computer, settings);
    };
    options.IsLocalHost = [](const std::string&) { return false; };
    return options;
}

// The held-state tracker of a computer the registry made with HeldStateOptions.
inline THeldStateTracker& HeldState(TComputer& computer)
{
    // The reference dynamic_cast throws std::bad_cast when the computer's tracker was not made
    // through HeldStateOptions.
    return dynamic_cast<THeldStateTracker&>(*computer.Tracker());
}

} // namespace hm::test
