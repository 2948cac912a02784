/*
 * Counts refresh and logging events in one snapshot held under a mutex. Any thread may add to it,
 * and Snapshot copies the whole of it out, so a reader gets every count as it stood at one moment.
 */
#include "core/log/program_counters.h"

namespace hm {

void TProgramCounters::RecordRefresh(std::string_view computer, TRefreshOutcome outcome, double seconds)
{
    // The clock is read before the lock is taken, so the time comes from outside the critical
    // section.
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::lock_guard lock(m_mutex);
    ++m_counts.refreshes[{std::string(computer), outcome}];
    if (outcome == TRefreshOutcome::ok) {
        m_counts.lastContact[std::string(computer)] = now;
    }
    // Finds the first bucket whose upper bound is at least `seconds`. For example, 0.03 passes
    // 0.005, 0.01 and 0.025 and lands in bucket 3 (bound 0.05). A duration above 30 lands in no
    // bucket and shows only in the count and the sum.
    std::size_t bucket = 0;
    while (bucket < kDurationBuckets.size() && seconds > kDurationBuckets[bucket]) {
        ++bucket;
    }
    if (bucket < kDurationBuckets.size()) {
        ++m_counts.durationBuckets[bucket];
    }
    ++m_counts.durationCount;
    m_counts.durationSum += seconds;
}

void TProgramCounters::RecordLogged(std::string_view project, std::string_view outcome)
{
    std::lock_guard lock(m_mutex);
    ++m_counts.logged[{std::string(project), std::string(outcome)}];
}

TProgramCounters::TSnapshot TProgramCounters::Snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_counts;
}

TProgramCounters& ProgramCounters()
{
    static TProgramCounters counters;
    return counters;
}

} // namespace hm
