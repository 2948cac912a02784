/*
 * Runs batch jobs on worker threads under one background loop. AddJob and SetReady record work
 * under the mutex and set m_kick to wake the loop. Each pass calls Round, which clears finished
 * workers, starts ready ones while places are free, stops those past their deadline and drops
 * expired results. A worker's thread reports back through Finished, which stores the result by ID,
 * marks the entry finished and frees a place. The loop joins finished workers outside the lock,
 * since a finishing worker needs that lock to hand in its result.
 */
#include "core/jobs/thread_queue.h"

#include "core/foundation/process.h"

#include <algorithm>

namespace hm {

namespace {

using namespace std::chrono_literals;

// Results expire and time limits are checked at least this often while there are any.
constexpr auto kRoundInterval = 100ms;

} // namespace

// m_thread is the last member, so the loop starts only after the options, mutex and lists exist.
TThreadQueue::TThreadQueue(TThreadQueueOptions options)
    : m_options(std::move(options)), m_thread([this](std::stop_token stop) {
          NameThisThread("hm-jobs");
          Loop(stop);
      })
{}

TThreadQueue::~TThreadQueue()
{
    // Joining the loop first means Round can no longer start a worker while the started ones are
    // being stopped below.
    m_thread.request_stop();
    m_thread.join();
    std::vector<TThreadWorker*> started;
    {
        std::lock_guard lock(m_mutex);
        for (auto& entry : m_workers) {
            if (entry.worker->Started()) {
                entry.worker->RequestStop(TThreadWorker::srShutdown);
                started.push_back(entry.worker.get());
            }
        }
    }
    // Outside the lock: a stopping worker hands its result in under it.
    for (auto* worker : started) {
        worker->Join();
    }
}

std::chrono::steady_clock::time_point TThreadQueue::Now() const
{
    // A supplied clock replaces the steady clock for expiry only; Round reads the steady clock
    // directly for deadlines.
    return m_options.Clock ? m_options.Clock() : std::chrono::steady_clock::now();
}

bool TThreadQueue::Expired(const TMessage& message) const
{
    // Example: with the default Expiry of 300000 ms, a result completed at time t is still there
    // at exactly t + 300 s, because the test is strictly greater.
    return Now() - message.completed > m_options.Expiry;
}

TJobID TThreadQueue::AddJob(TJob job, bool ready)
{
    const TJobID id = NewJobID();
    {
        std::lock_guard lock(m_mutex);
        // New entries go to the end, and Round walks the list from the front, so jobs start in the
        // order they were added.
        m_workers.push_back(TEntry{std::make_unique<TThreadWorker>(id, std::move(job)), ready, false});
        m_kick = true;
    }
    m_wake.notify_all();
    return id;
}

bool TThreadQueue::SetReady(const TJobID& id)
{
    {
        std::lock_guard lock(m_mutex);
        TEntry* entry = FindEntry(id);
        // A started job cannot be made ready again, even when finished but not yet cleared; an
        // unknown ID also answers false.
        if (entry == nullptr || entry->worker->Started()) {
            return false;
        }
        entry->ready = true;
        m_kick = true;
    }
    m_wake.notify_all();
    return true;
}

std::optional<TJobResult> TThreadQueue::FindMessage(const TJobID& id) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_messages.find(id);
    // An expired result that Round has not yet dropped is reported as absent.
    if (found == m_messages.end() || Expired(found->second)) {
        return std::nullopt;
    }
    return found->second.result;
}

bool TThreadQueue::FindWorker(const TJobID& id) const
{
    std::lock_guard lock(m_mutex);
    return FindEntry(id) != nullptr;
}

TJobStatus TThreadQueue::Status(const TJobID& id) const
{
    std::lock_guard lock(m_mutex);
    const auto message = m_messages.find(id);
    if (message != m_messages.end()) {
        // A result takes precedence: between Finished and the next Round a job has both a result
        // and an entry, and is reported Finished.
        return Expired(message->second) ? TJobStatus::Unknown : TJobStatus::Finished;
    }
    const TEntry* entry = FindEntry(id);
    if (entry == nullptr) {
        return TJobStatus::Unknown;
    }
    return entry->worker->Started() ? TJobStatus::Running : TJobStatus::Waiting;
}

int TThreadQueue::Running() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void TThreadQueue::Loop(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        // Joining here, after Round has released its lock, lets each worker leave Finished and end
        // its thread; the returned pointers then destroy the workers.
        for (auto& worker : Round()) {
            worker->Join();
        }
        std::unique_lock lock(m_mutex);
        if (m_workers.empty() && m_completionOrder.empty()) {
            // Nothing to start, stop or expire: no wake-ups until a job comes.
            m_wake.wait(lock, stop, [this] { return m_kick; });
        } else {
            // While workers or results remain, the loop wakes at least every kRoundInterval
            // without a kick, so deadlines and expiry are checked.
            m_wake.wait_for(lock, stop, kRoundInterval, [this] { return m_kick; });
        }
        // Reset only after the wait, so a kick raised while Round ran makes the next wait return
        // at once.
        m_kick = false;
    }
}

std::vector<std::unique_ptr<TThreadWorker>> TThreadQueue::Round()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::unique_ptr<TThreadWorker>> done;
    // stable_partition keeps the unfinished entries at the front in their added order, so the
    // start order is unchanged.
    auto finished =
        std::stable_partition(m_workers.begin(), m_workers.end(), [](const TEntry& entry) { return !entry.finished; });
    for (auto it = finished; it != m_workers.end(); ++it) {
        done.push_back(std::move(it->worker));
    }
    m_workers.erase(finished, m_workers.end());

    const auto now = std::chrono::steady_clock::now();
    for (auto& entry : m_workers) {
        if (entry.worker->Started()) {
            if (now >= entry.worker->Deadline()) {
                entry.worker->RequestStop(TThreadWorker::srLimit);
            }
        } else if (entry.ready && m_running < m_options.MaxRunning) {
            ++m_running;
            entry.worker->Start(
                [this](TThreadWorker& worker, TJobResult result) { Finished(worker, std::move(result)); });
        }
    }

    // The scan stops at the first result that has not expired; an ID whose result is gone or
    // expired is popped.
    while (!m_completionOrder.empty()) {
        const auto found = m_messages.find(m_completionOrder.front());
        if (found != m_messages.end() && !Expired(found->second)) {
            break;
        }
        if (found != m_messages.end()) {
            m_messages.erase(found);
        }
        m_completionOrder.pop_front();
    }
    return done;
}

void TThreadQueue::Finished(TThreadWorker& worker, TJobResult result)
{
    {
        std::lock_guard lock(m_mutex);
        m_completionOrder.push_back(result.ID);
        // The completion time comes from Now(), the expiry clock.
        m_messages[result.ID] = TMessage{std::move(result), Now()};
        for (auto& entry : m_workers) {
            if (entry.worker.get() == &worker) {
                entry.finished = true;
            }
        }
        --m_running;
        m_kick = true;
    }
    m_wake.notify_all();
}

TThreadQueue::TEntry* TThreadQueue::FindEntry(const TJobID& id)
{
    for (auto& entry : m_workers) {
        // Linear search with a byte comparison of the IDs.
        if (SameDigest(entry.worker->ID(), id)) {
            return &entry;
        }
    }
    return nullptr;
}

const TThreadQueue::TEntry* TThreadQueue::FindEntry(const TJobID& id) const
{
    for (const auto& entry : m_workers) {
        if (SameDigest(entry.worker->ID(), id)) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace hm
