#pragma once

#include "core/jobs/thread_worker.h"

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <vector>

namespace hm {

class TThreadQueue;

// One caller's batch of jobs: the IDs of the jobs it started, and the cancel token they share.
// Destroying it neither cancels nor waits for the jobs; their results stay in the queue.
class TThreadPool
{
public:
    TThreadPool() = default;
    TThreadPool(const TThreadPool&) = delete;
    TThreadPool& operator=(const TThreadPool&) = delete;

    void AddID(const TJobID& id) { m_ids.push_back(id); }
    // Nothing for an index outside the list.
    void Delete(std::size_t index);
    std::size_t Count() const { return m_ids.size(); }
    bool IsEmpty() const { return m_ids.empty(); }
    const TJobID& operator[](std::size_t index) const { return m_ids[index]; }
    const std::vector<TJobID>& IDs() const { return m_ids; }

    // Adds a job of this batch to the queue (cancelled with the batch) and keeps its ID.
    TJobID AddJob(TThreadQueue& queue, TJobTarget target, TJobProcedure procedure,
                  std::chrono::milliseconds limit = kDefaultJobLimit, bool ready = true);

    // Stops the batch's running jobs at once (their connections are broken off); the waiting
    // ones end as soon as they start, without reaching their client.
    void Cancel() { m_cancel.request_stop(); }
    bool Cancelled() const { return m_cancel.stop_requested(); }
    std::stop_token CancelToken() const { return m_cancel.get_token(); }

    // The results that are there now, in the batch's order; their IDs leave the list.
    std::vector<TJobResult> Collect(const TThreadQueue& queue);

private:
    std::vector<TJobID> m_ids;
    std::stop_source m_cancel;
};

} // namespace hm
