#pragma once

#include <string>
#include <string_view>

namespace hm {

class THMConfig;

struct TVersionChange
{
    bool Changed = false; // an existing file was last written by another version
    std::string Previous; // the version text the file held
};

// Run at start, before the preferences load: when the settings file existed and names another
// version than `runningVersion`, the filter file goes, the sort-order list of 1.4.1 (whose order
// the current program no longer uses) and the preferences dialog's grid layout are erased, and
// the change is logged. The new version is written when the program ends.
TVersionChange ApplyVersionChange(THMConfig& config, std::string_view runningVersion, const std::string& settingsDir);

// What the user is told once after such a change (translated).
const char* VersionChangedMessage();

} // namespace hm
