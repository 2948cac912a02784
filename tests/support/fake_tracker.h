#pragma once

#include "core/computers/computer_tracker.h"
#include "core/computers/computers.h"
#include "core/state/state_container.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace hm::test {

// A computer's tracker without a client behind it: the test fills its state by hand (records,
// host and client info) and sets what it answers (online, authorized, suspended, versions). It
// records what the registry asks of it.
class TFakeTracker final : public TComputerTracker, public TStateContainer
{
public:
    explicit TFakeTracker(const TClientInit& made) : settings(made) {}

    void SetActive(bool on) override
    {
        active = on;
        ++activations;
    }
    bool Active() const override { return active; }
    void Reconfigure(const TClientInit& changed) override { settings = changed; }
    bool HasNewData() const override { return active && newData; }
    bool Online() const override
    {
        if (brokenState) {
            throw std::runtime_error("state unreadable");
        }
        return active && online;
    }
    bool Authorized() const override { return active && authorized; }
    bool Suspended() const override { return suspended; }
    double ClientVersion() const override { return version; }
    int RunMode() const override { return runMode; }
    int NetworkMode() const override { return networkMode; }
    void ForceRefresh() override { ++forced; }
    std::string PeerAddress() const override { return peerAddress; }
    void SetLogging(TLogFlags flags, const std::string& path) override
    {
        logFlags = flags;
        logPath = path;
    }
    bool Update() override
    {
        if (failUpdate) {
            throw std::runtime_error("merge failed");
        }
        newData = false;
        ++merges;
        if (onMerge) {
            onMerge();
        }
        return true;
    }
    std::shared_ptr<TRpcClient> CommandConnection() const override { return nullptr; }
    const THostInfo* HostInfo() const override { return host_info.get(); }
    bool HasProjectHostId(std::int32_t hostId) const override { return hostIds.count(hostId) != 0; }
    bool HoldsRecord(std::uint64_t recordId) const override { return records.count(recordId) != 0; }
    const TStateContainer* State() const override { return this; }

    TClientInit settings;
    bool active = false;
    bool online = false;
    bool authorized = false;
    bool suspended = false;
    bool newData = false;
    bool failUpdate = false;
    bool brokenState = false;
    double version = -1;
    int runMode = -1;
    int networkMode = -1;
    int activations = 0;
    int forced = 0;
    int merges = 0;
    // Run after each merge (a test moves its clock on, as a long merge would).
    std::function<void()> onMerge;
    TLogFlags logFlags;
    std::string logPath;
    std::string peerAddress;
    std::set<std::int32_t> hostIds;
    std::set<std::uint64_t> records;
};

// The fake tracker of a computer the registry made with one of the options below.
inline TFakeTracker& FakeTracker(TComputer& computer)
{
    return dynamic_cast<TFakeTracker&>(*computer.Tracker());
}

// Registry options whose computers get fake trackers that answer as a client online with
// version 7.20.5 would: what the views read. No host counts as this machine.
inline TComputersOptions HeldStateOptions(const std::string& configFile)
{
    TComputersOptions options;
    options.ConfigFile = configFile;
    options.MakeTracker = [](TComputer&, const TClientInit& settings) {
        auto tracker = std::make_unique<TFakeTracker>(settings);
        tracker->online = true;
        tracker->authorized = true;
        tracker->version = 7.2005;
        tracker->runMode = 1;
        tracker->networkMode = 1;
        return tracker;
    };
    options.IsLocalHost = [](const std::string&) { return false; };
    return options;
}

} // namespace hm::test
