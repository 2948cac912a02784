// What the progress window shows of a batch, with the jobs' states scripted.
#include "core/jobs/batch_progress.h"

#include <map>

#include <gtest/gtest.h>

namespace hm::test {
namespace {

using namespace std::chrono_literals;

// The queue's answers, as the test sets them.
struct TScript
{
    // Both maps are keyed by the raw bytes of a job id.
    std::map<std::string, TJobStatus> status;
    std::map<std::string, TJobResult> results;

    // Returns the two callbacks the progress uses. The status callback gives Unknown for ids the
    // script does not hold, and the result callback stays empty until Finish stores one.
    TJobLookup Lookup()
    {
        return {[this](const TJobID& id) {
                    const auto found = status.find(Key(id));
                    return found == status.end() ? TJobStatus::Unknown : found->second;
                },
                [this](const TJobID& id) -> std::optional<TJobResult> {
                    const auto found = results.find(Key(id));
                    return found == results.end() ? std::nullopt : std::optional<TJobResult>(found->second);
                }};
    }
    void Finish(const TJobID& id, bool success, std::string text = {})
    {
        status[Key(id)] = TJobStatus::Finished;
        // Sets the status and the result together.
        results[Key(id)] = TJobResult{id, {}, success, std::move(text), 0};
    }
    static std::string Key(const TJobID& id)
    {
        return std::string(reinterpret_cast<const char*>(id.data()), id.size());
    }
};

std::vector<TBatchJob> Jobs(int count)
{
    std::vector<TBatchJob> jobs;
    for (int i = 0; i < count; ++i) {
        // Fresh ids, with computers named c0, c1 and so on.
        jobs.push_back({NewJobID(), "c" + std::to_string(i)});
    }
    return jobs;
}

TEST(BatchProgress, LimitIsAMinutePerFourJobsAndOneMore)
{
    // The limit is one minute per full group of four jobs, plus one more minute. 17 jobs give 17 /
    // 4 = 4 plus 1, so 5 minutes or 300000 ms; 3 jobs give 0 plus 1, so 1 minute.
    const std::pair<std::size_t, std::chrono::milliseconds> cases[] = {{0, 60000ms},  {1, 60000ms},   {3, 60000ms},
                                                                       {4, 120000ms}, {10, 180000ms}, {17, 300000ms}};
    for (const auto& [jobs, limit] : cases) {
        EXPECT_EQ(TBatchProgress::LimitFor(jobs), limit) << jobs;
        EXPECT_EQ(TBatchProgress(Jobs(static_cast<int>(jobs)), {}).Limit(), limit);
    }
}

TEST(BatchProgress, RowsStatusesAndTheEnd)
{
    TScript script;
    auto jobs = Jobs(4);
    script.status[TScript::Key(jobs[0].id)] = TJobStatus::Waiting;
    script.status[TScript::Key(jobs[1].id)] = TJobStatus::Running;
    script.status[TScript::Key(jobs[2].id)] = TJobStatus::Running;
    script.Finish(jobs[3].id, true); // ended before the window opened
    TBatchProgress progress(jobs, script.Lookup());
    const auto t0 = TBatchProgress::TClock::time_point{} + 1h;
    progress.Start(t0);

    // Only jobs not yet finished at Start get a row. Job 3 has none, and the rows keep the
    // remaining jobs in order.
    ASSERT_EQ(progress.Rows().size(), 3u);
    EXPECT_EQ(progress.Rows()[2].computer, "c2");
    EXPECT_EQ(progress.StatusText(0), "waiting to run");
    EXPECT_EQ(progress.StatusText(1), "running");
    // A job without a row shows "---".
    EXPECT_EQ(progress.StatusText(3), "---");
    // Ended counts only results taken in by a Tick, so it is still zero after Start.
    EXPECT_EQ(progress.Ended(), 0u);

    // The job without a row counts once its result is in.
    progress.Tick(t0 + 100ms);
    EXPECT_EQ(progress.Ended(), 1u);
    EXPECT_EQ(progress.Elapsed(), 100ms);
    EXPECT_FALSE(progress.Over());

    script.Finish(jobs[0].id, true);
    script.Finish(jobs[1].id, false, "Couldn't connect to the BOINC client");
    script.Finish(jobs[2].id, false);
    // Results are kept: the queue may let them expire while the window is open.
    progress.Tick(t0 + 200ms);
    script.results.clear();
    script.status.clear();
    // Statuses come from the results kept at the last tick. A failure shows the job's text, or
    // "failed" when it has none.
    EXPECT_EQ(progress.StatusText(0), "done");
    EXPECT_EQ(progress.StatusText(1), "Couldn't connect to the BOINC client");
    EXPECT_EQ(progress.StatusText(2), "failed");
    EXPECT_EQ(progress.Ended(), 4u);
    EXPECT_TRUE(progress.Over());
    // Once over because every job ended, Elapsed reports the limit, not the 200 ms that passed.
    EXPECT_EQ(progress.Elapsed(), progress.Limit());
}

TEST(BatchProgress, OverAtTheLimitWithJobsStillRunning)
{
    TScript script;
    // Ten jobs give a limit of 180000 ms.
    auto jobs = Jobs(10);
    for (const auto& job : jobs) {
        script.status[TScript::Key(job.id)] = TJobStatus::Running;
    }
    TBatchProgress progress(jobs, script.Lookup());
    const auto t0 = TBatchProgress::TClock::time_point{} + 1h;
    progress.Start(t0);
    script.Finish(jobs[0].id, true);
    progress.Tick(t0 + 180000ms);
    EXPECT_FALSE(progress.Over()); // not past the limit yet
    progress.Tick(t0 + 180001ms);
    EXPECT_TRUE(progress.Over());
    EXPECT_EQ(progress.Ended(), 1u);
    EXPECT_EQ(progress.StatusText(1), "running");

    // Later ticks change nothing.
    script.Finish(jobs[1].id, true);
    // Being over freezes the progress: a result arriving later is not counted, and Elapsed stays
    // at the limit.
    progress.Tick(t0 + 190000ms);
    EXPECT_EQ(progress.Ended(), 1u);
    EXPECT_EQ(progress.Elapsed(), 180000ms);
}

TEST(BatchProgress, StatusesOfJobsThatLeftTheQueue)
{
    TScript script;
    auto jobs = Jobs(2);
    script.status[TScript::Key(jobs[0].id)] = TJobStatus::Waiting;
    script.status[TScript::Key(jobs[1].id)] = TJobStatus::Waiting;
    TBatchProgress progress(jobs, script.Lookup());
    progress.Start({});
    // Finished before a tick took its result in; expired without one.
    script.Finish(jobs[0].id, false, "refused");
    script.status[TScript::Key(jobs[1].id)] = TJobStatus::Unknown;
    // Without a tick, StatusText asks the lookup directly. A finished job shows its text, and one
    // the lookup no longer knows shows "done".
    EXPECT_EQ(progress.StatusText(0), "refused");
    EXPECT_EQ(progress.StatusText(1), "done");

    // Without a lookup no job gets a row. The batch ends only once the 60000 ms limit for two jobs
    // is passed.
    TBatchProgress blind(jobs, {});
    blind.Start({});
    EXPECT_TRUE(blind.Rows().empty());
    blind.Tick(TBatchProgress::TClock::time_point{} + 60001ms);
    EXPECT_TRUE(blind.Over());
}

TEST(BatchProgress, AnEmptyBatchIsOverAtOnce)
{
    // No jobs means nothing to wait for, so a single tick ends it.
    TBatchProgress progress({}, {});
    progress.Start({});
    progress.Tick({});
    EXPECT_TRUE(progress.Over());
    EXPECT_EQ(progress.Total(), 0u);
}

} // namespace
} // namespace hm::test
