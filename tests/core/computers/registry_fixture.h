#pragma once

#include "core/computers/computer_tracker.h"
#include "core/computers/computers.h"
#include "core/model/host_info.h"
#include "core/settings/preferences.h"
#include "support/sandbox.h"

#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace hm::test {

// A tracker whose client state the test sets by hand, for the registry's own rules. It records
// what the registry asks of it.
class TTestTracker final : public TComputerTracker
{
public:
    explicit TTestTracker(const TClientInit& made) : settings(made) {}

    void SetActive(bool on) override
    {
        active = on;
        ++activations;
    }
    bool Active() const override { return active; }
    std::string Host() const override { return settings.Host; }
    void SetHost(const std::string& host) override { settings.Host = host; }
    int Port() const override { return settings.Port; }
    void SetPort(int port) override { settings.Port = port; }
    std::string Pass() const override { return settings.Password; }
    void SetPass(const std::string& pass) override { settings.Password = pass; }
    TIntervals Intervals() const override { return settings.Intervals; }
    void SetIntervals(const TIntervals& intervals) override { settings.Intervals = intervals; }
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
        return true;
    }
    std::shared_ptr<TRpcClient> CommandConnection() const override { return nullptr; }
    const THostInfo* HostInfo() const override { return hostInfo.get(); }
    bool HasProjectHostId(std::int32_t hostId) const override { return hostIds.count(hostId) != 0; }
    bool HoldsRecord(std::uint64_t recordId) const override { return records.count(recordId) != 0; }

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
    TLogFlags logFlags;
    std::string logPath;
    std::unique_ptr<THostInfo> hostInfo;
    std::set<std::int32_t> hostIds;
    std::set<std::uint64_t> records;
};

// Time that moves only when the test says so.
class TManualClock final : public TRegistryClock
{
public:
    std::int64_t UptimeMs() const override { return uptime; }
    TDateTime Now() const override { return now; }
    // Moves both clocks on.
    void Advance(std::int64_t milliseconds)
    {
        uptime += milliseconds;
        now += milliseconds / 86400000.0;
    }

    std::int64_t uptime = 1000000;
    TDateTime now = 45000.5;
};

// A registry in a sandbox with hand-driven trackers and clock; hosts count as local only where
// `localHosts` says so.
struct TRegistryFixture
{
    std::unique_ptr<TComputers> Make(const TIniFile* fallback = nullptr)
    {
        TComputersOptions options;
        options.ConfigFile = sandbox.File("computers.ini");
        options.FallbackConfig = fallback;
        options.MakeTracker = [](TComputer&, const TClientInit& settings) {
            return std::make_unique<TTestTracker>(settings);
        };
        options.SystemRoot = sandbox.File("root");
        options.IsLocalHost = [this](const std::string& host) {
            ++lookups;
            return localHosts.count(host) != 0;
        };
        options.Clock = &clock;
        return std::make_unique<TComputers>(preferences, std::move(options));
    }

    static TTestTracker& Tracker(TComputer& computer) { return dynamic_cast<TTestTracker&>(*computer.Tracker()); }

    TSandbox sandbox;
    THMPreferences preferences;
    TManualClock clock;
    std::set<std::string> localHosts;
    int lookups = 0;
};

} // namespace hm::test
