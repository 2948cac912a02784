#pragma once

#include "core/jobs/job.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace hm {

class TThreadQueue;

// A job of a batch and the computer it works on.
struct TBatchJob
{
    TJobID id{};
    std::string computer;
};

// How a batch's jobs are looked up: the queue's answers, or a test's.
struct TJobLookup
{
    std::function<TJobStatus(const TJobID&)> status;
    std::function<std::optional<TJobResult>(const TJobID&)> message;

    // Borrows the queue, which must outlive every use.
    static TJobLookup Of(const TThreadQueue& queue);
};

// What the progress window shows of a batch: a row per job still waiting or running when it
// opens, each row's status, how many jobs have ended, and the time limit after which the window
// may close even if jobs still run. The window ticks it; time comes in from outside.
class TBatchProgress
{
public:
    using TClock = std::chrono::steady_clock;

    TBatchProgress(std::vector<TBatchJob> jobs, TJobLookup lookup);

    // A minute per four jobs (whole groups) and one more.
    static std::chrono::milliseconds LimitFor(std::size_t jobs);
    void SetLimit(std::chrono::milliseconds limit) { m_limit = limit; }
    std::chrono::milliseconds Limit() const { return m_limit; }

    // Takes the rows and the start time.
    void Start(TClock::time_point now);
    // Collects the results that came in; the batch is over when all are in or the limit passed.
    void Tick(TClock::time_point now);

    bool Over() const { return m_over; }
    std::size_t Total() const { return m_jobs.size(); }
    // Jobs whose result came in.
    std::size_t Ended() const { return m_results.size(); }
    // The time since Start; the whole limit once the batch is over.
    std::chrono::milliseconds Elapsed() const { return m_elapsed; }

    const std::vector<TBatchJob>& Rows() const { return m_rows; }
    // "done", the failure, "waiting to run", "running"; "---" when it cannot be told.
    std::string StatusText(std::size_t row) const;

private:
    static std::string ResultText(const TJobResult& result);

    std::vector<TBatchJob> m_jobs;
    TJobLookup m_lookup;
    std::chrono::milliseconds m_limit;
    std::vector<TBatchJob> m_rows;
    std::vector<TJobID> m_pending;
    // Kept here: the queue lets results expire.
    std::unordered_map<TJobID, TJobResult, TJobIDHash> m_results;
    TClock::time_point m_start{};
    std::chrono::milliseconds m_elapsed{0};
    bool m_over = false;
};

} // namespace hm
