/*
 * Makes job IDs that differ even when made in the same clock tick, and lets a job wait in a way
 * that a stop request cuts short.
 */
#include "core/jobs/job.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace hm {

TJobID NewJobID()
{
    static std::atomic<std::uint64_t> sequence{0};
    // The clock count and a process-wide counter are hashed together, so two IDs in one tick still
    // differ.
    const auto count = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    return Md5Digest(std::to_string(count) + "/" + std::to_string(sequence.fetch_add(1)));
}

std::size_t TJobIDHash::operator()(const TJobID& id) const noexcept
{
    std::size_t value = 0;
    std::memcpy(&value, id.data(), sizeof value); // already an even spread: it is an MD5
    return value;
}

bool TJobContext::Sleep(std::chrono::milliseconds span) const
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate is always false, so the wait ends only on timeout or a stop request. The
    // result is true when the whole span passed without a stop.
    wake.wait_for(lock, m_stop, span, [] { return false; });
    return !m_stop.stop_requested();
}

bool TJobContext::Poll(std::chrono::milliseconds interval, int maxPolls, const std::function<bool()>& step) const
{
    // Up to maxPolls calls to `step`, sleeping `interval` only between them: 3 polls mean at most
    // 2 sleeps. maxPolls 0 returns false without calling `step`.
    for (int poll = 0; poll < maxPolls; ++poll) {
        if (StopRequested()) {
            return false;
        }
        if (poll > 0 && !Sleep(interval)) {
            return false;
        }
        if (step()) {
            return true;
        }
    }
    return false;
}

} // namespace hm
