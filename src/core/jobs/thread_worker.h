#pragma once

#include "core/jobs/job.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>

namespace hm {

// One job on a thread of its own, started by its queue. It takes the computer's connection under
// that connection's lock, keeps it open while the procedure runs and closes it afterwards.
class TThreadWorker
{
public:
    enum TStopReason : int
    {
        srNone,
        srCancelled,
        srLimit,
        srShutdown,
    };
    using TFinished = std::function<void(TThreadWorker&, TJobResult)>;

    TThreadWorker(TJobID id, TJob job);
    ~TThreadWorker();
    TThreadWorker(const TThreadWorker&) = delete;
    TThreadWorker& operator=(const TThreadWorker&) = delete;

    const TJobID& ID() const { return m_id; }
    const TJob& Job() const { return m_job; }

    // Runs the job on a new thread; `finished` is called on that thread with the result, as the
    // thread's last act.
    void Start(TFinished finished);
    bool Started() const { return m_thread.joinable(); }
    std::chrono::steady_clock::time_point Deadline() const { return m_deadline; }
    // The first reason given counts.
    void RequestStop(TStopReason reason) noexcept;
    void Join();

private:
    TJobResult Execute();
    TJobOutcome RunOnConnection();
    TJobOutcome StopOutcome() const;

    TJobID m_id;
    TJob m_job;
    std::stop_source m_stop;
    std::atomic<int> m_reason{srNone};
    std::chrono::steady_clock::time_point m_deadline{};
    std::thread m_thread;
};

} // namespace hm
