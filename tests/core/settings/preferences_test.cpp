/*
 * Tests THMPreferences against THMConfig settings. It covers the values used when keys are
 * missing, a golden default file that must be rewritten identically, the Confirmations list
 * format, the task priority permutation, out-of-range values that fall back to defaults, display
 * designs, the start-up flag passed on by Assign, and the autostart entry driven by RunAtStartup.
 * ConfigWith parses text into a config with an empty file name for cases that only load.
 * FixedPaths supplies fixed folders so log paths are predictable. Each case builds its own
 * preferences object.
 */
#include "core/foundation/file_io.h"
#include "core/settings/hm_config.h"
#include "core/settings/preferences.h"
#include "core/settings/settings_upgrade.h"
#include "support/sandbox.h"
#include "support/test_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace hm {
namespace {

// Fixed folders keep LogPath and the golden file independent of the environment the tests run in.
TSettingsPaths FixedPaths()
{
    TSettingsPaths paths;
    paths.ConfigDir = "/home/user/.config/hivemeter";
    paths.LogDir = "/home/user/.local/share/hivemeter/logs/";
    paths.StateDir = "/home/user/.local/state/hivemeter";
    return paths;
}

// A config with no file name, filled from text, for cases that never write to disk.
THMConfig ConfigWith(const std::string& text)
{
    THMConfig config("");
    config.SetText(text);
    return config;
}

// What the program writes on its first run without a settings file, in its shutdown order.
std::string WriteDefaultSettings(THMConfig& config)
{
    (void)ApplyVersionChange(config, "1.4.2", "/nonexistent");
    // The steps follow the program's first-run order: load, load designs, install the default
    // designs, then write the version, window state and preferences.
    THMPreferences preferences(FixedPaths());
    preferences.Load(config);
    preferences.LoadDesigns(config);
    preferences.InstallDefaultDesigns();
    config.WriteVersion("1.4.2");
    config.WriteMainWindowState(TMainWindowState{}, true);
    preferences.Save(config);
    EXPECT_TRUE(config.UpdateFile());
    // A failed read yields an empty string, which cannot match the golden data.
    return ReadWholeFile(config.FileName()).value_or("");
}

TEST(Preferences, AFreshStartHasTheFileDefaults)
{
    // An object that was never loaded keeps its member defaults. These differ from what Load
    // supplies for missing keys: SortLocations is 1 instead of 0, ShortenHeader is false instead
    // of true, and the priority order is plain ascending.
    THMPreferences unloaded(FixedPaths());
    EXPECT_EQ(unloaded.SortLocations, 1);
    EXPECT_FALSE(unloaded.ShortenHeader);
    EXPECT_EQ(unloaded.TasksPriority,
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));

    THMPreferences p(FixedPaths());
    p.Load(ConfigWith(""));
    EXPECT_TRUE(p.RunOneInstance);
    EXPECT_FALSE(p.Offline);
    EXPECT_EQ(p.TimeFormat, 2);
    EXPECT_EQ(p.SortLocations, 0);
    EXPECT_TRUE(p.ShortenHeader);
    EXPECT_TRUE(p.CloseToTray);
    EXPECT_EQ(p.SummarizeProjects, psNone);
    EXPECT_EQ(p.TotalRow, ftBottom);
    EXPECT_EQ(p.ClientParameter, "-redirectio");
    EXPECT_EQ(p.ClientPort, 31416);
    EXPECT_DOUBLE_EQ(p.SlowProgress, 0.15);
    EXPECT_EQ(p.SelectionBlendFactor, 64);
    EXPECT_EQ(p.SelectionTextColor, 536870911);
    EXPECT_EQ(p.SelectionBackColor, -16777203);
    EXPECT_TRUE(p.LogResults);
    EXPECT_TRUE(p.LogXML);
    EXPECT_FALSE(p.LogProgress);
    // LogPath falls back to the LogDir of the paths given to the constructor.
    EXPECT_EQ(p.LogPath(), "/home/user/.local/share/hivemeter/logs/");
    EXPECT_EQ(p.LastDays, 2);
    EXPECT_EQ(p.Confirmations, TConfirmations::AllButNone());
    // By default every confirmation is on except cfNone.
    EXPECT_FALSE(p.Confirmations.Contains(cfNone));
    EXPECT_EQ(p.TasksPriority,
              (std::vector<int>{0, 1, 2, 9, 5, 6, 7, 19, 11, 8, 4, 3, 10, 18, 12, 14, 13, 15, 16, 17}));
    p.LoadDesigns(ConfigWith(""));
    // An empty config holds no designs; designs come only from InstallDefaultDesigns.
    EXPECT_EQ(p.Designs.Count(), 0);
}

TEST(Preferences, DefaultFileMatchesTheGoldenFileAndRewritesIdentically)
{
    test::TSandbox box;
    THMConfig first(box.File("hivemeter.ini"));
    // Load returns false for a file that does not exist yet, as on a first run.
    ASSERT_FALSE(first.Load());
    const std::string written = WriteDefaultSettings(first);
    // A byte-for-byte comparison, so any change in key order, a default or the format fails here.
    EXPECT_EQ(written, test::ReadTestData("settings/default_hivemeter.ini"));
    struct stat info
    {};
    ASSERT_EQ(::stat(first.FileName().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u); // it holds the local client's password

    // Loading the file just written and repeating the same steps must produce the same bytes.
    THMConfig second(box.File("hivemeter.ini"));
    ASSERT_TRUE(second.Load());
    EXPECT_EQ(WriteDefaultSettings(second), written);
}

TEST(Preferences, ConfirmationsReadAndWrite)
{
    struct Case
    {
        const char* file;
        TConfirmations expected;
    };
    // Entries are split at semicolons and trimmed. Entries that are not numbers, are empty, or are
    // out of range (-1, 40) are skipped. An empty value gives an empty set; a missing key gives
    // AllButNone.
    const Case cases[] = {
        {"[Program]\nConfirmations=1;5;word;40\n", {cfExit, cfSetNetworkMode}},
        {"[Program]\nConfirmations= 3 ; 0;;-1\n", {cfNone, cfRunBenchmark}},
        {"[Program]\nConfirmations=21\n", {cfRetryComm}},
        {"[Program]\nConfirmations=\n", {}},
        {"[Program]\n", TConfirmations::AllButNone()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        THMPreferences p;
        p.Load(ConfigWith(c.file));
        EXPECT_EQ(p.Confirmations, c.expected);
    }

    struct Written
    {
        TConfirmations set;
        const char* text;
    };
    // Members are written in ascending number order, so {cfRetryComm, cfNone} becomes "0;21". An
    // empty set writes an empty value.
    const Written written[] = {{{cfExit, cfAbortResult}, "1;14"}, {{cfRetryComm, cfNone}, "0;21"}, {{}, ""}};
    for (const auto& w : written) {
        SCOPED_TRACE(w.text);
        test::TSandbox box;
        THMConfig config(box.File("hivemeter.ini"));
        THMPreferences p;
        p.Confirmations = w.set;
        p.Save(config);
        ASSERT_TRUE(config.UpdateFile());
        ASSERT_TRUE(config.Load());
        // The key must exist even when empty, so the reread gives an empty set instead of the
        // default.
        ASSERT_TRUE(config.ValueExists("Program", "Confirmations"));
        EXPECT_EQ(config.ReadString("Program", "Confirmations", "?"), w.text);
        THMPreferences reread;
        reread.Load(config);
        EXPECT_EQ(reread.Confirmations, w.set);
    }
}

TEST(Preferences, TaskPriorityMustArrangeEveryState)
{
    const std::vector<int> defaults = THMPreferences::DefaultTasksPriority();
    std::vector<int> reversed;
    // Reversed is a valid ordering of all 20 states that differs from the defaults.
    for (int state = 19; state >= 0; --state) {
        reversed.push_back(state);
    }
    // Writes keys 0 to n-1 in order, so {"19", "18"} becomes "0=19\n1=18\n".
    auto section = [](const std::vector<std::string>& values) {
        std::string text = "[taskpriority]\n";
        for (std::size_t i = 0; i < values.size(); ++i) {
            text += std::to_string(i) + "=" + values[i] + "\n";
        }
        return text;
    };
    std::vector<std::string> reversedText;
    for (int state : reversed) {
        reversedText.push_back(std::to_string(state));
    }
    auto withChange = [&](std::size_t index, const std::string& value) {
        auto copy = reversedText;
        copy[index] = value;
        return copy;
    };
    auto longer = reversedText;
    longer.push_back("0");
    auto shorter = reversedText;
    shorter.pop_back();

    struct Case
    {
        const char* name;
        std::string file;
        std::vector<int> expected;
    };
    // Any list that is not each of the states 0 to 19 exactly once is rejected as a whole, and the
    // defaults are used. For the duplicate case, entry 0 becomes 18, which reversed already holds
    // at index 1.
    const Case cases[] = {
        {"missing", "[Program]\n", defaults},
        {"user order", section(reversedText), reversed},
        {"duplicate", section(withChange(0, "18")), defaults},
        {"out of range", section(withChange(3, "20")), defaults},
        {"not a number", section(withChange(10, "x")), defaults},
        {"empty entry", section(withChange(10, "")), defaults},
        {"too long", section(longer), defaults},
        {"too short", section(shorter), defaults},
        {"empty section", "[taskpriority]\n", defaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        THMPreferences p;
        p.Load(ConfigWith(c.file));
        EXPECT_EQ(p.TasksPriority, c.expected);
    }

    // Saving replaces the whole list, stray keys included.
    test::TSandbox box;
    THMConfig config(box.File("hivemeter.ini"));
    // The section starts with 21 keys. Saving must leave exactly 20, dropping key 20.
    config.SetText(section(longer));
    THMPreferences p;
    p.TasksPriority = reversed;
    p.Save(config);
    ASSERT_TRUE(config.UpdateFile());
    EXPECT_EQ(config.ReadSection("taskpriority").size(), 20u);
    THMPreferences reread;
    reread.Load(config);
    EXPECT_EQ(reread.TasksPriority, reversed);
}

TEST(Preferences, ValuesOutOfRangeReadAsDefaults)
{
    struct Case
    {
        const char* line;
        void (*check)(const THMPreferences&);
    };
    // An out-of-range number keeps the key's default. TimeFormat accepts 0 but not 3;
    // SortLocations accepts 2 but not -1; SummarizeProjects accepts 4 but not 5;
    // SelectionBlendFactor accepts 255 but not 256 or -1. Colours outside range give clNone or
    // clHighlight. SlowProgress takes a comma but rejects nan. ClientPort rejects hex. Any nonzero
    // CloseToTray is true, and a LogPath gains a trailing slash.
    const Case cases[] = {
        {"TimeFormat=3", [](const THMPreferences& p) { EXPECT_EQ(p.TimeFormat, 2); }},
        {"TimeFormat=0", [](const THMPreferences& p) { EXPECT_EQ(p.TimeFormat, 0); }},
        {"SortLocations=-1", [](const THMPreferences& p) { EXPECT_EQ(p.SortLocations, 0); }},
        {"SortLocations=2", [](const THMPreferences& p) { EXPECT_EQ(p.SortLocations, 2); }},
        {"SummarizeProjects=5", [](const THMPreferences& p) { EXPECT_EQ(p.SummarizeProjects, psNone); }},
        {"SummarizeProjects=abc", [](const THMPreferences& p) { EXPECT_EQ(p.SummarizeProjects, psNone); }},
        {"SummarizeProjects=4", [](const THMPreferences& p) { EXPECT_EQ(p.SummarizeProjects, psHost); }},
        {"TotalRow=3", [](const THMPreferences& p) { EXPECT_EQ(p.TotalRow, ftBottom); }},
        {"TotalRow=2", [](const THMPreferences& p) { EXPECT_EQ(p.TotalRow, ftTop); }},
        {"SelectionBlendFactor=256", [](const THMPreferences& p) { EXPECT_EQ(p.SelectionBlendFactor, 64); }},
        {"SelectionBlendFactor=-1", [](const THMPreferences& p) { EXPECT_EQ(p.SelectionBlendFactor, 64); }},
        {"SelectionBlendFactor=255", [](const THMPreferences& p) { EXPECT_EQ(p.SelectionBlendFactor, 255); }},
        {"SelectionTextColor=-5", [](const THMPreferences& p) { EXPECT_EQ(p.SelectionTextColor, clNone); }},
        {"SelectionBackColor=16777216", [](const THMPreferences& p) { EXPECT_EQ(p.SelectionBackColor, clHighlight); }},
        {"SelectionBackColor=255",
         [](const THMPreferences& p) { EXPECT_EQ(p.SelectionBackColor, RgbColor(255, 0, 0)); }},
        {"SlowProgress=0,3", [](const THMPreferences& p) { EXPECT_DOUBLE_EQ(p.SlowProgress, 0.3); }},
        {"SlowProgress=nan", [](const THMPreferences& p) { EXPECT_DOUBLE_EQ(p.SlowProgress, 0.15); }},
        {"ClientPort=0x1F", [](const THMPreferences& p) { EXPECT_EQ(p.ClientPort, 31416); }},
        {"CloseToTray=2", [](const THMPreferences& p) { EXPECT_TRUE(p.CloseToTray); }},
        {"CloseToTray=0", [](const THMPreferences& p) { EXPECT_FALSE(p.CloseToTray); }},
        {"LogPath=", [](const THMPreferences& p) { EXPECT_EQ(p.LogPath(), FixedPaths().LogDir); }},
        {"LogPath=/srv/logs", [](const THMPreferences& p) { EXPECT_EQ(p.LogPath(), "/srv/logs/"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        THMPreferences p(FixedPaths());
        // The lowercase "[program]" also checks that the section name match ignores case.
        p.Load(ConfigWith(std::string("[program]\n") + c.line + "\n"));
        c.check(p);
    }
}

TEST(Preferences, DesignsSurviveSaveAndLoad)
{
    test::TSandbox box;
    THMConfig config(box.File("hivemeter.ini"));
    THMPreferences p;
    p.InstallDefaultDesigns();
    // Get returns the design numbered 9; an edited copy is then stored back with Put.
    TDesign paused = *p.Designs.Get(9);
    paused.Enabled = false;
    paused.Font.Name = "DejaVu Sans";
    paused.Font.Italic = true;
    paused.Font.Size = 11;
    paused.Background = clSilver;
    paused.Progress = SystemColor(15);
    p.Designs.Put(9, paused);
    p.Designs.NoBackground = true;
    p.Save(config);
    ASSERT_TRUE(config.UpdateFile());
    // A section of a longer, earlier list stays in the file but is not read past the gap.
    config.WriteInteger("Design40", "ID", 0);

    THMPreferences reread;
    reread.LoadDesigns(config);
    // Equal counts show that the Design40 section written after the save is not loaded.
    ASSERT_EQ(reread.Designs.Count(), p.Designs.Count());
    for (int i = 0; i < p.Designs.Count(); ++i) {
        ASSERT_EQ(reread.Designs.NumberAt(i), p.Designs.NumberAt(i));
    }
    const TDesign* stored = reread.Designs.Get(9);
    ASSERT_NE(stored, nullptr);
    EXPECT_FALSE(stored->Enabled);
    EXPECT_EQ(stored->Font, paused.Font);
    EXPECT_EQ(stored->Background, clSilver);
    EXPECT_EQ(stored->Progress, SystemColor(15));
    EXPECT_TRUE(reread.Designs.NoBackground);
    // NormalBackground follows design 0's background, not the NoBackground flag.
    EXPECT_EQ(reread.Designs.NormalBackground(), clWindow);

    // Missing keys and bad colours give the section defaults; a known ID takes the later values.
    reread.LoadDesigns(ConfigWith("[Design0]\nID=4\nColor=x\nBackground=-2\n[Design1]\nID=4\nBold=1\n"));
    ASSERT_EQ(reread.Designs.Count(), 1);
    const TDesign* warning = reread.Designs.Get(4);
    EXPECT_EQ(warning->Font.Name, "MS Sans Serif");
    EXPECT_EQ(warning->Font.Height, -11);
    EXPECT_TRUE(warning->Font.Bold);
    EXPECT_EQ(warning->Background, clWindow);
    EXPECT_EQ(warning->Progress, 15780518);
    EXPECT_FALSE(reread.Designs.NoBackground);
}

TEST(Preferences, StartUpIsSeenOnceAndAssignCopiesEverything)
{
    THMPreferences live(FixedPaths());
    live.Load(ConfigWith("[Program]\nClientPass=secret\nTimeFormat=0\n"));
    live.InstallDefaultDesigns();
    THMPreferences dialog;
    dialog.Assign(live); // the dialog's copy consumes the live flag
    // StartUp returns true once and then false. Assign moved that single true from live to dialog.
    EXPECT_FALSE(live.StartUp());
    EXPECT_TRUE(dialog.StartUp());
    EXPECT_FALSE(dialog.StartUp());
    EXPECT_EQ(dialog.ClientPassword, "secret");
    EXPECT_EQ(dialog.TimeFormat, 0);
    EXPECT_EQ(dialog.LogPath(), FixedPaths().LogDir);
    // Get returns a pointer into dialog's own designs, so live keeps clWindow until it is assigned
    // back.
    dialog.Designs.Get(0)->Background = clBlack;
    EXPECT_EQ(live.Designs.NormalBackground(), clWindow);
    live.Assign(dialog);
    EXPECT_EQ(live.Designs.NormalBackground(), clBlack);
}

TEST(Preferences, RunAtStartupWritesAndRemovesTheAutostartEntry)
{
    test::TSandbox box;
    TSettingsPaths paths = FixedPaths();
    // The space in the path forces the Exec value to be quoted.
    paths.ExecutablePath = "/opt/hive meter/hivemeter";
    paths.AutostartFile = box.File("config/autostart/hivemeter.desktop");
    THMConfig config(box.File("hivemeter.ini"));

    THMPreferences p(paths);
    p.Load(config);
    // Loading a config without RunAtStartup creates no entry.
    EXPECT_FALSE(ReadWholeFile(paths.AutostartFile).has_value());
    p.RunAtStartup = true;
    p.Save(config);
    ASSERT_TRUE(config.UpdateFile());
    const auto entry = ReadWholeFile(paths.AutostartFile);
    ASSERT_TRUE(entry.has_value());
    EXPECT_NE(entry->find("\nExec=\"/opt/hive meter/hivemeter\"\n"), std::string::npos);

    THMPreferences later(paths);
    // Load alone removes the entry once the setting is false; no Save is needed.
    config.WriteBool("Program", "RunAtStartup", false);
    later.Load(config);
    EXPECT_FALSE(ReadWholeFile(paths.AutostartFile).has_value());
}

} // namespace
} // namespace hm
