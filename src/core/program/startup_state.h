#pragma once

#include "core/settings/hm_config.h"
#include "core/settings/settings_upgrade.h"

#include <string>
#include <string_view>
#include <vector>

namespace hm {

// What the main window learns from the settings file before it builds itself: whether this is a
// first start, whether another program version wrote the file (whose leftovers are then cleared),
// where the window stood and how the tabs were ordered.
struct TStartupState
{
    bool FirstStart = false; // no settings file existed
    TVersionChange Version;
    bool StartMinimized = false;
    TMainWindowState Window;
    std::vector<std::string> TabOrder; // empty: the built-in order

    // The once-only message after a version change; never on a first start.
    bool ShowVersionMessage() const { return Version.Changed && !FirstStart; }
};

// Reads the state and applies the version change to `config` and the settings folder.
TStartupState ReadStartupState(THMConfig& config, const std::string& settingsDir, std::string_view runningVersion);

// The order in which to show tabs named `current` (their built-in order) when the settings list
// `stored`: the named tabs in the stored order, then the tabs the list does not name in their
// built-in order. Names that match no tab are ignored. Answers indexes into `current`.
std::vector<int> ArrangeTabs(const std::vector<std::string>& current, const std::vector<std::string>& stored);

} // namespace hm
