/*
 * Tracks a batch of jobs for a progress window. Start records the start time and marks every job
 * pending, but gives rows only to jobs the lookup reports waiting or running. Each Tick copies
 * newly available results into m_results and ends the batch once nothing is pending or the limit
 * has passed. StatusText prefers a kept result and otherwise asks the lookup.
 */
#include "core/jobs/batch_progress.h"

#include "core/foundation/translate.h"
#include "core/jobs/thread_queue.h"

#include <algorithm>

namespace hm {

TJobLookup TJobLookup::Of(const TThreadQueue& queue)
{
    // Both lambdas capture the queue by reference.
    return {[&queue](const TJobID& id) { return queue.Status(id); },
            [&queue](const TJobID& id) { return queue.FindMessage(id); }};
}

TBatchProgress::TBatchProgress(std::vector<TBatchJob> jobs, TJobLookup lookup)
    : m_jobs(std::move(jobs)), m_lookup(std::move(lookup)), m_limit(LimitFor(m_jobs.size()))
{}

std::chrono::milliseconds TBatchProgress::LimitFor(std::size_t jobs)
{
    // Integer division counts whole groups of four: 9 jobs give 2 + 1 = 3 minutes, and 3 jobs give
    // 1 minute.
    return std::chrono::milliseconds(static_cast<std::int64_t>(jobs / 4) * 60000 + 60000);
}

void TBatchProgress::Start(TClock::time_point now)
{
    m_start = now;
    m_rows.clear();
    m_pending.clear();
    for (const auto& job : m_jobs) {
        m_pending.push_back(job.id);
        // A job that has already ended gets no row, though it counts once its result is in.
        const TJobStatus status = m_lookup.status ? m_lookup.status(job.id) : TJobStatus::Unknown;
        if (status == TJobStatus::Waiting || status == TJobStatus::Running) {
            m_rows.push_back(job);
        }
    }
}

void TBatchProgress::Tick(TClock::time_point now)
{
    if (m_over) {
        return;
    }
    if (m_lookup.message) {
        // A job leaves the pending list once its result has been copied, so it is not asked for
        // again.
        std::erase_if(m_pending, [this](const TJobID& id) {
            auto result = m_lookup.message(id);
            if (!result) {
                return false;
            }
            m_results.emplace(id, std::move(*result));
            return true;
        });
    }
    m_elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_start);
    if (m_pending.empty() || m_elapsed > m_limit) {
        m_over = true;
        // Clamped so that a batch over by timeout shows exactly the limit.
        m_elapsed = m_limit;
    }
}

std::string TBatchProgress::ResultText(const TJobResult& result)
{
    if (result.Success) {
        return _("done");
    }
    return result.Text.empty() ? std::string(_("failed")) : result.Text;
}

std::string TBatchProgress::StatusText(std::size_t row) const
{
    if (row >= m_rows.size() || !m_lookup.status || !m_lookup.message) {
        return "---";
    }
    const TJobID& id = m_rows[row].id;
    if (const auto found = m_results.find(id); found != m_results.end()) {
        return ResultText(found->second);
    }
    switch (m_lookup.status(id)) {
    case TJobStatus::Waiting:
        return _("waiting to run");
    case TJobStatus::Running:
        return _("running");
    case TJobStatus::Finished:
        if (const auto result = m_lookup.message(id)) {
            return ResultText(*result);
        }
        break;
    case TJobStatus::Unknown:
        break;
    }
    // A job of unknown status, or finished with no result to read, is shown as done.
    return _("done");
}

} // namespace hm
