#pragma once

#include "core/log/program_counters.h"

#include <string>
#include <string_view>

namespace hm {

class TComputers;

// The label value as the text format writes it: backslash, double quote and line feed escaped.
std::string MetricsLabel(std::string_view value);

// Every metric of the program in the Prometheus text exposition format (0.0.4): per computer its
// state, client, tasks by display state, transfers, work buffer and disk use; per project and
// computer the credits; the refresh and logging counters. Series are per computer, project,
// state or application, never per task, so the text stays bounded however many tasks run.
// Reads the merged states: call it where the computers are updated (or under the same lock).
std::string RenderMetrics(const TComputers& computers, const TProgramCounters::TSnapshot& counters);

} // namespace hm
