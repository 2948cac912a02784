/*
 * Compares the settings file's stored version with the running one and, when an existing file came
 * from another version, deletes the filter file, erases outdated sections and logs the update; it
 * also supplies the translated notice shown afterwards.
 */
#include "core/settings/settings_upgrade.h"

#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"
#include "core/log/logging.h"
#include "core/settings/hm_config.h"

#include <unistd.h>

namespace hm {

TVersionChange ApplyVersionChange(THMConfig& config, std::string_view runningVersion, const std::string& settingsDir)
{
    TVersionChange change;
    change.Previous = config.ReadVersion();
    // A settings file that did not exist yet never counts as a change, so a first start erases
    // nothing.
    change.Changed = config.Existed() && change.Previous != runningVersion;
    if (!change.Changed) {
        return change;
    }
    ::unlink((settingsDir + "/filter.ini").c_str());
    if (change.Previous == "1.4.1") {
        config.EraseSection("taskpriority");
    }
    config.EraseSection("DesignSetupHeader");
    config.EraseSection("DesignSetup");
    LogAdd({}, StrFormat(_("Version update: %s -> %s"), change.Previous.c_str(), std::string(runningVersion).c_str()));
    return change;
}

const char* VersionChangedMessage()
{
    return _("The Hivemeter version has been changed.\nSome of the preferences may have been updated and are now set "
             "to the program default.");
}

} // namespace hm
