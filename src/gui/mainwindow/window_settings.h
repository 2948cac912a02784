#pragma once

#include "core/settings/hm_config.h"

class QMainWindow;

namespace hm {

class THivemeterVST;
class TViewPages;

// What the main window keeps of itself in the settings: the grids' layouts, the tab order, the
// window's place and state, the active tab, the toolbar and dock positions and the version that
// wrote them. `previous` gives what the window does not change (the disk panels' heights).
void SaveWindowSettings(THMConfig& config, const QMainWindow& window, const TViewPages& pages,
                        const THivemeterVST& status, const TMainWindowState& previous);

// The toolbar and dock positions, when the settings hold them; false otherwise.
bool RestoreToolbarState(const THMConfig& config, QMainWindow& window);

} // namespace hm
