#pragma once

#include "core/jobs/thread_worker.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <unordered_map>
#include <vector>

namespace hm {

struct TThreadQueueOptions
{
    int MaxRunning = 4;
    // How long a finished job's result stays to be collected.
    std::chrono::milliseconds Expiry{300000};
    // The clock of the expiry; empty: the steady clock. Time limits always use the steady clock.
    std::function<std::chrono::steady_clock::time_point()> Clock;
};

// The job queue for batch work on many computers. Jobs run on threads of their own, at most
// MaxRunning at a time, started in the order they were added once they are ready; a job past its
// time limit is stopped. Each result is kept by job ID for the starter to collect until it
// expires. Every member may be called from any thread.
class TThreadQueue
{
public:
    explicit TThreadQueue(TThreadQueueOptions options = {});
    // Stops the running jobs (their connections are broken off) and waits for them.
    ~TThreadQueue();
    TThreadQueue(const TThreadQueue&) = delete;
    TThreadQueue& operator=(const TThreadQueue&) = delete;

    // A job that is not ready waits until SetReady, however long.
    TJobID AddJob(TJob job, bool ready = true);
    // False when no waiting job has that ID.
    bool SetReady(const TJobID& id);

    // The result of a finished job, until it expires.
    std::optional<TJobResult> FindMessage(const TJobID& id) const;
    // Whether the job is still in the worker list (waiting or running, or finished but not yet
    // cleared away).
    bool FindWorker(const TJobID& id) const;
    TJobStatus Status(const TJobID& id) const;

    int MaxRunning() const { return m_options.MaxRunning; }
    int Running() const;

private:
    struct TEntry
    {
        std::unique_ptr<TThreadWorker> worker;
        bool ready = false;
        bool finished = false;
    };
    struct TMessage
    {
        TJobResult result;
        std::chrono::steady_clock::time_point completed;
    };

    std::chrono::steady_clock::time_point Now() const;
    bool Expired(const TMessage& message) const;
    void Loop(std::stop_token stop);
    // One round under the lock: start what may start, stop what ran too long, drop expired
    // results; hands back the finished workers to be joined outside the lock.
    std::vector<std::unique_ptr<TThreadWorker>> Round();
    void Finished(TThreadWorker& worker, TJobResult result);
    TEntry* FindEntry(const TJobID& id);
    const TEntry* FindEntry(const TJobID& id) const;

    const TThreadQueueOptions m_options;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;
    bool m_kick = false;
    int m_running = 0;
    std::vector<TEntry> m_workers; // in the order they were added
    std::unordered_map<TJobID, TMessage, TJobIDHash> m_messages;
    std::deque<TJobID> m_completionOrder;
    std::jthread m_thread; // last: started when everything else exists
};

} // namespace hm
