/*
 * Gathers from the settings what the front end needs at start, and orders tabs by a stored list.
 * ArrangeTabs returns indices into current. Stored names come first in stored order, with unknown
 * and repeated names skipped. Every tab not yet placed follows in its current order.
 */
#include "core/program/startup_state.h"

#include <algorithm>

namespace hm {

TStartupState ReadStartupState(THMConfig& config, const std::string& settingsDir, std::string_view runningVersion)
{
    TStartupState state;
    // A first start is one where the settings file did not exist.
    state.FirstStart = !config.Existed();
    state.StartMinimized = config.ReadBool("Program", "StartMinimized", false);
    state.Version = ApplyVersionChange(config, runningVersion, settingsDir);
    state.Window = config.ReadMainWindowState();
    state.TabOrder = config.ReadTabOrder();
    return state;
}

std::vector<int> ArrangeTabs(const std::vector<std::string>& current, const std::vector<std::string>& stored)
{
    std::vector<int> order;
    // Worked: current {A,B,C} and stored {C,X,C,A} give C→2, X skipped, the second C skipped, A→0,
    // and then B→1, so the result is {2,0,1}.
    std::vector<bool> placed(current.size(), false);
    for (const std::string& name : stored) {
        const auto found = std::find(current.begin(), current.end(), name);
        if (found == current.end()) {
            continue;
        }
        const auto index = static_cast<std::size_t>(found - current.begin());
        if (!placed[index]) {
            placed[index] = true;
            order.push_back(static_cast<int>(index));
        }
    }
    for (std::size_t index = 0; index < current.size(); ++index) {
        if (!placed[index]) {
            order.push_back(static_cast<int>(index));
        }
    }
    return order;
}

} // namespace hm
