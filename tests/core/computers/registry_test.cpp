/*
 * Tests the registry's behaviour in memory: name rules, which computers count as ready or local,
 * activation, the update that merges tracker data, the merge budget, the remembered offline state,
 * suspension changes, and lookups by host, ID and record. Each test gets a fresh registry from
 * TRegistryFixture, whose fake trackers take their online, authorized, version and new-data flags
 * from the test and whose manual clock moves only on Advance. AddClient adds a computer, sets its
 * fake tracker and only then activates it, so activation sees that state. IsLocalAddress is tested
 * directly, without a registry.
 */
#include "core/computers/computers.h"
#include "core/computers/local_host.h"
#include "registry_fixture.h"
#include "support/log_collector.h"

#include <vector>

#include <gtest/gtest.h>

namespace hm::test {
namespace {

class Registry : public ::testing::Test
{
protected:
    // This registry is never loaded, so, as the file tests show, it does not write "computers.ini"
    // when it is destroyed.
    void SetUp() override { computers = fixture.Make(); }

    // An active computer whose client state is set by hand.
    TFakeTracker& AddClient(const std::string& name, bool online, bool authorized, double version,
                            const std::string& host = "host.lan")
    {
        // EXPECT is used rather than ASSERT because gtest's ASSERT macros need a void function,
        // and this helper returns a reference.
        TComputer* computer = computers->Add({name, host, "", 31416, {}, 0});
        EXPECT_NE(computer, nullptr);
        TFakeTracker& tracker = TRegistryFixture::Tracker(*computer);
        tracker.online = online;
        tracker.authorized = authorized;
        tracker.version = version;
        // Activation comes last because SetActive updates the computer at once, so the tracker
        // flags must already be set.
        computer->SetActive(true);
        return tracker;
    }

    TRegistryFixture fixture;
    std::unique_ptr<TComputers> computers;
};

TEST_F(Registry, TwoComputersNeverShareAName)
{
    TComputer* alpha = computers->Add({"Alpha", "a", "", 31416, {}, 0});
    ASSERT_NE(alpha, nullptr);
    // A second computer with an existing name is refused, and the count below stays at 2.
    EXPECT_EQ(computers->Add({"Alpha", "b", "", 31416, {}, 0}), nullptr);
    TComputer* lower = computers->Add({"alpha", "c", "", 31416, {}, 0}); // names are case-sensitive
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(computers->Count(), 2u);

    // A rename to a name that is taken fails and leaves the old name in place.
    EXPECT_FALSE(computers->Rename(*lower, "Alpha"));
    EXPECT_EQ(lower->Name(), "alpha");
    // A rename to the computer's own current name counts as success.
    EXPECT_TRUE(computers->Rename(*alpha, "Alpha"));
    EXPECT_TRUE(computers->Rename(*alpha, "Gamma"));
    EXPECT_EQ(computers->FindByName("Gamma"), alpha);
    EXPECT_EQ(computers->FindByName("Alpha"), nullptr);
    // Lookups by name are case-sensitive, so "GAMMA" finds nothing.
    EXPECT_EQ(computers->FindByName("GAMMA"), nullptr);
    EXPECT_EQ(computers->FindByID(lower->ID()), lower);
}

TEST_F(Registry, ReadyComputersAreActiveOnlineAuthorizedAndNewEnough)
{
    AddClient("offline", false, false, 7.2);
    AddClient("refused", true, false, 7.2);
    AddClient("old", true, true, 5.0803); // 5.8.3 is older than 5.10
    AddClient("new", true, true, 7.2005);
    // -1 stands for an unknown version, which only a minimum of -1 admits.
    AddClient("unknown version", true, true, -1);
    AddClient("switched off", true, true, 7.2);
    computers->FindByName("switched off")->SetActive(false);

    // The walk follows FirstReady and NextReady, so the names come out in the order the computers
    // were added.
    auto ready = [&](double minimum) {
        std::vector<std::string> names;
        for (TComputer* c = computers->FirstReady(minimum); c != nullptr; c = computers->NextReady(minimum, c)) {
            names.push_back(c->Name());
        }
        return names;
    };
    EXPECT_EQ(ready(-1), (std::vector<std::string>{"old", "new", "unknown version"}));
    // 5.1 is above 5.0803, so "old" drops out, and the unknown version drops out with it.
    EXPECT_EQ(ready(5.1), (std::vector<std::string>{"new"}));
    // The minimum counts as reached when it is equal to the version: "old" at exactly 5.0803 stays
    // in.
    EXPECT_EQ(ready(5.0803), (std::vector<std::string>{"old", "new"}));
    EXPECT_EQ(ready(7.2006), std::vector<std::string>{});
    // NextReady given nullptr starts from the beginning, like FirstReady.
    EXPECT_EQ(computers->NextReady(-1, nullptr), computers->FindByName("old"));
}

TEST_F(Registry, LocalIsToldByNameOrAddressAndOnlyWhileOnline)
{
    // Only "me.lan" counts as local to the fixture's lookup, which also counts its calls.
    fixture.localHosts = {"me.lan"};
    const struct
    {
        const char* host;
        const char* peer; // where the refresh reached the client
        TTriState local;
        // How many lookups the case may cost: names such as "LOCALHOST" or loopback addresses,
        // whether in the host or in the peer, are decided without one.
        int lookups;
    } cases[] = {
        {"LOCALHOST", "", tsTrue, 0},
        {"127.0.0.5", "", tsTrue, 0},
        {"localhost.example", "", tsFalse, 1},
        {"me.lan", "", tsTrue, 1},
        {"other.lan", "192.0.2.7:31416", tsFalse, 1},
        {"farm.example", "127.0.0.1:31416", tsTrue, 0}, // reached on loopback: no name is looked at
        {"farm6.example", "[::1]:31416", tsTrue, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        // The client starts offline, so Local must answer tsUnknown without any lookup.
        TFakeTracker& tracker = AddClient(c.host, false, false, 7.2, c.host);
        tracker.peerAddress = c.peer;
        TComputer& computer = *computers->FindByName(c.host);
        fixture.lookups = 0;
        EXPECT_EQ(computer.Local(), tsUnknown);
        tracker.online = true;
        EXPECT_EQ(computer.Local(), c.local);
        // Asking again must give the same answer and, since the lookup count stays at c.lookups,
        // no new lookup, so the answer is cached.
        EXPECT_EQ(computer.Local(), c.local);
        EXPECT_EQ(fixture.lookups, c.lookups);
    }
    // A new host is looked at anew.
    TComputer& computer = *computers->FindByName("other.lan");
    TClientInit settings = computer.Settings();
    settings.Host = "me.lan";
    // A new host drops the cached answer; "me.lan" is then looked up and found local.
    computer.Reconfigure(settings);
    EXPECT_EQ(computer.Local(), tsTrue);
    EXPECT_EQ(computer.host(), "me.lan");
}

TEST_F(Registry, TheLocalClientIsTheFirstReadyLocalComputer)
{
    AddClient("remote", true, true, 7.2, "remote.lan");
    AddClient("local but refused", true, false, 7.2, "localhost");
    // "localhost" is local, but its client is not authorized, so it is not ready and cannot be the
    // local client.
    EXPECT_EQ(computers->LocalClient(), nullptr);
    AddClient("local", true, true, 5.0, "127.0.0.1");
    // Even the older version 5.0 is accepted as the local client.
    EXPECT_EQ(computers->LocalClient(), computers->FindByName("local"));
}

TEST(LocalHost, AddressesOfThisMachine)
{
    // Any 127.x.y.z address, with or without a port, ::1 with or without brackets, and the
    // IPv4-mapped loopback all count.
    for (const char* address : {"127.0.0.1", "127.1.2.3:31416", "::1", "[::1]:1043", "::ffff:127.0.0.1"}) {
        EXPECT_TRUE(IsLocalAddress(address)) << address;
    }
    // Documentation ranges, on no interface; names are never looked up.
    for (const char* address : {"192.0.2.1", "192.0.2.1:31416", "[2001:db8::1]:31416", "localhost", ""}) {
        // "localhost" is a name and names are not resolved, so it counts as not local; an empty
        // string does too.
        EXPECT_FALSE(IsLocalAddress(address)) << address;
    }
}

TEST_F(Registry, ActivationSwitchesTheTrackerAndUpdatesAtOnce)
{
    TComputer* computer = computers->Add({"c", "h", "", 31416, {}, 0});
    TFakeTracker& tracker = TRegistryFixture::Tracker(*computer);
    // All the flags are set while the computer is inactive, so the activation below finds new data
    // to merge.
    tracker.online = tracker.authorized = tracker.newData = true;
    const TDateTime before = computer->LastStateChange();

    // The clock moves first, so the stamp of the state change must be later than before.
    fixture.clock.Advance(1000);
    computer->SetActive(true);
    EXPECT_TRUE(tracker.active);
    // One merge means SetActive(true) ran an update at once, without waiting for Update.
    EXPECT_EQ(tracker.merges, 1);
    EXPECT_TRUE(computer->Updated());
    EXPECT_GT(computer->LastStateChange(), before);
    EXPECT_EQ(computers->LastStateChange(), computer->LastStateChange());

    // Activating an active computer again does nothing: the activation count stays at 1.
    computer->SetActive(true);
    EXPECT_EQ(tracker.activations, 1);
    fixture.clock.Advance(1000);
    computer->SetActive(false);
    EXPECT_FALSE(tracker.active);
    // Deactivation also stamps the registry's LastStateChange with the current time.
    EXPECT_EQ(computers->LastStateChange(), fixture.clock.now);
    computer->ForceRefresh(); // nothing to force while inactive
    EXPECT_EQ(tracker.forced, 0);
}

// The update merges only fresh data of a reachable client, with the logging the preferences ask
// for.
TEST_F(Registry, UpdateMergesFreshDataWithThePreferredLogging)
{
    fixture.preferences.LogResults = false;
    fixture.preferences.LogXML = true;
    fixture.preferences.LogProgress = false;
    fixture.preferences.LogDetails = true;
    // The path is stored without a trailing slash, but the tracker gets it with one.
    fixture.preferences.SetLogPath("/tmp/results");
    TFakeTracker& tracker = AddClient("c", true, true, 7.2);
    ASSERT_EQ(tracker.merges, 0);
    // Without new data nothing merges, and the registry stays not updated.
    computers->Update();
    EXPECT_FALSE(computers->Updated());

    tracker.newData = true;
    computers->Update();
    EXPECT_EQ(tracker.merges, 1);
    EXPECT_TRUE(computers->Updated());
    // The flags the tracker gets follow from the four log switches set above.
    EXPECT_EQ(tracker.logFlags, TLogFlags().Set(lfCSV).Set(lfXML).Set(lfDetails));
    EXPECT_EQ(tracker.logPath, "/tmp/results/");

    // The flag is cleared by hand, so the check after the failed update shows that the failure set
    // nothing.
    computers->SetUpdated(false);
    tracker.newData = true;
    tracker.failUpdate = true;
    computers->Update();
    EXPECT_FALSE(computers->Updated());
}

// When many computers bring new data at once, a budget spreads their merges over several updates:
// once it is spent the rest keep their data (and are not marked updated), the next update starts
// with them, and every update merges at least one computer.
TEST_F(Registry, AMergeBudgetLeavesTheRestForTheNextUpdate)
{
    std::vector<TFakeTracker*> trackers;
    for (const char* name : {"a", "b", "c", "d"}) {
        TFakeTracker& tracker = AddClient(name, true, true, 7.2);
        // Each merge costs 10 ms on the manual clock. With a budget of 15, a merges (10 ms used)
        // and b merges (20 ms used), and the budget is then spent, so c and d wait.
        tracker.onMerge = [this] { fixture.clock.Advance(10); };
        trackers.push_back(&tracker);
    }
    const auto merges = [&] {
        std::vector<int> counts;
        for (const TFakeTracker* tracker : trackers) {
            counts.push_back(tracker->merges);
        }
        return counts;
    };
    for (TFakeTracker* tracker : trackers) {
        tracker->newData = true;
    }
    computers->Update(15);
    EXPECT_EQ(merges(), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_TRUE(computers->MergesPending());
    EXPECT_TRUE(computers->Items(1)->Updated());
    EXPECT_FALSE(computers->Items(2)->Updated());
    EXPECT_TRUE(trackers[2]->newData);

    trackers[0]->newData = true;
    // The pending c and d go first and use up the budget, so a, which has new data again, now
    // waits.
    computers->Update(15);
    EXPECT_EQ(merges(), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_TRUE(computers->MergesPending());

    // A budget of 5 is below one merge's 10 ms, but at least one computer merges in each update,
    // so a still merges.
    computers->Update(5);
    EXPECT_EQ(merges(), (std::vector<int>{2, 1, 1, 1}));
    EXPECT_FALSE(computers->MergesPending());

    // Without a budget everything merges in one go.
    for (TFakeTracker* tracker : trackers) {
        tracker->newData = true;
    }
    computers->Update();
    EXPECT_EQ(merges(), (std::vector<int>{3, 2, 2, 2}));
    EXPECT_FALSE(computers->MergesPending());
}

TEST_F(Registry, AFailingComputerDoesNotStopTheOthers)
{
    // The broken tracker fails during the update; the fine one must still merge, with a single
    // error logged.
    AddClient("broken", true, true, 7.2).brokenState = true;
    TFakeTracker& fine = AddClient("fine", true, true, 7.2);
    fine.newData = true;
    TLogCollector log;
    computers->Update();
    EXPECT_EQ(fine.merges, 1);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].text, "error while updating a computer");
    EXPECT_EQ(log.Lines()[0].level, llError);
    // The error line carries no computer name.
    EXPECT_EQ(log.Lines()[0].computer, "");
}

// With RememberState an unreachable computer keeps its last state on show: nothing is merged, it
// is redrawn once per offline interval, and its return moves LastStateChange.
TEST_F(Registry, RememberStateKeepsAnOfflineComputerOnShow)
{
    fixture.preferences.RememberState = true;
    TFakeTracker& tracker = AddClient("c", true, true, 7.2);
    TComputer& computer = *computers->FindByName("c");
    // The first update has no new data, so nothing merges; the data set below stays unmerged while
    // the computer is offline.
    computers->Update();

    tracker.online = false;
    tracker.newData = true;
    fixture.clock.Advance(1000);
    computers->Update();
    EXPECT_TRUE(computer.Updated()); // the first offline tick
    const TDateTime wentOffline = computer.LastStateChange();
    EXPECT_EQ(wentOffline, fixture.clock.now);
    std::vector<bool> redrawn;
    // Over 32 one-second ticks the computer is redrawn at 16 s and 32 s after going offline, so
    // redrawn[15] is the tick at 16 s.
    for (int second = 1; second <= 32; ++second) {
        fixture.clock.Advance(1000);
        computers->Update();
        redrawn.push_back(computer.Updated());
    }
    EXPECT_EQ(std::count(redrawn.begin(), redrawn.end(), true), 2); // at 16 s and 32 s
    EXPECT_TRUE(redrawn[15]);
    EXPECT_EQ(tracker.merges, 0);
    EXPECT_EQ(computer.LastStateChange(), wentOffline);

    tracker.online = true;
    fixture.clock.Advance(1000);
    computers->Update();
    // The merge on return uses the newData set while the computer was offline, which was kept, not
    // dropped.
    EXPECT_EQ(tracker.merges, 1);
    EXPECT_EQ(computer.LastStateChange(), fixture.clock.now);
}

TEST_F(Registry, AChangeOfSuspensionMovesLastStateChange)
{
    TFakeTracker& tracker = AddClient("c", true, true, 7.2);
    TComputer& computer = *computers->FindByName("c");
    tracker.suspended = true;
    fixture.clock.Advance(1000);
    const TDateTime before = computer.LastStateChange();
    EXPECT_TRUE(computer.Suspended()); // as at the start: no change
    // Suspended reads the tracker when it is asked and moves LastStateChange only when the answer
    // differs from the last one.
    EXPECT_EQ(computer.LastStateChange(), before);
    tracker.suspended = false;
    EXPECT_FALSE(computer.Suspended());
    // The change from suspended to running stamps LastStateChange with the time on the clock.
    EXPECT_EQ(computer.LastStateChange(), fixture.clock.now);
}

TEST_F(Registry, FindsComputersByTheirHostAndRecords)
{
    // Adds an active client with host info and a set of host IDs; the first client added below
    // gets IDs but no host info.
    auto withHost = [&](const std::string& name, const char* ip, const char* domain, std::set<std::int32_t> ids) {
        TFakeTracker& tracker = AddClient(name, true, true, 7.2);
        tracker.host_info = std::make_unique<THostInfo>();
        tracker.host_info->ip_addr = ip;
        tracker.host_info->domain_name = domain;
        tracker.hostIds = std::move(ids);
        return &tracker;
    };
    // This computer has ID 7 but no host info, so the first case skips it and finds "a".
    AddClient("no host info", true, true, 7.2).hostIds = {7};
    withHost("a", "10.0.0.1", "a.lan", {7, 8});
    withHost("b", "10.0.0.2", "b.lan", {7})->records = {42};
    const struct
    {
        std::int32_t id;
        const char* ip;
        const char* domain;
        const char* found; // nullptr: none
    } cases[] = {
        {7, "", "", "a"},
        {7, "10.0.0.2", "", "b"},
        {7, "", "b.lan", "b"},
        {8, "10.0.0.2", "", nullptr},
        {7, "10.0.0.1", "B.LAN", nullptr},
        {9, "", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.ip + " " + c.domain);
        TComputer* found = computers->FindByHost(c.id, c.ip, c.domain);
        EXPECT_EQ(found, c.found == nullptr ? nullptr : computers->FindByName(c.found));
    }
    // Records come from the trackers, so deleting b also removes record 42.
    EXPECT_TRUE(computers->ContainsRecord(42));
    EXPECT_FALSE(computers->ContainsRecord(43));

    TComputer* b = computers->FindByName("b");
    EXPECT_TRUE(computers->Contains(b));
    EXPECT_EQ(computers->Next(computers->FindByName("a")), b);
    EXPECT_EQ(computers->Next(b), nullptr);
    ASSERT_TRUE(computers->Delete(b));
    EXPECT_FALSE(computers->Contains(b));
    EXPECT_FALSE(computers->ContainsRecord(42));
    // A second delete of the same computer fails.
    EXPECT_FALSE(computers->Delete(b));
}

TEST_F(Registry, AnEmptyRegistryHasNoStateChange)
{
    // With no computers, LastStateChange is -1.
    EXPECT_EQ(computers->LastStateChange(), -1);
    EXPECT_FALSE(computers->Updated());
    EXPECT_EQ(computers->First(), nullptr);
    EXPECT_EQ(computers->FirstReady(-1), nullptr);
}

} // namespace
} // namespace hm::test
