/*
 * Sums disk space over the clients' states and merges each project's usage by master URL into one
 * row. It then turns the totals into labelled rows and pie slices measured in degrees of a 360°
 * circle. ColorOf gives the colours, cycling through ten base colours and darkening each further
 * ten.
 */
#include "gui/views/disk_usage.h"

#include "core/foundation/translate.h"
#include "core/settings/designs.h"
#include "core/state/state_container.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace hm {

namespace {

constexpr std::array<TColor, 10> kBaseColors{0x00FFCC9B, 0x0066CCFF, 0x0020A0A0, 0x000033FF, 0x0000A000,
                                             0x000066A0, 0x00FF9BCC, 0x009BFFFF, 0x00802020, 0x00FFFFFF};

} // namespace

// For example, index 23 takes base colour 3 with factor 1 − 2/5 = 0.6.
TColor ColorOf(int index)
{
    if (index < 0) {
        return kNoColor;
    }
    const TColor base = kBaseColors[static_cast<std::size_t>(index % 10)];
    if (index < 10) {
        return base;
    }
    // From 50 on the factor would reach 0: those stay at the darkest step.
    const double factor = std::max(1.0 - static_cast<double>(index / 10) / 5.0, 0.2);
    return Shade(base, factor);
}

TDiskUsage TDiskUsage::From(std::span<const TStateContainer* const> states)
{
    TDiskUsage usage;
    std::unordered_map<std::string, std::size_t> rowOfUrl;
    for (const TStateContainer* state : states) {
        if (state == nullptr) {
            continue;
        }
        if (state->host_info) {
            const THostInfo& host = *state->host_info;
            usage.total += host.d_total;
            usage.free += host.d_free;
            // Recomputed after each host, so it stays total minus free over the hosts read so far.
            usage.used = usage.total - usage.free;
            usage.projectsUsed += state->projects.TotalDiskUsage();
            // Each host's allowance is capped by that host's free space.
            usage.allowed += std::min(state->Estimates().AllowedDiskSpace(), host.d_free);
        }
        for (const TProject& project : state->projects) {
            // A project attached on several hosts gets one row with the summed usage. Its name and
            // ColorIndex come from the first host that has it.
            const auto [found, added] = rowOfUrl.try_emplace(project.master_url, usage.projects.size());
            if (!added) {
                usage.projects[found->second].Value += project.disk_usage;
                continue;
            }
            usage.projects.push_back({project.master_url, project.project_name, project.disk_usage,
                                      static_cast<int>(usage.projects.size())});
        }
    }
    return usage;
}

std::vector<TUsageData> TDiskUsage::Overall() const
{
    // ColorIndex −1 gives kNoColor, meaning no slice. Indexes 0 to 2 match the colours of
    // OverallSlices.
    return {
        {{}, _("Total disk space"), total, -1},
        {{}, _("Total free disk space"), free, 0},
        {{}, _("Free disk space (projects)"), allowed, -1},
        {{}, _("Total used disk space"), used, -1},
        {{}, _("Used disk space (non-projects)"), used - projectsUsed, 1},
        {{}, _("Used disk space (projects)"), projectsUsed, 2},
    };
}

std::vector<TPieSlice> TDiskUsage::OverallSlices() const
{
    // The negated test also rejects NaN. With total 100, free 40, used 60 and projectsUsed 20, the
    // slices are 144°, 144° and 72°.
    if (!(total > 0)) {
        return {};
    }
    return {{free / total * 360, ColorOf(0)},
            {(used - projectsUsed) / total * 360, ColorOf(1)},
            {projectsUsed / total * 360, ColorOf(2)}};
}

std::vector<TPieSlice> TDiskUsage::ProjectSlices(std::span<const TUsageData> rows) const
{
    double sum = 0;
    for (const TUsageData& row : rows) {
        sum += row.Value > 0 ? row.Value : 0;
    }
    // The larger sum is taken so the slices never exceed 360°. With projectsUsed 50 and rows of 30
    // and 10, the slices are 216° and 72°, and 72° stays undrawn.
    const double whole = projectsUsed >= sum ? projectsUsed : sum;
    std::vector<TPieSlice> slices;
    if (!(whole > 0)) {
        return slices;
    }
    for (const TUsageData& row : rows) {
        if (row.Value > 0) {
            slices.push_back({row.Value / whole * 360, ColorOf(row.ColorIndex)});
        }
    }
    return slices;
}

} // namespace hm
