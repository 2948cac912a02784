// Commands on the job queue against a real client: every request that does not succeed gets one
// failure line for its computer, whatever the others do, and each computer's refresh is forced.
#include "core/commands/command_runner.h"
#include "core/computers/computers.h"
#include "core/jobs/thread_queue.h"
#include "core/settings/preferences.h"
#include "peer/boinc_peer.h"
#include "peer/loopback.h"
#include "support/fake_tracker.h"
#include "support/log_collector.h"
#include "support/sandbox.h"
#include "support/wait.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

namespace hm::test {
namespace {

using namespace std::chrono_literals;

// Each test starts one real client in SetUp. Every computer added points at that client unless a
// different port is given.
class CommandRunner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        // A client that fails to start ends the test here, with its error as the failure message.
        ASSERT_TRUE(peer.Start(error)) << error;
    }

    TComputer* Add(const std::string& name, int port)
    {
        // The computer uses the peer's password and the given port, so passing a closed port gives
        // a computer that nobody answers. It must be active to take part.
        TComputer* computer = computers.Add({name, "127.0.0.1", peer.Password(), port, {}, 0});
        computer->SetActive(true);
        return computer;
    }

    // Counts error lines that begin with the failure prefix, keyed by computer name. Computers
    // with no such line are absent, so an expected map lists only the failing ones.
    std::map<std::string, int> FailureLines() const
    {
        std::map<std::string, int> lines;
        for (const auto& line : log.Lines()) {
            if (line.level == llError && line.text.starts_with("Couldn't successfully execute command")) {
                ++lines[line.computer];
            }
        }
        return lines;
    }

    bool Finish(TCommandRunner& runner)
    {
        // Polls every 20 ms until Collect returns false, meaning the runner has no work left.
        // Returns false if that has not happened within 60 s.
        return WaitUntil([&] { return !runner.Collect(); }, 60s, 20ms);
    }

    TBoincPeer peer;
    TSandbox sandbox;
    THMPreferences preferences;
    // Members are destroyed in reverse order, so the queue and log go before the computers they
    // serve.
    TComputers computers{preferences, HeldStateOptions(sandbox.File("computers.ini"))};
    TThreadQueue queue;
    TLogCollector log;
};

TEST_F(CommandRunner, OneFailureLinePerFailedRequestAndTheOthersServed)
{
    std::vector<TComputerRequests> targets;
    for (const char* name : {"c1", "c2", "c3", "c4"}) {
        TComputer* computer = Add(name, peer.Port());
        targets.push_back({computer->ID(), name, {TCommandRequest(TCommandRequest::NetworkAvailable)}});
    }
    // The client refuses to update a project it does not have.
    targets[2].requests.emplace_back(TCommandRequest::Project, ckUpdate, "http://nowhere.example/");
    // Nobody answers there.
    TComputer* dead = Add("c5", ClosedLoopbackPort());
    targets.push_back({dead->ID(), "c5",
                       {TCommandRequest(TCommandRequest::RunBenchmarks), TCommandRequest(TCommandRequest::NetworkAvailable)}});

    TCommandRunner runner(computers, queue);
    runner.Run("retry communication", targets);
    ASSERT_TRUE(Finish(runner));
    // c3 gets one line for its failed project update, and c5 gets two, one for each of its
    // requests that reached no one. c1, c2 and c4 are absent.
    EXPECT_EQ(FailureLines(), (std::map<std::string, int>{{"c3", 1}, {"c5", 2}}));
    EXPECT_TRUE(log.Contains("Couldn't successfully execute command 'retry communication' on computer c3"));
    for (const char* name : {"c1", "c2", "c3", "c4", "c5"}) {
        // Each computer gets one forced refresh, whatever its requests did. c5 has two failed
        // requests and still shows exactly 1.
        EXPECT_EQ(FakeTracker(*computers.FindByName(name)).forced, 1) << name;
    }
}

TEST_F(CommandRunner, RequestsGoInOrderOverOneConnectionAndFailuresAreCountedPerRequest)
{
    TComputer* computer = Add("solo", peer.Port());
    std::mutex mutex;
    std::vector<std::string> sent;
    // The mutex guards `sent`, because the sender runs on a job thread. The sender fails the
    // request for "second" only.
    TCommandSender sender = [&](TRpcClient& rpc, const TCommandRequest& request) {
        std::lock_guard lock(mutex);
        sent.push_back(request.projectUrl);
        return rpc.IsConnected() && request.projectUrl != "second";
    };
    TComputerRequests target{computer->ID(), "solo", {}};
    for (const char* url : {"first", "second", "third"}) {
        target.requests.emplace_back(TCommandRequest::Project, ckSuspend, url);
    }
    TCommandRunner runner(computers, queue, sender);
    runner.Run("suspend", {target});
    // The runner reports busy straight after Run, before anything is collected.
    EXPECT_TRUE(runner.Busy());
    ASSERT_TRUE(Finish(runner));
    // All three are sent in order, so the failure of "second" does not stop "third".
    EXPECT_EQ(sent, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(FailureLines(), (std::map<std::string, int>{{"solo", 1}}));

    // A computer removed before its job ends is not looked for again.
    TCommandRunner later(computers, queue, sender);
    // The computer is deleted while its job may still be running, and Finish must still return
    // true.
    later.Run("suspend", {target});
    computers.Delete(computer);
    ASSERT_TRUE(Finish(later));
}

} // namespace
} // namespace hm::test
