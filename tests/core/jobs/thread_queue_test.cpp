/*
 * Runs TThreadQueue against a fake RPC server that accepts connections and stays silent. Every
 * job's connection succeeds, so only the procedures decide the outcome. Jobs added with AddJob run
 * on worker threads, at most four at a time, in the order they were added. Their results are found
 * through FindMessage and disappear once the queue's clock passes five minutes. Tests also check
 * that job ids stay unique across threads. They also check how outcomes, exceptions, poll and time
 * limits and unreachable clients are reported and logged.
 */
#include "core/jobs/thread_pool.h"
#include "core/jobs/thread_queue.h"
#include "core/rpc/rpc_client.h"
#include "peer/boinc_peer.h"
#include "peer/loopback.h"
#include "support/fake_rpc_server.h"
#include "support/log_collector.h"
#include "support/wait.h"

#include <algorithm>
#include <mutex>
#include <semaphore>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

namespace hm::test {
namespace {

using namespace std::chrono_literals;

// The jobs here test the queue, not a client: a server that accepts and stays silent lets every
// job connect.
class JobQueue : public ::testing::Test
{
protected:
    // Every job targets the loopback fake server under the given computer name.
    TJob Job(std::string name, TJobProcedure procedure)
    {
        TJob job;
        job.Target.Name = std::move(name);
        job.Target.Host = "127.0.0.1";
        job.Target.Port = server.Port();
        job.Procedure = std::move(procedure);
        return job;
    }

    TFakeRpcServer server{fake::Silent()};
};

TEST_F(JobQueue, AtMostFourRunInTheOrderTheyWereAdded)
{
    TThreadQueue queue;
    std::mutex mutex;
    std::vector<int> started;
    // Starts at zero. Each job blocks in try_acquire_for until the test releases one permit, so
    // the test decides when each job ends.
    std::counting_semaphore<16> permits(0);
    std::vector<TJobID> ids;
    for (int i = 0; i < 10; ++i) {
        ids.push_back(queue.AddJob(Job("c" + std::to_string(i), [&, i](TJobContext&) {
            {
                std::lock_guard lock(mutex);
                started.push_back(i);
            }
            // A job whose permit never comes gives up after 10 s and reports failure, which the
            // Success check below would catch.
            return TJobOutcome{permits.try_acquire_for(10s), "job " + std::to_string(i)};
        })));
    }
    auto startedCount = [&] {
        std::lock_guard lock(mutex);
        return started.size();
    };
    auto finishedCount = [&] {
        // A job counts as finished once its result can be found.
        return std::count_if(ids.begin(), ids.end(),
                             [&](const TJobID& id) { return queue.FindMessage(id).has_value(); });
    };
    // Each finished job makes room for exactly one more, the next one added.
    for (std::size_t finished = 0; finished < 10; ++finished) {
        // With this many jobs finished, four plus that many have started, capped at ten. After 0
        // finished, jobs 0 to 3 run and job 4 waits; after the first release one of them ends and
        // job 4 starts.
        const std::size_t expected = std::min<std::size_t>(4 + finished, 10);
        ASSERT_TRUE(WaitUntil([&] { return startedCount() >= expected; })) << finished;
        EXPECT_EQ(startedCount(), expected);
        // Running is read while jobs are blocked, so it must never exceed the four the queue
        // allows.
        EXPECT_LE(queue.Running(), 4);
        EXPECT_NE(queue.Status(ids[expected - 1]), TJobStatus::Waiting);
        if (expected < 10) {
            EXPECT_EQ(queue.Status(ids[expected]), TJobStatus::Waiting);
        }
        permits.release();
        // Waits for the released job to end before the next round, so each round frees exactly one
        // slot.
        ASSERT_TRUE(WaitUntil([&] { return finishedCount() == static_cast<std::ptrdiff_t>(finished + 1); }));
    }
    // The first four start together, so their threads may begin in any order.
    std::sort(started.begin(), started.begin() + 4);
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (int i = 0; i < 10; ++i) {
        const auto result = queue.FindMessage(ids[i]);
        ASSERT_TRUE(result);
        EXPECT_TRUE(SameDigest(result->ID, ids[i]));
        EXPECT_EQ(result->Computer, "c" + std::to_string(i));
        EXPECT_TRUE(result->Success);
        EXPECT_EQ(result->Text, "job " + std::to_string(i));
    }
}

TEST_F(JobQueue, AJobWaitsUntilItIsReady)
{
    TThreadQueue queue;
    // The false argument adds the job but keeps it from running until SetReady.
    const TJobID held = queue.AddJob(Job("held", [](TJobContext&) { return TJobOutcome{true, {}}; }), false);
    const TJobID free = queue.AddJob(Job("free", [](TJobContext&) { return TJobOutcome{true, {}}; }));
    ASSERT_TRUE(WaitUntil([&] { return queue.FindMessage(free).has_value(); }));
    // A finished job's worker is removed, though its result stays findable.
    ASSERT_TRUE(WaitUntil([&] { return !queue.FindWorker(free); })); // cleared away
    EXPECT_EQ(queue.Status(held), TJobStatus::Waiting);
    EXPECT_TRUE(queue.FindWorker(held));

    EXPECT_TRUE(queue.SetReady(held));
    ASSERT_TRUE(WaitUntil([&] { return queue.FindMessage(held).has_value(); }));
    // SetReady succeeds only on a held job that has not run. It fails for a job that already ran
    // and for an id the queue never saw.
    EXPECT_FALSE(queue.SetReady(held));
    EXPECT_FALSE(queue.SetReady(NewJobID()));
    EXPECT_EQ(queue.Status(NewJobID()), TJobStatus::Unknown);
}

TEST_F(JobQueue, AResultIsKeptForFiveMinutes)
{
    // Atomic because the queue's thread reads the offset through the clock while the test changes
    // it.
    std::atomic<std::int64_t> offset{0};
    const auto base = std::chrono::steady_clock::now();
    TThreadQueueOptions options;
    options.Clock = [&] { return base + std::chrono::milliseconds(offset.load()); };
    TThreadQueue queue(options);
    const TJobID id = queue.AddJob(Job("c", [](TJobContext&) { return TJobOutcome{true, "kept"}; }));
    ASSERT_TRUE(WaitUntil([&] { return queue.FindMessage(id).has_value(); }));

    // Exactly five minutes after the result, it is still kept. The sleep lets the queue's
    // background rounds see that moment too.
    offset = 300000;
    std::this_thread::sleep_for(250ms); // the queue's own rounds run meanwhile
    EXPECT_EQ(queue.FindMessage(id)->Text, "kept");
    EXPECT_EQ(queue.Status(id), TJobStatus::Finished);
    // One millisecond more and both the result and the job's status are gone, even without waiting
    // for a round.
    offset = 300001;
    EXPECT_FALSE(queue.FindMessage(id));
    EXPECT_EQ(queue.Status(id), TJobStatus::Unknown);
}

TEST(JobID, UniqueEvenWhenMadeInTheSameInstant)
{
    std::vector<TJobID> made[2];
    // Two threads make ids at once. The std::set keeps only distinct ids, so a size of 10000 means
    // no two were equal.
    std::thread other([&] {
        for (int i = 0; i < 5000; ++i) {
            made[1].push_back(NewJobID());
        }
    });
    for (int i = 0; i < 5000; ++i) {
        made[0].push_back(NewJobID());
    }
    other.join();
    std::set<TJobID> all(made[0].begin(), made[0].end());
    all.insert(made[1].begin(), made[1].end());
    EXPECT_EQ(all.size(), 10000u);
}

// What a job reports: its procedure's outcome, or why it could not run to its end. Failures reach
// the program log under the computer's name.
TEST_F(JobQueue, OutcomesAndFailuresAreReported)
{
    TLogCollector log;
    TThreadQueue queue;
    int polls = 0;
    struct
    {
        const char* name;
        TJob job;
        bool success;
        std::string text;
    } cases[] = {
        {"success",
         Job("ok",
             [](TJobContext&) {
                 return TJobOutcome{true, "fine"};
             }),
         true, "fine"},
        {"failure",
         Job("no",
             [](TJobContext&) {
                 return TJobOutcome{false, "refused"};
             }),
         false, "refused"},
        {"exception", Job("throws", [](TJobContext&) -> TJobOutcome { throw std::runtime_error("boom"); }), false,
         "An error occurred: boom"},
        {"poll limit",
         Job("polls",
             [&](TJobContext& context) {
                 // The predicate never reaches 99, so Poll gives up after its five tries and
                 // returns false, leaving polls at 5.
                 return TJobOutcome{context.Poll(1ms, 5, [&] { return ++polls == 99; }), "polled"};
             }),
         false, "polled"},
        {"time limit",
         Job("slow",
             [](TJobContext& context) {
                 // Sleep returns false when the job's 300 ms limit cuts it short. The report gives
                 // the limit in whole seconds, and 300 ms appears as 1.
                 return TJobOutcome{context.Sleep(60s), "slept"};
             }),
         false, "Stopped at the time limit of 1 seconds"},
        {"no client", Job("closed", nullptr), false, "Couldn't connect to the BOINC client"},
    };
    // Set after the array is built and before the jobs are moved into the queue.
    cases[4].job.Limit = 300ms;
    int portLock = -1;
    // portLock holds the reserved port until the end and nothing listens there. Connecting fails,
    // and the job reports that it could not reach the client.
    cases[5].job.Target.Port = ReserveLoopbackPort(portLock); // nothing listens there
    std::vector<TJobID> ids;
    for (auto& c : cases) {
        // The jobs are moved out, so afterwards only the names and expectations in cases are used.
        ids.push_back(queue.AddJob(std::move(c.job)));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(WaitUntil([&] { return queue.FindMessage(ids[i]).has_value(); }));
        const TJobResult result = *queue.FindMessage(ids[i]);
        EXPECT_EQ(result.Success, cases[i].success);
        EXPECT_EQ(result.Text, cases[i].text);
        // Each failure must also appear in the program log at error level, under the job's
        // computer and with its text.
        if (!result.Success) {
            const auto lines = log.Lines();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
                return line.computer == result.Computer && line.text == result.Text && line.level == llError;
            }));
        }
    }
    EXPECT_EQ(polls, 5);
    ::close(portLock);
}

} // namespace
} // namespace hm::test
