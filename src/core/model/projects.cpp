/*
 * Sums the projects' positive disk usage and caches it; a real total of 0 looks like "not
 * computed", so it is recounted on each call.
 */
#include "core/model/projects.h"

namespace hm {

double TProjects::TotalDiskUsage() const
{
    if (m_totalDiskUsage == 0) {
        double total = 0;
        for (const TProject& project : *this) {
            if (project.disk_usage > 0) {
                total += project.disk_usage;
            }
        }
        m_totalDiskUsage = total;
    }
    return m_totalDiskUsage;
}

} // namespace hm
