/*
 * Tests how the config, log and state folders are resolved from TSettingsInputs: an argument, an
 * environment folder, the XDG folders, the home folder and the executable's path. It also tests
 * parsing of the --config-dir argument, and the quoting, writing and removal of the autostart
 * desktop entry. The inputs are passed in directly, so the real environment is never read.
 */
#include "core/foundation/file_io.h"
#include "core/settings/autostart.h"
#include "core/settings/ini_file.h"
#include "core/settings/settings_paths.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace hm {
namespace {

TEST(SettingsPaths, FolderChoiceInOrderOfPrecedence)
{
    test::TSandbox box;
    // The "portable" folder holds a hivemeter.ini next to the executable path; "plain" holds only
    // the executable.
    const std::string portable = box.File("portable");
    ASSERT_TRUE(WriteFileAtomic(portable + "/hivemeter.ini", ""));
    const std::string plain = box.File("plain");
    ASSERT_TRUE(WriteFileAtomic(plain + "/hivemeter", ""));

    struct Case
    {
        const char* name;
        TSettingsInputs inputs;
        std::string configDir;
        std::string logDir;
        std::string stateDir;
        bool portable;
        bool explicitDir;
    };
    // Precedence runs argument, environment folder, portable folder, absolute XDG folder, then
    // home. An argument or environment folder moves only the config folder; logs and state stay
    // under home. Trailing slashes are dropped from the config folder, while LogDir always ends in
    // one.
    const Case cases[] = {
        {"home only",
         {"", "", "", "", "", "/home/u", plain + "/hivemeter"},
         "/home/u/.config/hivemeter",
         "/home/u/.local/share/hivemeter/logs/",
         "/home/u/.local/state/hivemeter",
         false,
         false},
        {"xdg",
         {"", "", "/x/cfg/", "/x/data", "/x/state", "/home/u", plain + "/hivemeter"},
         "/x/cfg/hivemeter",
         "/x/data/hivemeter/logs/",
         "/x/state/hivemeter",
         false,
         false},
        {"relative xdg ignored",
         {"", "", "cfg", "data", "state", "/home/u", ""},
         "/home/u/.config/hivemeter",
         "/home/u/.local/share/hivemeter/logs/",
         "/home/u/.local/state/hivemeter",
         false,
         false},
        {"portable",
         {"", "", "/x/cfg", "", "", "/home/u", portable + "/hivemeter"},
         portable,
         portable + "/logs/",
         portable,
         true,
         false},
        {"environment beats portable",
         {"", "/env/dir/", "", "", "", "/home/u", portable + "/hivemeter"},
         "/env/dir",
         "/home/u/.local/share/hivemeter/logs/",
         "/home/u/.local/state/hivemeter",
         false,
         true},
        {"argument beats all",
         {"/arg/dir", "/env/dir", "", "", "", "/home/u", portable + "/hivemeter"},
         "/arg/dir",
         "/home/u/.local/share/hivemeter/logs/",
         "/home/u/.local/state/hivemeter",
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TSettingsPaths paths = ResolveSettingsPaths(c.inputs);
        EXPECT_EQ(paths.ConfigDir, c.configDir);
        EXPECT_EQ(paths.LogDir, c.logDir);
        EXPECT_EQ(paths.StateDir, c.stateDir);
        EXPECT_EQ(paths.Portable, c.portable);
        EXPECT_EQ(paths.ExplicitConfigDir, c.explicitDir);
    }

    // A read-only folder is no portable installation.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(portable.c_str(), 0555), 0);
        EXPECT_FALSE(ResolveSettingsPaths({"", "", "", "", "", "/home/u", portable + "/hivemeter"}).Portable);
        ASSERT_EQ(::chmod(portable.c_str(), 0755), 0);
    }

    // AutostartFile stays under the XDG config folder even when the config folder is chosen
    // explicitly. StartCommand adds --config-dir only in that case, so an autostart uses the same
    // folder.
    const TSettingsPaths xdg = ResolveSettingsPaths({"", "", "/x/cfg", "", "", "/home/u", "/usr/bin/hivemeter"});
    EXPECT_EQ(xdg.ConfigFile("computers.ini"), "/x/cfg/hivemeter/computers.ini");
    EXPECT_EQ(xdg.AutostartFile, "/x/cfg/autostart/hivemeter.desktop");
    EXPECT_EQ(xdg.StartCommand(), (std::vector<std::string>{"/usr/bin/hivemeter"}));
    const TSettingsPaths chosen =
        ResolveSettingsPaths({"/my dir", "", "/x/cfg", "", "", "/home/u", "/usr/bin/hivemeter"});
    EXPECT_EQ(chosen.StartCommand(), (std::vector<std::string>{"/usr/bin/hivemeter", "--config-dir", "/my dir"}));
    EXPECT_EQ(chosen.AutostartFile, "/x/cfg/autostart/hivemeter.desktop");
}

TEST(SettingsPaths, ConfigDirArgument)
{
    const char* separate[] = {"hivemeter", "-d", "--config-dir", "/a b"};
    const char* joined[] = {"hivemeter", "--config-dir=/c"};
    const char* dangling[] = {"hivemeter", "--config-dir"};
    const char* other[] = {"hivemeter", "--config-directory=/x"};
    // Both "--config-dir value" and "--config-dir=value" are found past other arguments. A flag
    // with no value, or a longer option name, gives an empty result.
    EXPECT_EQ(ConfigDirArgument(4, separate), "/a b");
    EXPECT_EQ(ConfigDirArgument(2, joined), "/c");
    EXPECT_EQ(ConfigDirArgument(2, dangling), "");
    EXPECT_EQ(ConfigDirArgument(2, other), "");
}

TEST(Autostart, ExecArgumentsAreQuotedAndEscaped)
{
    struct Case
    {
        const char* argument;
        const char* expected;
    };
    // An argument is quoted if it is empty or contains spaces, quotes, backslashes, $, backticks,
    // an apostrophe or a newline. Inside quotes, a quote, backslash, $ and backtick each get a
    // backslash, and then every backslash is doubled again, so a"b is written "a\\"b". A percent
    // sign is always doubled, and a newline becomes \n.
    const Case cases[] = {
        {"/usr/bin/hivemeter", "/usr/bin/hivemeter"},
        {"/opt/my apps/hivemeter", "\"/opt/my apps/hivemeter\""},
        {"/opt/a\"b", "\"/opt/a\\\\\"b\""},
        {"/opt/a\\b", "\"/opt/a\\\\\\\\b\""},
        {"/opt/$HOME`x`", "\"/opt/\\\\$HOME\\\\`x\\\\`\""},
        {"/opt/100%", "/opt/100%%"},
        {"/opt/50% off", "\"/opt/50%% off\""},
        {"/opt/it's", "\"/opt/it's\""},
        {"/opt/a\nb", "\"/opt/a\\nb\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(DesktopExecArgument(c.argument), c.expected);
    }
    // Arguments are joined with spaces, and only those that need it are quoted.
    EXPECT_EQ(DesktopExecLine({"/usr/bin/hivemeter", "--config-dir", "/a b"}),
              "/usr/bin/hivemeter --config-dir \"/a b\"");
}

TEST(Autostart, EntryIsWrittenAndRemovedUnderTheConfigHome)
{
    test::TSandbox box;
    const TSettingsPaths paths =
        ResolveSettingsPaths({"", "", box.File("config"), "", "", "/home/u", "/opt/hive meter/hivemeter"});
    ASSERT_EQ(paths.AutostartFile, box.File("config/autostart/hivemeter.desktop"));
    ASSERT_TRUE(WriteAutostartEntry(paths.AutostartFile, paths.StartCommand()));

    // TIniFile can read the entry back.
    TIniFile entry(paths.AutostartFile);
    ASSERT_TRUE(entry.Load());
    EXPECT_EQ(entry.ReadString("Desktop Entry", "Type", ""), "Application");
    EXPECT_EQ(entry.ReadString("Desktop Entry", "Exec", ""), "\"/opt/hive meter/hivemeter\"");
    EXPECT_EQ(entry.ReadString("Desktop Entry", "Name", ""), "Hivemeter");
    // The entry uses LF line ends only, unlike TIniFile's own CR LF output.
    EXPECT_EQ(ReadWholeFile(paths.AutostartFile).value_or("").find('\r'), std::string::npos);

    ASSERT_TRUE(RemoveAutostartEntry(paths.AutostartFile));
    EXPECT_FALSE(ReadWholeFile(paths.AutostartFile).has_value());
    // Removing an entry that is already gone still reports success.
    EXPECT_TRUE(RemoveAutostartEntry(paths.AutostartFile));
}

} // namespace
} // namespace hm
