#pragma once

#include "core/settings/color_value.h"

#include <span>
#include <string>
#include <vector>

namespace hm {

class TStateContainer;

// The colour of a disk table's swatch and of its pie slice: ten base colours, then the same ten
// darker by a fifth for each further ten. Below 0: none.
TColor ColorOf(int index);
inline constexpr TColor kNoColor = 0x1FFFFFFF;

// One row of a disk table.
struct TUsageData
{
    std::string Url;    // the project's master URL (empty for the overall rows)
    std::string Text;   // what the row is
    double Value = 0;   // bytes
    int ColorIndex = -1; // swatch and slice colour; -1 none
};

// One slice of a pie: its extent in degrees and its colour.
struct TPieSlice
{
    double Value = 0;
    TColor Color = 0;
    friend bool operator==(const TPieSlice&, const TPieSlice&) = default;
};

// The disk usage of the shown computers: the totals of their hosts and one row per project
// (projects of one master URL on several computers added up, coloured by their first
// appearance).
struct TDiskUsage
{
    double total = 0;
    double free = 0;
    double used = 0;
    double projectsUsed = 0;
    double allowed = 0;
    std::vector<TUsageData> projects;

    static TDiskUsage From(std::span<const TStateContainer* const> states);
    // The rows of the overall table, translated, in their order.
    std::vector<TUsageData> Overall() const;
    // The overall pie: free, used by others, used by projects; none without a total.
    std::vector<TPieSlice> OverallSlices() const;
    // The projects pie for the rows in their shown order: each project's share of what the
    // projects use. Where the hosts report less for all projects than the rows hold (a computer
    // without host information), the rows' sum is the whole; nothing without any usage.
    std::vector<TPieSlice> ProjectSlices(std::span<const TUsageData> rows) const;
};

} // namespace hm
