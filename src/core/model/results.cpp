/*
 * Adds lookups and cached totals over a client's tasks: the efficiency of running tasks and
 * per-project deadline-mode counts, each recomputed only after the collection changes.
 */
#include "core/model/results.h"

#include "core/model/project.h"

namespace hm {

TResult* TResults::FindMatch(const TResult& item, const TProject* project) const
{
    // Without a project, this falls back to the plain match.
    return project != nullptr ? FindMatchFor(item, project->master_url) : FindMatch(item);
}

double TResults::RunningEfficiency() const
{
    if (m_runningEfficiency >= 0) {
        return m_runningEfficiency;
    }
    // A running task with fewer than two samples has no efficiency yet (-1); it adds nothing.
    double sum = 0;
    for (const TResult& result : *this) {
        if (result.rstate == rsRunning) {
            const double efficiency = result.work_efficiency();
            // The -1 of tasks without a known efficiency is skipped: running tasks at 0.9, -1 and
            // 0.5 sum to 1.4.
            if (efficiency > 0) {
                sum += efficiency;
            }
        }
    }
    m_runningEfficiency = sum;
    return sum;
}

int TResults::DeadlineMisses(std::string_view masterUrl) const
{
    // m_missesCounted covers the first call, where the default stamp may already equal Stamp().
    if (!m_missesCounted || m_missesStamp != Stamp()) {
        m_misses.clear();
        for (const TResult& result : *this) {
            if (result.edf_scheduled) {
                ++m_misses[result.project_url.str()];
            }
        }
        m_missesStamp = Stamp();
        m_missesCounted = true;
    }
    const auto it = m_misses.find(std::string(masterUrl));
    return it != m_misses.end() && it->second > 0 ? it->second : -1;
}

} // namespace hm
