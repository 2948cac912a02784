#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hm {

// What decides where the program keeps its files: the command line, the environment and the
// place of the executable. FromProcess reads them; tests fill one by hand.
struct TSettingsInputs
{
    std::string ConfigDirArgument; // --config-dir DIR
    std::string EnvConfigDir;      // HIVEMETER_CONFIG_DIR
    std::string XdgConfigHome;
    std::string XdgDataHome;
    std::string XdgStateHome;
    std::string Home;
    std::string ExecutablePath; // absolute

    static TSettingsInputs FromProcess(int argc, const char* const* argv);
};

// The folders of the program's files. Folder names carry no trailing "/" except LogDir, which is
// a default for the LogPath preference and ends with one.
struct TSettingsPaths
{
    std::string ConfigDir; // "hivemeter.ini", "computers.ini", "filter.ini", "versions.xml"
    std::string LogDir;    // the result logs by default
    std::string StateDir;  // "debug.txt" and the dump files
    // The data folder of a BOINC client the program starts, unless the preferences name another.
    std::string ClientDataDir;
    std::string ExecutablePath;
    std::string AutostartFile; // the XDG autostart entry
    bool Portable = false;     // everything beside the executable
    bool ExplicitConfigDir = false;

    std::string ConfigFile(std::string_view name) const;
    std::string StateFile(std::string_view name) const;
    // The command an autostart entry runs: the executable, and the settings folder when it was
    // chosen on the command line or in the environment (a session start has neither).
    std::vector<std::string> StartCommand() const;
};

// The settings folder is, in this order: --config-dir, $HIVEMETER_CONFIG_DIR, the executable's
// folder when a "hivemeter.ini" sits there and the folder is writable (portable mode), else
// $XDG_CONFIG_HOME/hivemeter. Logs go to $XDG_DATA_HOME/hivemeter/logs/ and debug output to
// $XDG_STATE_HOME/hivemeter (in portable mode both beside the executable). Relative XDG values
// are ignored, as the base directory rules say.
TSettingsPaths ResolveSettingsPaths(const TSettingsInputs& inputs);

// The value of "--config-dir DIR" or "--config-dir=DIR"; empty when absent.
std::string ConfigDirArgument(int argc, const char* const* argv);

} // namespace hm
