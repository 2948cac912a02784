/*
 * Loads and saves the program's preferences through a THMConfig and keeps the session-start
 * autostart entry in step with RunAtStartup. Load reads section "Program" key by key with
 * fallbacks, then the confirmation set and the task-state priority list. Stored values out of
 * range become defaults. Designs are read only by LoadDesigns, while Save writes them along with
 * everything else. Load and Save both end with ApplyRunAtStartup, so the entry follows the value
 * just read or saved. Assign copies a whole object but moves the one-shot start-up flag from the
 * source to the target.
 */
#include "core/settings/preferences.h"

#include "core/foundation/numbers.h"
#include "core/foundation/text_utils.h"
#include "core/model/result_state.h"
#include "core/settings/autostart.h"
#include "core/settings/hm_config.h"

#include <algorithm>
#include <array>

namespace hm {

namespace {

constexpr const char* kProgram = "Program";
// Holds one key per place in the task-state priority list: "0", "1", ... each with a state number.
constexpr const char* kTaskPriority = "taskpriority";

// An enumerated value outside its range reads as the default.
int ReadChoice(const THMConfig& config, const char* key, int fallback, int last)
{
    // Example: a stored SortLocations of 5 with last 2 is out of range and gives its fallback 0,
    // as does a value that is not an integer.
    const int value = config.ReadInteger(kProgram, key, fallback);
    return value >= 0 && value <= last ? value : fallback;
}

// A missing key and a text ParseColor rejects both give the fallback, so a bad colour in the file
// never replaces the default.
TColor ReadColorKey(const THMConfig& config, const std::string& section, const char* key, TColor fallback)
{
    TColor color = fallback;
    const std::string* text = config.FindValue(section, key);
    if (text == nullptr || !ParseColor(*text, color)) {
        return fallback;
    }
    return color;
}

void WriteColorKey(THMConfig& config, const std::string& section, const char* key, TColor color)
{
    config.WriteString(section, key, FormatColor(color));
}

// True only for a list of exactly kResultStateCount (20) entries holding each state 0..19 once; a
// list with 3 twice fails at the second 3 because seen[3] is already set.
bool IsStatePermutation(const std::vector<int>& list)
{
    if (list.size() != kResultStateCount) {
        return false;
    }
    std::array<bool, kResultStateCount> seen{};
    for (const int state : list) {
        if (state < 0 || state >= kResultStateCount || seen[static_cast<std::size_t>(state)]) {
            return false;
        }
        seen[static_cast<std::size_t>(state)] = true;
    }
    return true;
}

// Index 0 gives "Design0"; Load and Save number the sections by list position, not by the design's
// ID.
std::string DesignSection(int index)
{
    return "Design" + std::to_string(index);
}

} // namespace

// Starts the priority list as 0..19 in enumeration order, which passes IsStatePermutation.
// SetLogPath with an empty path then puts the logs in the default folder.
THMPreferences::THMPreferences(TSettingsPaths paths) : m_paths(std::move(paths))
{
    for (int state = 0; state < kResultStateCount; ++state) {
        TasksPriority.push_back(state);
    }
    SetLogPath({});
}

// Lists all 20 states, each once, so this list always passes IsStatePermutation.
std::vector<int> THMPreferences::DefaultTasksPriority()
{
    return {rsNone,
            rsNew,
            rsDownloading,
            rsWaitingStart,
            rsSuspendedProject,
            rsSuspendedUser,
            rsWaitingMemory,
            rsNonCPUIntensive,
            rsRunning,
            rsWaitingRun,
            rsSuspended,
            rsUploading,
            rsWaitingReport,
            rsAcknowledged,
            rsErrorDownload,
            rsErrorUpload,
            rsErrorComputation,
            rsAborted,
            rsAbortedProject,
            rsAbortedUser};
}

// Example: "/tmp/hm" becomes "/tmp/hm/". If both the argument and LogDir are empty, the path stays
// empty and gets no "/".
void THMPreferences::SetLogPath(std::string path)
{
    // An empty folder would put the logs at the root.
    if (path.empty()) {
        path = m_paths.LogDir;
    }
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    m_logPath = std::move(path);
}

TFontSpec THMPreferences::DefaultFont()
{
    TFontSpec font;
    font.Name = "Tahoma";
    font.Color = clBlack;
    font.Charset = 1;
    font.Size = 8;
    font.Height = -11;
    return font;
}

// Reads and clears in one step, so only the first caller sees true.
bool THMPreferences::StartUp()
{
    const bool startUp = m_startUp;
    m_startUp = false;
    return startUp;
}

// These fallbacks decide the value when a file lacks a key. Some differ from the field
// initializers (ShortenHeader true here, false there), which hold only for objects that are never
// loaded.
void THMPreferences::Load(const THMConfig& config)
{
    RunOneInstance = config.ReadBool(kProgram, "RunOneInstance", true);
    Offline = config.ReadBool(kProgram, "CheckOffline", false);
    TimeFormat = ReadChoice(config, "TimeFormat", 2, 2);
    SortLocations = ReadChoice(config, "SortLocations", 0, 2);
    MouseWheelSelect = config.ReadBool(kProgram, "MouseWheelSelect", false);
    CloseToTray = config.ReadBool(kProgram, "CloseToTray", true);
    StartMinimized = config.ReadBool(kProgram, "StartMinimized", false);
    RunAtStartup = config.ReadBool(kProgram, "RunAtStartup", false);
    SummarizeProjects = static_cast<TProjectSum>(ReadChoice(config, "SummarizeProjects", psNone, psHost));
    OnlyErrorMessages = config.ReadBool(kProgram, "ShowMessages", false);
    OnlyClientMessages = config.ReadBool(kProgram, "ShowClientMessagesOnly", false);
    // Taken as stored, with no range check.
    MessagesCount = config.ReadInteger(kProgram, "MessagesCount", 0);
    ShowIndicator = config.ReadBool(kProgram, "ShowIndicator", true);
    ShortenHeader = config.ReadBool(kProgram, "ShortenHeader", true);
    TotalRow = static_cast<TFooterOption>(ReadChoice(config, "TotalRow", ftBottom, ftTop));
    Language = config.ReadString(kProgram, "Language", "");
    RememberState = config.ReadBool(kProgram, "RememberState", false);
    ClientPath = config.ReadString(kProgram, "ClientPath", "");
    ClientLoad = config.ReadBool(kProgram, "ClientLoad", false);
    ClientParameter = config.ReadString(kProgram, "ClientParameter", "-redirectio");
    ClientPassword = config.ReadString(kProgram, "ClientPass", "");
    ClientPort = config.ReadInteger(kProgram, "ClientPort", 31416);
    SlowProgress = config.ReadFloat(kProgram, "SlowProgress", 0.15);
    // Limiting the value to 0..255 keeps the cast to uint8_t from wrapping: 300 gives 64, not 44.
    SelectionBlendFactor = static_cast<std::uint8_t>(ReadChoice(config, "SelectionBlendFactor", 64, 255));
    ShowStatusbar = config.ReadBool(kProgram, "ShowStatusbar", true);
    Completed24Hours = config.ReadBool(kProgram, "Completed24hours", true);
    SelectionTextColor = ReadColorKey(config, kProgram, "SelectionTextColor", clNone);
    SelectionBackColor = ReadColorKey(config, kProgram, "SelectionBackColor", clHighlight);
    PrettyAppNames = config.ReadBool(kProgram, "PrettyAppNames", true);
    LogMessages = config.ReadBool(kProgram, "LogMessages", false);
    LogResults = config.ReadBool(kProgram, "LogResults", true);
    LogXML = config.ReadBool(kProgram, "LogXML", true);
    LogProgress = config.ReadBool(kProgram, "LogProgress", false);
    // Passing through SetLogPath turns an empty stored path into the default folder and adds the
    // trailing "/".
    SetLogPath(config.ReadString(kProgram, "LogPath", ""));
    LogDetails = config.ReadBool(kProgram, "LogDetails", false);
    LastDays = config.ReadInteger(kProgram, "LastDays", 2);
    ClientData = config.ReadString(kProgram, "ClientData", "");
    // These must come before ApplyRunAtStartup only in the sense that everything is read first;
    // the autostart entry is applied last so it matches the RunAtStartup just read.
    LoadConfirmations(config);
    LoadTasksPriority(config);
    ApplyRunAtStartup();
}

void THMPreferences::LoadConfirmations(const THMConfig& config)
{
    // A file without the key gets the default: every confirmation but cfNone.
    Confirmations = TConfirmations::AllButNone();
    const std::string* text = config.FindValue(kProgram, "Confirmations");
    if (text == nullptr) {
        return;
    }
    // An empty value is the empty set: the file says so on purpose (nothing is confirmed).
    Confirmations = {};
    // Splits at ";" and trims each item. Items that are not integers from 0 to 21 are skipped: "1;
    // 3;x;40" gives {cfExit, cfRunBenchmark}.
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto end = rest.find(';');
        const auto item = TrimSpaces(rest.substr(0, end));
        // With no ";" left, the whole rest is consumed and the loop ends; otherwise the separator
        // is skipped too, so a trailing ";" also ends it.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        std::int32_t number = -1;
        if (ParseInt32(item, number) && number >= 0 && number < kConfirmationCount) {
            Confirmations.Include(static_cast<TConfirmation>(number));
        }
    }
}

void THMPreferences::LoadTasksPriority(const THMConfig& config)
{
    // A missing section leaves the list empty, which fails the check below and falls back to the
    // default.
    TasksPriority.clear();
    if (config.SectionExists(kTaskPriority)) {
        // Reads keys "0", "1", ... until the first one that is missing, empty or not an integer.
        // If "5" is missing, only five entries are read, and the list is replaced by the default.
        for (int index = 0;; ++index) {
            const std::string* text = config.FindValue(kTaskPriority, std::to_string(index));
            std::int32_t state = 0;
            if (text == nullptr || text->empty() || !ParseInt32(*text, state)) {
                break;
            }
            TasksPriority.push_back(state);
        }
    }
    // The tasks view ranks every state by its place in the list; anything but an arrangement of
    // all states would leave states unranked or ranked twice.
    if (!IsStatePermutation(TasksPriority)) {
        TasksPriority = DefaultTasksPriority();
    }
}

void THMPreferences::LoadDesigns(const THMConfig& config)
{
    // Reset first, so designs from an earlier load do not survive.
    Designs.Clear();
    Designs.NoBackground = config.ReadBool(kProgram, "NoBackground", false);
    // Loading stops at the first missing "DesignN" section; a gap hides every section after it.
    for (int index = 0;; ++index) {
        const std::string section = DesignSection(index);
        if (!config.SectionExists(section)) {
            break;
        }
        TDesign design;
        design.Font.Name = config.ReadString(section, "Name", "MS Sans Serif");
        design.Enabled = config.ReadBool(section, "Enabled", true);
        design.Font.Color = ReadColorKey(config, section, "Color", clBlack);
        design.Font.Charset = config.ReadInteger(section, "Charset", 1);
        design.Font.Size = config.ReadInteger(section, "Size", 8);
        design.Font.Height = config.ReadInteger(section, "Height", -11);
        design.Font.Bold = config.ReadBool(section, "Bold", false);
        design.Font.Italic = config.ReadBool(section, "Italic", false);
        design.Font.Underline = config.ReadBool(section, "Underline", false);
        design.Font.StrikeOut = config.ReadBool(section, "StrikeOut", false);
        design.Background = ReadColorKey(config, section, "Background", clWindow);
        design.Progress = ReadColorKey(config, section, "ProgressBar", RgbColor(166, 202, 240));
        // Stored under the section's "ID" number, not its position; a section without "ID" goes
        // under 0.
        Designs.Put(config.ReadInteger(section, "ID", 0), design);
    }
}

void THMPreferences::InstallDefaultDesigns()
{
    // The "hm::" qualification is needed: an unqualified name here would find this member function
    // and call it recursively.
    hm::InstallDefaultDesigns(Designs, DefaultFont());
}

void THMPreferences::Save(THMConfig& config)
{
    config.WriteBool(kProgram, "CheckOffline", Offline);
    // Clearing first drops every line of the earlier list while keeping the section's place in the
    // file.
    config.ClearSection(kTaskPriority);
    for (std::size_t index = 0; index < TasksPriority.size(); ++index) {
        config.WriteInteger(kTaskPriority, std::to_string(index), TasksPriority[index]);
    }
    std::string confirmations;
    // Writes the members in ascending order joined by ";": {cfExit, cfAbortResult} gives "1;14".
    // An empty set writes an empty value, which LoadConfirmations reads back as the empty set, not
    // the default.
    for (int member = 0; member < kConfirmationCount; ++member) {
        if (Confirmations.Contains(static_cast<TConfirmation>(member))) {
            if (!confirmations.empty()) {
                confirmations += ';';
            }
            confirmations += std::to_string(member);
        }
    }
    config.WriteString(kProgram, "Confirmations", confirmations);
    config.WriteInteger(kProgram, "TimeFormat", TimeFormat);
    config.WriteBool(kProgram, "CloseToTray", CloseToTray);
    config.WriteBool(kProgram, "StartMinimized", StartMinimized);
    config.WriteBool(kProgram, "RunAtStartup", RunAtStartup);
    config.WriteBool(kProgram, "MouseWheelSelect", MouseWheelSelect);
    config.WriteInteger(kProgram, "SortLocations", SortLocations);
    config.WriteInteger(kProgram, "SummarizeProjects", SummarizeProjects);
    config.WriteBool(kProgram, "ShowMessages", OnlyErrorMessages);
    config.WriteBool(kProgram, "ShowClientMessagesOnly", OnlyClientMessages);
    config.WriteInteger(kProgram, "MessagesCount", MessagesCount);
    config.WriteBool(kProgram, "ShowIndicator", ShowIndicator);
    config.WriteBool(kProgram, "ShortenHeader", ShortenHeader);
    config.WriteInteger(kProgram, "TotalRow", TotalRow);
    config.WriteString(kProgram, "Language", Language);
    config.WriteBool(kProgram, "RememberState", RememberState);
    config.WriteString(kProgram, "ClientPath", ClientPath);
    config.WriteBool(kProgram, "ClientLoad", ClientLoad);
    config.WriteString(kProgram, "ClientParameter", ClientParameter);
    config.WriteString(kProgram, "ClientPass", ClientPassword);
    config.WriteInteger(kProgram, "ClientPort", ClientPort);
    config.WriteFloat(kProgram, "SlowProgress", SlowProgress);
    config.WriteInteger(kProgram, "SelectionBlendFactor", SelectionBlendFactor);
    config.WriteBool(kProgram, "ShowStatusbar", ShowStatusbar);
    config.WriteBool(kProgram, "Completed24hours", Completed24Hours);
    WriteColorKey(config, kProgram, "SelectionTextColor", SelectionTextColor);
    WriteColorKey(config, kProgram, "SelectionBackColor", SelectionBackColor);
    config.WriteBool(kProgram, "PrettyAppNames", PrettyAppNames);
    config.WriteBool(kProgram, "RunOneInstance", RunOneInstance);
    config.WriteBool(kProgram, "LogMessages", LogMessages);
    config.WriteBool(kProgram, "LogResults", LogResults);
    config.WriteBool(kProgram, "LogProgress", LogProgress);
    config.WriteBool(kProgram, "LogXML", LogXML);
    config.WriteBool(kProgram, "LogDetails", LogDetails);
    // Writes the resolved folder with its "/", so a default folder is stored as an explicit path.
    config.WriteString(kProgram, "LogPath", m_logPath);
    config.WriteInteger(kProgram, "LastDays", LastDays);
    // Written only when the user chose a folder: the default stays the default in every file.
    if (ClientData.empty()) {
        config.DeleteKey(kProgram, "ClientData");
    } else {
        config.WriteString(kProgram, "ClientData", ClientData);
    }
    SaveDesigns(config);
    // A change in the dialog must reach the session start without another program start.
    ApplyRunAtStartup();
}

void THMPreferences::SaveDesigns(THMConfig& config) const
{
    config.WriteBool(kProgram, "NoBackground", Designs.NoBackground);
    // Design i goes to section "Design<i>" with its number in "ID", matching what LoadDesigns
    // reads back.
    for (int index = 0; index < Designs.Count(); ++index) {
        const int number = Designs.NumberAt(index);
        const TDesign& design = *Designs.Get(number);
        const std::string section = DesignSection(index);
        config.WriteInteger(section, "ID", number);
        config.WriteString(section, "Name", design.Font.Name);
        config.WriteBool(section, "Enabled", design.Enabled);
        WriteColorKey(config, section, "Color", design.Font.Color);
        config.WriteInteger(section, "Charset", design.Font.Charset);
        config.WriteInteger(section, "Size", design.Font.Size);
        config.WriteInteger(section, "Height", design.Font.Height);
        config.WriteBool(section, "Bold", design.Font.Bold);
        config.WriteBool(section, "Italic", design.Font.Italic);
        config.WriteBool(section, "Underline", design.Font.Underline);
        config.WriteBool(section, "StrikeOut", design.Font.StrikeOut);
        WriteColorKey(config, section, "Background", design.Background);
        WriteColorKey(config, section, "ProgressBar", design.Progress);
    }
}

void THMPreferences::ApplyRunAtStartup() const
{
    // Without an autostart file path there is nothing to write or remove.
    if (m_paths.AutostartFile.empty()) {
        return;
    }
    if (RunAtStartup) {
        // Writing needs the executable path to build the start command; removing does not.
        if (!m_paths.ExecutablePath.empty()) {
            (void)WriteAutostartEntry(m_paths.AutostartFile, m_paths.StartCommand());
        }
    } else {
        (void)RemoveAutostartEntry(m_paths.AutostartFile);
    }
}

// Returns early on self-assignment, leaving the start-up flag untouched.
void THMPreferences::Assign(THMPreferences& source)
{
    if (&source == this) {
        return;
    }
    // The flag is read before the copy, so the source loses it. Since the copy brings over the
    // now-cleared flag, the line after restores the value read.
    const bool startUp = source.StartUp();
    *this = source;
    m_startUp = startUp;
}

} // namespace hm
