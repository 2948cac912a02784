#pragma once

#include "core/settings/color_value.h"
#include "core/settings/designs.h"
#include "core/settings/preference_types.h"
#include "core/settings/settings_paths.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hm {

class THMConfig;

// The program's preferences: one instance owned by the main window, copies for the preferences
// dialog. The fields are plain values; worker threads read single ones without a lock.
class THMPreferences
{
public:
    // Defaults for an object that is never loaded; `paths` give the default log folder and the
    // autostart entry.
    explicit THMPreferences(TSettingsPaths paths = {});

    bool RunOneInstance = true;
    bool Offline = false;
    int TimeFormat = 2;    // 0 seconds, 1 hours, 2 days
    int SortLocations = 1; // 0 unsorted, 1 ascending, 2 descending
    bool MouseWheelSelect = false;
    bool CloseToTray = true;
    bool StartMinimized = false;
    bool RunAtStartup = false;
    TProjectSum SummarizeProjects = psNone;
    bool OnlyErrorMessages = false;
    bool OnlyClientMessages = false;
    int MessagesCount = 0;
    bool ShowIndicator = true;
    bool ShortenHeader = false;
    TFooterOption TotalRow = ftBottom;
    std::string Language;
    bool RememberState = false;
    std::string ClientPath;
    bool ClientLoad = false;
    std::string ClientParameter = "-redirectio";
    std::string ClientPassword;
    int ClientPort = 31416;
    // The data folder of a client the program starts; empty: the default one.
    std::string ClientData;
    double SlowProgress = 0.15;
    std::uint8_t SelectionBlendFactor = 64;
    bool ShowStatusbar = true;
    bool Completed24Hours = true;
    TColor SelectionTextColor = clNone; // none: derived from the selection colour
    TColor SelectionBackColor = clHighlight;
    bool PrettyAppNames = true;
    bool LogMessages = false;
    bool LogResults = true;
    bool LogXML = true;
    bool LogProgress = false;
    bool LogDetails = false;
    int LastDays = 2; // 0 or less: all
    TConfirmations Confirmations = TConfirmations::AllButNone();
    std::vector<int> TasksPriority;
    TDesignsList Designs;

    // Where a client the program starts keeps its data: ClientData, or the default folder under
    // the user's data folder (a client's data folder must be writable; ClientPath is not).
    std::string ClientDataFolder() const { return ClientData.empty() ? m_paths.ClientDataDir : ClientData; }

    // The folder of the result logs, always with a trailing "/".
    const std::string& LogPath() const { return m_logPath; }
    void SetLogPath(std::string path);

    // Tahoma, black, default character set, 8 points.
    static TFontSpec DefaultFont();

    // True once: the first read after creation answers true and clears it.
    bool StartUp();

    // Reads section "Program", "Confirmations" and "taskpriority", then applies RunAtStartup.
    void Load(const THMConfig& config);
    // Resets the designs and reads the sections "Design0", "Design1", ... while they exist.
    void LoadDesigns(const THMConfig& config);
    // Adds the designs the list lacks with their start defaults.
    void InstallDefaultDesigns();
    // Puts every preference and the designs into `config` (whose owner writes the file) and
    // applies RunAtStartup.
    void Save(THMConfig& config);
    void SaveDesigns(THMConfig& config) const;
    // Writes or removes the autostart entry as RunAtStartup says; failures are ignored.
    void ApplyRunAtStartup() const;

    // Copies every preference; reads (and so clears) the source's start-up flag.
    void Assign(THMPreferences& source);

    const TSettingsPaths& Paths() const { return m_paths; }

    // The task states in the order the tasks view sorts them when no list is stored.
    static std::vector<int> DefaultTasksPriority();

private:
    void LoadConfirmations(const THMConfig& config);
    void LoadTasksPriority(const THMConfig& config);

    TSettingsPaths m_paths;
    std::string m_logPath;
    bool m_startUp = true;
};

} // namespace hm
