#pragma once

#include "core/computers/computers.h"
#include "core/model/host_info.h"
#include "core/settings/preferences.h"
#include "support/fake_tracker.h"
#include "support/sandbox.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace hm::test {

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
            return std::make_unique<TFakeTracker>(settings);
        };
        options.SystemRoot = sandbox.File("root");
        options.IsLocalHost = [this](const std::string& host) {
            ++lookups;
            return localHosts.count(host) != 0;
        };
        options.Clock = &clock;
        return std::make_unique<TComputers>(preferences, std::move(options));
    }

    static TFakeTracker& Tracker(TComputer& computer) { return FakeTracker(computer); }

    TSandbox sandbox;
    THMPreferences preferences;
    TManualClock clock;
    std::set<std::string> localHosts;
    int lookups = 0;
};

} // namespace hm::test
