// The program's parts put together, as every front end gets them.
#include "core/computers/computers.h"
#include "core/filters/view_filters.h"
#include "core/foundation/file_io.h"
#include "core/log/logging.h"
#include "core/program/client_tracker.h"
#include "core/program/program.h"
#include "core/rpc/reply_dump.h"
#include "core/settings/hm_config.h"
#include "core/settings/preferences.h"
#include "support/log_collector.h"
#include "support/sandbox.h"
#include "support/unprivileged.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace hm::test {
namespace {

TSettingsPaths PathsIn(const TSandbox& sandbox)
{
    TSettingsPaths paths;
    paths.ConfigDir = sandbox.File("config");
    paths.LogDir = sandbox.File("logs/");
    paths.StateDir = sandbox.File("state");
    paths.ExplicitConfigDir = true;
    std::filesystem::create_directories(paths.ConfigDir);
    std::filesystem::create_directories(paths.StateDir);
    return paths;
}

std::filesystem::file_time_type Stamp(const std::string& path)
{
    std::error_code error;
    return std::filesystem::last_write_time(path, error);
}

// A start makes the log folder and computers with client trackers; the end writes what every part
// keeps, each file once, and stops the refreshes.
TEST(Program, StartsItsPartsAndSavesThemAtTheEnd)
{
    TSandbox sandbox;
    const TSettingsPaths paths = PathsIn(sandbox);
    THMConfig config(paths.ConfigFile("hivemeter.ini"));
    {
        TProgram program(config, paths);
        EXPECT_TRUE(program.Startup().FirstStart);
        EXPECT_TRUE(std::filesystem::is_directory(program.Preferences().LogPath()));
        TComputer* computer = program.Computers().Add({"pc", "127.0.0.1", "", 1, {}, 0});
        ASSERT_NE(computer, nullptr);
        EXPECT_NE(ClientOf(*computer), nullptr);
        computer->SetActive(true);
        ASSERT_NE(ClientOf(*computer)->RefreshState(), nullptr);

        program.Filters().SetUseFilter(fvTasks, true);
        program.Preferences().LastDays = 9;
        program.Shutdown();
        EXPECT_EQ(ClientOf(*computer)->RefreshState()->running(), false);
    }
    THMConfig again(paths.ConfigFile("hivemeter.ini"));
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.ReadInteger("Program", "LastDays", 0), 9);
    EXPECT_TRUE(again.SectionExists("Versions"));
    TIniFile computers(paths.ConfigFile("computers.ini"));
    ASSERT_TRUE(computers.Load());
    EXPECT_EQ(computers.ReadString("path0", "name", ""), "pc");

    // The end writes the file once: the registry leaves what was saved alone when it goes.
    std::filesystem::file_time_type saved;
    {
        TProgram program(again, paths);
        program.Computers().Load();
        program.Shutdown();
        saved = Stamp(paths.ConfigFile("computers.ini"));
    }
    EXPECT_EQ(Stamp(paths.ConfigFile("computers.ini")), saved);
}

TEST(Program, AFailedWriteIsLogged)
{
    TSandbox sandbox;
    TSettingsPaths paths = PathsIn(sandbox);
    // A file where the settings folder should be: nothing can be written there.
    ASSERT_TRUE(WriteFileAtomic(sandbox.File("file"), "x"));
    paths.ConfigDir = sandbox.File("file");
    THMConfig config(paths.ConfigFile("hivemeter.ini"));
    TLogCollector log;
    {
        TProgram program(config, paths);
        EXPECT_FALSE(program.SaveComputersAndPreferences());
    }
    bool logged = false;
    for (const auto& line : log.Lines()) {
        logged |= line.level == llError && line.text.find("Couldn't write") != std::string::npos &&
                  line.text.find("hivemeter.ini") != std::string::npos;
    }
    EXPECT_TRUE(logged);
}

// Settings that cannot be read are not replaced by defaults: the program runs on defaults, says so,
// and leaves the file as it was (root reads every file, so the start runs as another user).
TEST(Program, AnUnreadableSettingsFileSurvivesAStartAndAnExit)
{
    TSandbox sandbox;
    const TSettingsPaths paths = PathsIn(sandbox);
    for (const std::string& folder : {sandbox.Path(), paths.ConfigDir, paths.StateDir}) {
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    }
    const std::string file = paths.ConfigFile("hivemeter.ini");
    const std::string original = "[Program]\r\nLogPath=/srv/boinc-logs/\r\nLastDays=4\r\n\r\n";
    ASSERT_TRUE(WriteFileAtomic(file, original, 0000));

    EXPECT_TRUE(AsUnprivileged([&] {
        TLogCollector log;
        THMConfig config(file);
        if (config.Load() || !config.Unreadable()) {
            return false;
        }
        {
            TProgram program(config, paths);
            program.Preferences().LastDays = 9;
            (void)program.SaveComputersAndPreferences();
            program.Shutdown();
        }
        bool toldUnread = false;
        bool toldUnwritten = false;
        for (const auto& line : log.Lines()) {
            toldUnread |= line.level == llError && line.text.starts_with("Couldn't read " + file);
            toldUnwritten |= line.level == llError && line.text.find("could not be read at start") != std::string::npos;
        }
        return toldUnread && toldUnwritten;
    }));
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    EXPECT_EQ(ReadWholeFile(file).value_or(""), original);
}

// Reply dumps go to the state folder of the settings the program was started with.
TEST(Program, DumpsLandInItsStateFolder)
{
    TSandbox sandbox;
    const TSettingsPaths paths = PathsIn(sandbox);
    THMConfig config(paths.ConfigFile("hivemeter.ini"));
    TProgram program(config, paths);
    DebugSwitches().dump.store(true);
    const bool dumped = DumpReply("state_", "pc.lan", "<reply/>");
    DebugSwitches().dump.store(false);
    ASSERT_TRUE(dumped);
    const auto text = ReadWholeFile(paths.StateFile("state_pc.lan.txt"));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "<reply/>");
    struct stat info
    {};
    ASSERT_EQ(::stat(paths.StateFile("state_pc.lan.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

} // namespace
} // namespace hm::test
