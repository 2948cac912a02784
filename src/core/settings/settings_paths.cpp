/*
 * Works out where the program keeps its settings, logs, state and client data. FromProcess gathers
 * the inputs from the arguments, the environment, the password database and /proc/self/exe.
 * ResolveSettingsPaths turns them into paths; its only outside access is the check for a portable
 * folder. The config folder comes from, in order, a "--config-dir" argument, HIVEMETER_CONFIG_DIR,
 * a portable folder beside the executable, or the XDG config home. StartCommand rebuilds a command
 * line that keeps an explicit config folder for autostart.
 */
#include "core/settings/settings_paths.h"

#include <cstdlib>
#include <filesystem>

#include <pwd.h>
#include <unistd.h>

namespace hm {

namespace {

std::string Env(const char* name)
{
    // An unset variable and an empty one both give "".
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string WithoutTrailingSlash(std::string path)
{
    // Keeps a lone "/": "/a//" becomes "/a", and "/" stays "/".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string Absolute(const std::string& path)
{
    std::error_code error;
    // A relative path is taken from the current directory and normalized ("x/../y" becomes
    // <cwd>/y). On error the path is returned as given.
    auto absolute = std::filesystem::absolute(path, error);
    return WithoutTrailingSlash(error ? path : absolute.lexically_normal().string());
}

// An XDG base folder: the variable when it holds an absolute path, else HOME + `fallback`.
std::string BaseDir(const std::string& variable, const std::string& home, const char* fallback)
{
    if (!variable.empty() && variable.front() == '/') {
        return WithoutTrailingSlash(variable);
    }
    // A relative XDG value is ignored. With no HOME, the base is relative: "./.config".
    return WithoutTrailingSlash(home.empty() ? std::string(".") : home) + fallback;
}

bool PortableFolder(const std::string& folder)
{
    if (folder.empty()) {
        return false;
    }
    std::error_code error;
    // Portable only when the folder holds a regular file "hivemeter.ini" and the process may write
    // the folder.
    return std::filesystem::is_regular_file(folder + "/hivemeter.ini", error) && ::access(folder.c_str(), W_OK) == 0;
}

} // namespace

TSettingsInputs TSettingsInputs::FromProcess(int argc, const char* const* argv)
{
    TSettingsInputs inputs;
    inputs.ConfigDirArgument = hm::ConfigDirArgument(argc, argv);
    inputs.EnvConfigDir = Env("HIVEMETER_CONFIG_DIR");
    inputs.XdgConfigHome = Env("XDG_CONFIG_HOME");
    inputs.XdgDataHome = Env("XDG_DATA_HOME");
    inputs.XdgStateHome = Env("XDG_STATE_HOME");
    inputs.Home = Env("HOME");
    // HOME unset or empty falls back to the user's password-database entry.
    if (inputs.Home.empty()) {
        if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
            inputs.Home = user->pw_dir;
        }
    }
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        inputs.ExecutablePath = self.string();
    } else if (argc > 0 && argv[0] != nullptr) {
        // Without /proc, argv[0] is made absolute against the current directory.
        inputs.ExecutablePath = Absolute(argv[0]);
    }
    return inputs;
}

std::string ConfigDirArgument(int argc, const char* const* argv)
{
    constexpr std::string_view kOption = "--config-dir";
    // The first match wins, in either the form "--config-dir X" or "--config-dir=X".
    // "--config-dirx" does not match, and "--config-dir=" gives "", which counts as no argument.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i] ? argv[i] : "";
        if (argument == kOption && i + 1 < argc && argv[i + 1] != nullptr) {
            return argv[i + 1];
        }
        if (argument.starts_with(kOption) && argument.size() > kOption.size() && argument[kOption.size()] == '=') {
            return std::string(argument.substr(kOption.size() + 1));
        }
    }
    return {};
}

TSettingsPaths ResolveSettingsPaths(const TSettingsInputs& inputs)
{
    TSettingsPaths paths;
    paths.ExecutablePath = inputs.ExecutablePath;
    const std::string configHome = BaseDir(inputs.XdgConfigHome, inputs.Home, "/.config");
    const std::string dataHome = BaseDir(inputs.XdgDataHome, inputs.Home, "/.local/share");
    const std::string stateHome = BaseDir(inputs.XdgStateHome, inputs.Home, "/.local/state");
    paths.AutostartFile = configHome + "/autostart/hivemeter.desktop";
    // Ends with "/" like the paths SetLogPath produces.
    paths.LogDir = dataHome + "/hivemeter/logs/";
    paths.StateDir = stateHome + "/hivemeter";
    paths.ClientDataDir = dataHome + "/hivemeter/boinc";

    const std::string executableDir = inputs.ExecutablePath.empty()
                                          ? std::string()
                                          : std::filesystem::path(inputs.ExecutablePath).parent_path().string();
    if (!inputs.ConfigDirArgument.empty()) {
        paths.ConfigDir = Absolute(inputs.ConfigDirArgument);
        paths.ExplicitConfigDir = true;
    } else if (!inputs.EnvConfigDir.empty()) {
        paths.ConfigDir = Absolute(inputs.EnvConfigDir);
        paths.ExplicitConfigDir = true;
    } else if (PortableFolder(executableDir)) {
        paths.ConfigDir = WithoutTrailingSlash(executableDir);
        paths.Portable = true;
        // In portable mode, logs, state and client data move under the folder, but the autostart
        // file stays in the XDG config home.
        paths.LogDir = paths.ConfigDir + "/logs/";
        paths.StateDir = paths.ConfigDir;
        paths.ClientDataDir = paths.ConfigDir + "/boinc";
    } else {
        paths.ConfigDir = configHome + "/hivemeter";
    }
    return paths;
}

std::string TSettingsPaths::ConfigFile(std::string_view name) const
{
    return ConfigDir + "/" + std::string(name);
}

std::string TSettingsPaths::StateFile(std::string_view name) const
{
    return StateDir + "/" + std::string(name);
}

std::vector<std::string> TSettingsPaths::StartCommand() const
{
    std::vector<std::string> command{ExecutablePath};
    // The autostart start passes the same folder again, since an environment variable may not be
    // set then.
    if (ExplicitConfigDir) {
        command.push_back("--config-dir");
        command.push_back(ConfigDir);
    }
    return command;
}

} // namespace hm
