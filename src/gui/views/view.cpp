/*
 * Provides the helper every view uses to pick which selected computers to show, and the default
 * view name taken from the grid's layout.
 */
#include "gui/views/view.h"

#include "core/computers/computer.h"
#include "core/settings/preferences.h"
#include "gui/grid/hivemeter_vst.h"

namespace hm {

std::vector<TShownComputer> ShownComputers(const TViewContext& context)
{
    std::vector<TShownComputer> shown;
    shown.reserve(context.selected.size());
    for (const TComputer* computer : context.selected) {
        const TStateContainer* state = computer != nullptr ? computer->State() : nullptr;
        // Null entries and computers without a state are skipped. Offline computers stay only
        // while RememberState is on.
        if (state != nullptr && (computer->Online() || context.preferences.RememberState)) {
            shown.push_back({*computer, *computer->Tracker(), *state});
        }
    }
    return shown;
}

std::string TView::Name()
{
    THivemeterVST* grid = Grid();
    return grid != nullptr ? grid->LayoutName() : std::string();
}

} // namespace hm
