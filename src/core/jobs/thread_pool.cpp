/*
 * Turns one batch's jobs into queue entries and gathers their results: AddJob gives each job the
 * batch's cancel token and keeps the ID the queue returns, and Collect trades those IDs for the
 * results that are there.
 */
#include "core/jobs/thread_pool.h"

#include "core/jobs/thread_queue.h"

namespace hm {

void TThreadPool::Delete(std::size_t index)
{
    if (index < m_ids.size()) {
        m_ids.erase(m_ids.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

TJobID TThreadPool::AddJob(TThreadQueue& queue, TJobTarget target, TJobProcedure procedure,
                           std::chrono::milliseconds limit, bool ready)
{
    TJob job;
    job.Target = std::move(target);
    job.Procedure = std::move(procedure);
    job.Cancel = m_cancel.get_token();
    job.Limit = limit;
    const TJobID id = queue.AddJob(std::move(job), ready);
    AddID(id);
    return id;
}

std::vector<TJobResult> TThreadPool::Collect(const TThreadQueue& queue)
{
    std::vector<TJobResult> results;
    std::vector<TJobID> left;
    for (const auto& id : m_ids) {
        if (auto result = queue.FindMessage(id)) {
            results.push_back(std::move(*result));
        } else {
            left.push_back(id);
        }
    }
    // An ID whose result expired before it was collected also stays here, because FindMessage
    // answers nothing for it.
    m_ids = std::move(left);
    return results;
}

} // namespace hm
