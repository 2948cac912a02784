/*
 * Starts three real clients once for the whole suite and gives each test a fresh TComputers in its
 * own sandbox, which lists those clients as computers. Activation makes a computer's connection,
 * ticking brings it online and ready, and FirstReady, NextReady and TWorkerRpc pick ready
 * computers by a minimum client version. Jobs go through a TThreadPool onto the shared
 * TThreadQueue. A job uses either the computer's own connection from JobTarget or, once Rpc is
 * reset, a connection of its own. Results are gathered with pool.Collect or looked up by job ID
 * with FindMessage. If a client fails to start, the error is kept in s_error and every test stops
 * in SetUp.
 */
#include "core/computers/computers.h"
#include "core/computers/worker_rpc.h"
#include "core/foundation/file_io.h"
#include "core/foundation/xml_parser.h"
#include "core/jobs/thread_pool.h"
#include "core/jobs/thread_queue.h"
#include "core/program/client_tracker.h"
#include "core/rpc/rpc_client.h"
#include "core/settings/preferences.h"
#include "peer/boinc_peer.h"
#include "support/fake_rpc_server.h"
#include "support/log_collector.h"
#include "support/sandbox.h"
#include "support/wait.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace hm::test {
namespace {

using namespace std::chrono_literals;

// The loopback address shared by every peer.
constexpr const char* kLocal = "127.0.0.1";
constexpr int kPeers = 3;

// The requests of the client configuration, as a job sends them.
std::string GetConfig(TRpcClient& rpc)
{
    // Walks the reply's items until the cc_config element and returns its raw inner text. The
    // result is empty when no such element is present, including when the reply is empty.
    TXMLParser parser(rpc.Call("<get_cc_config/>"));
    TXMLItem item;
    std::string text;
    while (!parser.NextItem(item)) {
        if (parser.ReadRaw(item, "cc_config", text)) {
            return text;
        }
    }
    return {};
}

bool SetConfig(TRpcClient& rpc, const std::string& text)
{
    // Either reply form counts as success: a bare success element, or a status of 0.
    const std::string reply = rpc.Call("<set_cc_config>\n" + text + "</set_cc_config>\n");
    return reply.find("<success/>") != std::string::npos || reply.find("<status>0</status>") != std::string::npos;
}

// Three private clients for the whole suite: two with passwords, one without.
class RealClients : public ::testing::Test
{
protected:
    // Peers 0 and 1 get the passwords "peer-pw-0" and "peer-pw-1", and peer 2 gets an empty one.
    // On the first failure the error is kept and the loop stops, so later slots stay null.
    static void SetUpTestSuite()
    {
        for (int i = 0; i < kPeers; ++i) {
            TBoincPeerOptions options;
            options.password = i == 2 ? "" : "peer-pw-" + std::to_string(i);
            auto peer = std::make_unique<TBoincPeer>(options);
            std::string error;
            if (!peer->Start(error)) {
                s_error = error;
                return;
            }
            s_peers[i] = std::move(peer);
        }
    }
    // Runs after the last test. Slots that never held a peer are null, and resetting them does
    // nothing.
    static void TearDownTestSuite()
    {
        for (auto& peer : s_peers) {
            peer.reset();
        }
    }

    void SetUp() override
    {
        // Checked before anything touches s_peers, whose slots may be null after a failed start.
        ASSERT_TRUE(s_error.empty()) << s_error;
        TComputersOptions options;
        options.ConfigFile = sandbox.File("computers.ini");
        options.SystemRoot = sandbox.File("root");
        options.MakeTracker = ClientTrackerFactory();
        // A new TComputers per test, on this test's sandbox files, so no computer list carries
        // over between tests.
        computers = std::make_unique<TComputers>(preferences, std::move(options));
    }

    static TBoincPeer& Peer(int i) { return *s_peers[i]; }
    static std::string Name(int i) { return "peer" + std::to_string(i); }

    // The three peers as active computers, answering and authorized.
    void AddPeers()
    {
        for (int i = 0; i < kPeers; ++i) {
            // Added in the order peer0, peer1, peer2. The tests rely on this, for example that
            // First() is peer0.
            TComputer* computer = computers->Add({Name(i), kLocal, Peer(i).Password(), Peer(i).Port(), {}, 0});
            ASSERT_NE(computer, nullptr);
            computer->SetActive(true);
        }
        // Ticks the computers until all three are ready, and fails the test if that never happens.
        ASSERT_TRUE(TickUntil(*computers, [&] { return CountReady() == kPeers; }));
    }

    int CountReady() const
    {
        int count = 0;
        // A minimum of -1 admits every ready computer, as the version cases below show.
        for (TComputer* c = computers->FirstReady(-1); c != nullptr; c = computers->NextReady(-1, c)) {
            ++count;
        }
        return count;
    }

    static inline std::unique_ptr<TBoincPeer> s_peers[kPeers];
    static inline std::string s_error;

    TSandbox sandbox;
    THMPreferences preferences;
    std::unique_ptr<TComputers> computers;
    TThreadQueue jobs; // after the computers, so that it is stopped first
};

TEST_F(RealClients, ActivationReadinessAndVersions)
{
    // peer0 once more, with a password it does not know.
    for (int i = 0; i < kPeers; ++i) {
        // Added but not yet active, so none of them has a connection.
        computers->Add({Name(i), kLocal, Peer(i).Password(), Peer(i).Port(), {}, 0});
    }
    TComputer* refused = computers->Add({"refused", kLocal, "not-the-password", Peer(0).Port(), {}, 0});
    EXPECT_EQ(computers->FirstReady(-1), nullptr);
    EXPECT_EQ(computers->First()->rpc(), nullptr);
    for (TComputer* c = computers->First(); c != nullptr; c = computers->Next(c)) {
        c->SetActive(true);
        // Activation creates the connection at once, before any tick.
        EXPECT_NE(c->rpc(), nullptr);
    }
    // "refused" connects, so it counts as online, but it is never authorized. The ready count
    // therefore stays at 3 of the 4 computers.
    ASSERT_TRUE(TickUntil(*computers, [&] { return CountReady() == kPeers && refused->Online(); }));
    EXPECT_FALSE(refused->Authorized());
    EXPECT_TRUE(computers->Updated() || computers->LastStateChange() > 0);

    // All three peers run the same client, so all report one version.
    const double version = computers->First()->client_version();
    EXPECT_GE(version, 7.0);
    for (int i = 0; i < kPeers; ++i) {
        TComputer* computer = computers->FindByName(Name(i));
        EXPECT_EQ(computer->client_version(), version);
        EXPECT_TRUE(computer->run_mode() >= 1 && computer->run_mode() <= 3) << computer->run_mode();
        // Each is reported as local because it is reached at the loopback address.
        EXPECT_EQ(computer->Local(), tsTrue);
    }
    const struct
    {
        double minimum;
        const char* first; // nullptr: none
    } cases[] = {{-1, "peer0"}, {5.1, "peer0"}, {version, "peer0"}, {version + 0.0001, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minimum);
        EXPECT_EQ(computers->FirstReady(c.minimum), c.first ? computers->FindByName(c.first) : nullptr);
    }
    EXPECT_EQ(computers->LocalClient(), computers->FindByName("peer0"));

    {
        // Borrows the first ready computer whose version is at least 5.0, which is peer0. While it
        // is borrowed, its connection is held open.
        TWorkerRpc borrowed(*computers, 5.0);
        ASSERT_NE(borrowed.Rpc(), nullptr);
        EXPECT_EQ(borrowed.ComputerName(), "peer0");
        EXPECT_TRUE(borrowed.Rpc()->StayOpen());
        ASSERT_TRUE(borrowed.Rpc()->Open()); // requests open the connection themselves
        EXPECT_FALSE(GetConfig(*borrowed.Rpc()).empty());
        // No client reaches version + 1, so nothing is borrowed.
        TWorkerRpc none(*computers, version + 1);
        EXPECT_EQ(none.Rpc(), nullptr);
    }
    // Once both borrowers leave the scope, peer0's connection is no longer held open.
    EXPECT_FALSE(computers->First()->rpc()->StayOpen());

    // Switched off, a computer is neither online nor offered; switched on, it is back.
    TComputer* first = computers->First();
    const TDateTime before = first->LastStateChange();
    // The short sleep lets the new state-change time differ measurably from `before`.
    std::this_thread::sleep_for(5ms);
    first->SetActive(false);
    EXPECT_GT(first->LastStateChange(), before);
    EXPECT_FALSE(first->Online());
    EXPECT_EQ(first->rpc(), nullptr);
    // With peer0 off, peer1 becomes the first ready computer.
    EXPECT_EQ(computers->FirstReady(-1), computers->FindByName("peer1"));
    first->SetActive(true);
    // After reactivation peer0 is first again, because readiness follows list order, not the time
    // of activation.
    ASSERT_TRUE(TickUntil(*computers, [&] { return computers->FirstReady(-1) == first; }));
}

// One batch sets a marked configuration on every client and reads it back, while other jobs read
// the configuration over connections of their own: twelve jobs, never more than four at once.
TEST_F(RealClients, JobsSetAndReadTheConfigurationOnAllAtOnce)
{
    AddPeers();
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    // Wraps a job body so that it counts how many jobs run at once and records the highest count
    // in `most`. The sleep after the body keeps each job occupying its place long enough for the
    // others to overlap it.
    auto counted = [&](TJobProcedure body) -> TJobProcedure {
        return [&running, &most, body](TJobContext& context) {
            const int now = ++running;
            int seen = most.load();
            // On failure compare_exchange_weak reloads `seen`. The loop ends once the swap
            // succeeds or another thread has already raised `most` to at least `now`.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            TJobOutcome outcome = body(context);
            context.Sleep(300ms); // overlap with the others
            --running;
            return outcome;
        };
    };
    TThreadPool pool;
    std::vector<std::pair<TJobID, std::string>> writes; // job, marker
    for (int i = 0; i < kPeers; ++i) {
        const TComputer& computer = *computers->FindByName(Name(i));
        // The peer's own configuration file, which must contain the opening tag so that the marker
        // can be placed.
        const std::string original = ReadWholeFile(Peer(i).DataDir() + "/cc_config.xml").value_or("");
        ASSERT_NE(original.find("<cc_config>"), std::string::npos);
        const std::string marker = "<!-- hivemeter batch " + Name(i) + " -->";
        std::string text = original;
        // 11 is the length of "<cc_config>", so the marker goes right after the opening tag.
        text.insert(text.find("<cc_config>") + 11, "\n" + marker);
        // The writer runs over the computer's shared connection. It sets the text, asks the client
        // to re-read it, and returns what it reads back so the marker can be checked.
        writes.emplace_back(pool.AddJob(jobs, computer.JobTarget(), counted([text](TJobContext& context) {
                                            TRpcClient& rpc = context.Rpc();
                                            if (!SetConfig(rpc, text) || !rpc.CallForSuccess("<read_cc_config/>\n")) {
                                                return TJobOutcome{false, "not set"};
                                            }
                                            return TJobOutcome{true, GetConfig(rpc)};
                                        })),
                            marker);
        for (int reader = 0; reader < 3; ++reader) {
            TJobTarget own = computer.JobTarget();
            own.Rpc.reset(); // a connection of its own, so that it can run beside the writer
            pool.AddJob(jobs, own, counted([](TJobContext& context) {
                            const std::string read = GetConfig(context.Rpc());
                            return TJobOutcome{!read.empty(), read};
                        }));
        }
    }
    // 3 peers × (1 writer + 3 readers) = 12 jobs.
    ASSERT_EQ(pool.Count(), 12u);
    const std::vector<TJobID> ids = pool.IDs();
    std::vector<TJobResult> results;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (auto& result : pool.Collect(jobs)) {
                results.push_back(std::move(result));
            }
            return pool.IsEmpty();
        },
        60s));
    // Twelve jobs, each holding its place for at least 300 ms, reach the cap of four at once and
    // never go beyond it.
    EXPECT_EQ(most.load(), 4);
    for (const auto& result : results) {
        EXPECT_TRUE(result.Success) << result.Computer << ": " << result.Text;
    }
    for (std::size_t i = 0; i < writes.size(); ++i) {
        // Each writer's result names its own peer and holds that peer's marker. The marker is also
        // in the peer's file on disk.
        const auto result = jobs.FindMessage(writes[i].first);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->Computer, Name(static_cast<int>(i)));
        EXPECT_NE(result->Text.find(writes[i].second), std::string::npos) << result->Text;
        EXPECT_NE(
            ReadWholeFile(Peer(static_cast<int>(i)).DataDir() + "/cc_config.xml").value_or("").find(writes[i].second),
            std::string::npos);
        // After the jobs, no shared connection is left held open.
        EXPECT_FALSE(computers->FindByName(Name(static_cast<int>(i)))->rpc()->StayOpen());
    }
    // Every result is found by its own ID.
    for (const auto& id : ids) {
        const auto result = jobs.FindMessage(id);
        ASSERT_TRUE(result);
        // Every collected ID finds a result whose ID matches by digest.
        EXPECT_TRUE(SameDigest(result->ID, id));
    }
}

// A computer that never answers the connect holds one place until its time limit, and only that
// one: the jobs for the other computers run and finish meanwhile.
TEST_F(RealClients, AnUnreachableComputerEndsAtItsLimitAndHoldsNobodyUp)
{
    AddPeers();
    // A server that never completes a connect, so a job aimed at it waits on the connect itself.
    auto silent = TFakeRpcServer::NotAccepting();
    TLogCollector log;
    TThreadPool pool;
    // No password and no connection of its own, so the job has to connect to the silent port and
    // never gets in.
    TJobTarget nowhere{"nowhere", kLocal, silent->Port(), "", nullptr};
    // The body would succeed, but it is never reached before the 5 s limit.
    const TJobID stuck = pool.AddJob(
        jobs, nowhere,
        [](TJobContext&) {
            return TJobOutcome{true, {}};
        },
        5s);
    std::vector<TJobID> others;
    // Six jobs, two per peer, all over the computers' shared connections.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kPeers; ++i) {
            others.push_back(pool.AddJob(jobs, computers->FindByName(Name(i))->JobTarget(), [](TJobContext& context) {
                const std::string text = GetConfig(context.Rpc());
                return TJobOutcome{!text.empty(), {}};
            }));
        }
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
            return std::all_of(others.begin(), others.end(),
                               [&](const TJobID& id) { return jobs.FindMessage(id).has_value(); });
        },
        20s));
    // All six have finished while the stuck job still runs, so it held only its own place.
    EXPECT_EQ(jobs.Status(stuck), TJobStatus::Running);
    for (const auto& id : others) {
        EXPECT_TRUE(jobs.FindMessage(id)->Success);
    }

    ASSERT_TRUE(WaitUntil([&] { return jobs.FindMessage(stuck).has_value(); }, 20s));
    const TJobResult result = *jobs.FindMessage(stuck);
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.Text, "Stopped at the time limit of 5 seconds");
    const auto lines = log.Lines();
    // The time-limit result is also logged as an error under the target's name.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
        return line.computer == "nowhere" && line.text == result.Text && line.level == llError;
    }));
}

// Cancelling a batch breaks off the running jobs' polls and requests at once and ends the waiting
// ones without reaching their clients; the computers' connections stay usable.
TEST_F(RealClients, ACancelledBatchStopsPromptly)
{
    AddPeers();
    TLogCollector log;
    TThreadPool pool;
    std::atomic<int> polls{0};
    std::vector<TJobID> ids;
    // Eight jobs. Jobs 0 to 2 use the shared connections of peer0 to peer2, and jobs 3 to 7 open
    // connections of their own.
    for (int job = 0; job < 8; ++job) {
        TJobTarget target = computers->FindByName(Name(job % kPeers))->JobTarget();
        if (job >= kPeers) {
            target.Rpc.reset();
        }
        ids.push_back(pool.AddJob(
            jobs, target,
            [&polls](TJobContext& context) {
                // Polls until a request fails or the job is stopped.
                context.Poll(200ms, 1000, [&] {
                    ++polls;
                    return context.Rpc().Call("<get_cc_status/>\n").empty();
                });
                return TJobOutcome{false, "polled"};
            },
            120s));
    }
    // Waits until four jobs, the most that run at once, are polling and at least eight polls have
    // happened, so cancelling lands mid-poll. The other four jobs are still waiting.
    ASSERT_TRUE(WaitUntil([&] { return jobs.Running() == 4 && polls.load() >= 8; }, 20s));
    pool.Cancel();
    // Uncancelled they would poll for 200 s.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return std::all_of(ids.begin(), ids.end(),
                               [&](const TJobID& id) { return jobs.FindMessage(id).has_value(); });
        },
        15s));
    for (const auto& id : ids) {
        const auto result = jobs.FindMessage(id);
        EXPECT_FALSE(result->Success);
        // Running and waiting jobs alike end as "cancelled".
        EXPECT_EQ(result->Text, "cancelled");
    }
    // Cancelling writes no log line.
    EXPECT_TRUE(log.Lines().empty());

    TThreadPool next;
    // A new pool on the same queue, over peer0's shared connection, which must still answer after
    // the cancel.
    const TJobID after = next.AddJob(jobs, computers->First()->JobTarget(), [](TJobContext& context) {
        return TJobOutcome{!GetConfig(context.Rpc()).empty(), {}};
    });
    ASSERT_TRUE(WaitUntil([&] { return jobs.FindMessage(after).has_value(); }, 20s));
    EXPECT_TRUE(jobs.FindMessage(after)->Success);
}

} // namespace
} // namespace hm::test
