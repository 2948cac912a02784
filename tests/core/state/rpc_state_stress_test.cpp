/*
 * Stress test: three owner threads each drive two TRpcState objects with random calls while their
 * refresh threads poll a TClientFarm. Merges happen only through TryLock, so an owner never waits
 * on a running refresh. Once the owners are joined, each state is pointed back at its own client,
 * refreshed fully and stopped with the others.
 */
#include "core/state/rpc_state.h"
#include "support/client_farm.h"

#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

// Owners that pause, start, force, reconfigure, merge and stop their refresh states while the
// refresh threads run against the farm as fast as they can. Run under ThreadSanitizer too.
namespace hm::test {
namespace {

using namespace std::chrono_literals;

// Each farm client's counts, which bound every merge's checks.
constexpr int kTasks = 30;
constexpr int kProjects = 3;

// A tracker's turn: take the refresh in when no refresh runs, and look at what it holds.
void Merge(TRpcState& state, TStateContainer& tracker, int& merges)
{
    // TryLock rather than Lock, so the owner skips its turn while a refresh holds the lock; it
    // also skips when nothing new was read.
    TStateLock lock = state.TryLock();
    if (!lock || !state.Updated()) {
        return;
    }
    // A refresh never leaves more than one client's worth of records behind.
    EXPECT_LE(state.results.Count(), static_cast<std::size_t>(kTasks));
    EXPECT_LE(state.projects.Count(), static_cast<std::size_t>(kProjects));
    // Same order as the desktop's merge. Assign is expected to leave the state's results empty,
    // which is checked below.
    tracker.ClearUpdated();
    tracker.Assign(state);
    tracker.PurgeStale();
    ++merges;
    EXPECT_TRUE(state.results.empty());
    EXPECT_LE(tracker.results.Count(), static_cast<std::size_t>(kTasks));
    // Every merged result must still find its project after PurgeStale.
    for (const TResult& result : tracker.results) {
        EXPECT_NE(tracker.projects.ProjectOf(result), nullptr) << result.name;
    }
}

// One owner thread with its states: every call that the desktop makes, in random order.
void Own(TClientFarm& farm, std::vector<std::unique_ptr<TRpcState>>& states, unsigned seed, int& merges)
{
    // Seeded per owner, so each owner's sequence of calls repeats between runs, though the thread
    // timing does not.
    std::mt19937 random(seed);
    std::vector<TStateContainer> trackers(states.size());
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    // Stops after 4000 steps or 3 s, whichever comes first.
    for (int step = 0; step < 4000 && std::chrono::steady_clock::now() < deadline; ++step) {
        const std::size_t which = random() % states.size();
        TRpcState& state = *states[which];
        // Cases 0 to 5 each come once in ten draws; 6 to 9 all fall to the default, so four draws
        // in ten force a refresh and try a merge.
        switch (random() % 10) {
        case 0:
            state.Pause();
            break;
        case 1:
            state.Start();
            break;
        case 2:
            state.Stop();
            state.Start();
            break;
        case 3: {
            TClientInit settings = state.Settings();
            // May point the state at another farm client; the check after the run restores each
            // state's own port.
            settings.Port = farm.Port(static_cast<int>(random() % farm.Ports().size()));
            state.Reconfigure(settings);
            break;
        }
        case 4: {
            TClientInit settings = state.Settings();
            // The refresh intervals become {0, 0} or {0, 1}, and the read timeout falls between
            // 3000 and 5999.
            settings.Intervals = {0, static_cast<int>(random() % 2)};
            state.Reconfigure(settings);
            state.SetReadTimeout(3000 + static_cast<int>(random() % 3000));
            break;
        }
        case 5:
            state.msgs_updated();
            // Reads these flags only to race with the refresh thread; the result is discarded.
            static_cast<void>(state.online() && state.authorized() && state.running_update());
            break;
        default:
            state.SetForce();
            Merge(state, trackers[which], merges);
            break;
        }
        // One step in four sleeps for up to 3 ms, varying the interleaving.
        if (random() % 4 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        }
    }
}

TEST(RpcStateStress, OwnersRacingRefreshesLeaveConsistentStates)
{
    constexpr int kOwners = 3;
    constexpr int kStatesPerOwner = 2;
    // Six farm clients, one for each state.
    TClientFarm farm({.clients = kOwners * kStatesPerOwner, .tasksPerClient = kTasks, .projects = kProjects});
    std::string error;
    ASSERT_TRUE(farm.Start(error)) << error;

    std::vector<std::vector<std::unique_ptr<TRpcState>>> owned(kOwners);
    for (int owner = 0; owner < kOwners; ++owner) {
        for (int i = 0; i < kStatesPerOwner; ++i) {
            const int client = owner * kStatesPerOwner + i;
            owned[owner].push_back(std::make_unique<TRpcState>(TClientInit{.Name = "stress-" + std::to_string(client),
                                                                           .Host = "127.0.0.1",
                                                                           .Port = farm.Port(client),
                                                                           .Intervals = TIntervals{0, 0}}));
            owned[owner].back()->Start();
        }
    }
    std::vector<int> merges(kOwners, 0);
    {
        // The jthreads join at the end of this block, so the merge counts read after it are final.
        std::vector<std::jthread> owners;
        for (int owner = 0; owner < kOwners; ++owner) {
            owners.emplace_back(
                [&, owner] { Own(farm, owned[owner], 1234u + static_cast<unsigned>(owner), merges[owner]); });
        }
    }
    int total = 0;
    for (int count : merges) {
        total += count;
    }
    EXPECT_GT(total, 0) << "no merge ever met a finished refresh";

    // Afterwards every state refreshes as before, each from its own client, and holds exactly one
    // refresh's worth of records.
    std::vector<TRpcState*> all;
    std::vector<int> before;
    for (int owner = 0; owner < kOwners; ++owner) {
        for (int i = 0; i < kStatesPerOwner; ++i) {
            TRpcState& state = *owned[owner][i];
            TClientInit settings = state.Settings();
            // The state's index in all equals its client index, undoing the random port changes.
            settings.Port = farm.Port(static_cast<int>(all.size()));
            state.Reconfigure(settings);
            state.Start();
            all.push_back(&state);
        }
    }
    for (std::size_t client = 0; client < all.size(); ++client) {
        before.push_back(farm.StatesServed(static_cast<int>(client)));
    }
    for (std::size_t client = 0; client < all.size(); ++client) {
        TRpcState& state = *all[client];
        TStateLock lock;
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline &&
               !(farm.StatesServed(static_cast<int>(client)) > before[client] + 1 && (lock = state.TryLock()))) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(lock.owns_lock()) << "client " << client;
        EXPECT_TRUE(state.online());
        EXPECT_EQ(state.results.Count(), static_cast<std::size_t>(kTasks));
        EXPECT_EQ(state.projects.Count(), static_cast<std::size_t>(kProjects));
    }
    // Stops all states together; afterwards none runs and each holds no results.
    TRpcState::StopAll(all);
    for (TRpcState* state : all) {
        EXPECT_FALSE(state->running());
        EXPECT_TRUE(state->results.empty());
    }
}

} // namespace
} // namespace hm::test
