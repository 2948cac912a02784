/*
 * Tests how the computer registry reads and writes its INI file of computers. Each test builds a
 * registry through TRegistryFixture, which points it at "computers.ini" in a sandbox folder, then
 * drives Load, edits and Save, and checks the file text, its sections or its mode. The helpers
 * write a file atomically with a chosen mode, read it back with a marker for a missing file, and
 * read the permission bits. The cases cover defaults, the key order on save, a gap that ends the
 * list, passwords that must come back unchanged and stay out of the log, the fallback to the
 * program settings, name clashes, an unreadable file, and the setup of the local client on a first
 * start.
 */
#include "core/computers/computers.h"
#include "core/computers/local_host.h"
#include "core/foundation/file_io.h"
#include "registry_fixture.h"
#include "support/log_collector.h"
#include "support/unprivileged.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hm::test {
namespace {

// A failed ASSERT here returns only from this helper, not from the calling test, so the test goes
// on with whatever file is there.
void WriteText(const std::string& path, const std::string& text, mode_t mode = 0600)
{
    ASSERT_TRUE(WriteFileAtomic(path, text, mode));
}

std::string ReadText(const std::string& path)
{
    // A missing file reads as "<missing>", so it can never compare equal to expected text, not
    // even to an empty file.
    return ReadWholeFile(path).value_or("<missing>");
}

mode_t FileMode(const std::string& path)
{
    struct stat info
    {};
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type bits; a failed stat gives 0, which matches none of the expected modes.
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class ComputersFile : public ::testing::Test
{
protected:
    // This is the same path that the fixture passes to the registry as its ConfigFile.
    std::string ConfigPath() const { return fixture.sandbox.File("computers.ini"); }

    TRegistryFixture fixture;
};

TEST_F(ComputersFile, ReadsEveryKeyWithItsDefault)
{
    // The text mixes CRLF and LF line ends and a section written "Path1", and the next assertion
    // expects three computers, so both line ends and that spelling are read; the third section
    // holds values that are not numbers.
    WriteText(ConfigPath(), "[path0]\r\nname=full\r\nip=box.lan\r\nport=1043\r\npw=pass\r\nrpc_interval=7\r\n"
                            "rpc_interval_off=30\r\nstart_delay=12\r\nactive=0\r\n"
                            "[Path1]\nname=bare\n"
                            "[path2]\nname=odd\nport=abc\nrpc_interval=\nactive=x\n");
    auto computers = fixture.Make();
    computers->Load();
    ASSERT_EQ(computers->Count(), 3u);
    const struct
    {
        // The fields are name, host, password, port, the interval pair and the start delay; the
        // file's rpc_interval=7 with rpc_interval_off=30 appears as {30, 7}, so the off interval
        // comes first in the pair.
        TClientInit settings;
        bool active;
    } expected[] = {
        {{"full", "box.lan", "pass", 1043, {30, 7}, 12}, false},
        {{"bare", "", "", 31416, {15, 5}, 0}, true},
        // Values that are not numbers keep the defaults.
        {{"odd", "", "", 31416, {15, 5}, 0}, true},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].settings.Name);
        TComputer& computer = *computers->Items(i);
        EXPECT_EQ(computer.Settings(), expected[i].settings);
        EXPECT_EQ(computer.Active(), expected[i].active);
        // The fake tracker must be active too, so loading has to pass the active key on to the
        // tracker and not only store it on the computer.
        EXPECT_EQ(TRegistryFixture::Tracker(computer).Active(), expected[i].active);
    }
}

TEST_F(ComputersFile, WritesEveryKeyInOrderAndThePasswordOnlyWhenThereIsOne)
{
    auto computers = fixture.Make();
    computers->Load(); // nothing there: the local computer is set up
    // With the local computer gone, only the two added computers remain, so the saved file holds
    // exactly path0 and path1.
    ASSERT_TRUE(computers->Delete(computers->First()));
    computers->Add({"alpha", "10.0.0.2", "pw-a", 31417, {20, 6}, 3})->SetActive(true);
    computers->Add({"beta", "beta.lan", "", 31416, {15, 5}, 0});
    ASSERT_TRUE(computers->Save());
    // The saved layout: sections numbered from path0 in list order, CRLF line ends, a blank line
    // after each section, rpc_interval before rpc_interval_off, and no pw line for beta, whose
    // password is empty.
    EXPECT_EQ(ReadText(ConfigPath()), "[path0]\r\nname=alpha\r\nip=10.0.0.2\r\nport=31417\r\npw=pw-a\r\n"
                                      "rpc_interval=6\r\nrpc_interval_off=20\r\nstart_delay=3\r\nactive=1\r\n\r\n"
                                      "[path1]\r\nname=beta\r\nip=beta.lan\r\nport=31416\r\n"
                                      "rpc_interval=5\r\nrpc_interval_off=15\r\nstart_delay=0\r\nactive=0\r\n\r\n");
}

// Reading stops at the first missing number; saving rewrites only the sections it read, and
// leaves the rest of the file, known or not, as it was.
TEST_F(ComputersFile, AGapEndsTheListAndWhatFollowsIsKept)
{
    // path2 is missing, so path0 and path1 are read and path3 is not; "Other" is not a computer
    // section.
    WriteText(ConfigPath(), "[Other]\nkey=value\n[path0]\nname=a\nip=a.lan\n[path1]\nname=b\nip=b.lan\npw=old\n"
                            "[path3]\nname=d\nip=d.lan\n");
    auto computers = fixture.Make();
    computers->Load();
    ASSERT_EQ(computers->Count(), 2u);
    // ComputersCount returns a plain int, unlike Count, so it is compared with 2 and not 2u.
    EXPECT_EQ(computers->ComputersCount(), 2);
    TComputer& b = *computers->FindByName("b");
    TClientInit settings = b.Settings();
    settings.Password.clear();
    // The password is cleared through Reconfigure, so the save must remove the pw key and not keep
    // "old".
    b.Reconfigure(settings);
    ASSERT_TRUE(computers->Delete(computers->FindByName("a")));
    ASSERT_TRUE(computers->Save());

    TIniFile saved(ConfigPath());
    ASSERT_TRUE(saved.Load());
    // path1 is gone and path0 comes after path3: the sections that were read are removed and
    // written again at the end, while unread sections keep their place.
    EXPECT_EQ(saved.ReadSections(), (std::vector<std::string>{"Other", "path3", "path0"}));
    EXPECT_EQ(saved.ReadString("Other", "key", ""), "value");
    EXPECT_EQ(saved.ReadString("path3", "name", ""), "d");
    EXPECT_EQ(saved.ReadString("path0", "name", ""), "b");
    EXPECT_FALSE(saved.ValueExists("path0", "pw"));
}

TEST_F(ComputersFile, PasswordsComeBackExactlyAndAreNeverLogged)
{
    // These values include characters that mean something in INI files, such as '=', ';' and '#'
    // at the start or in the middle, brackets, quotes, a backslash and inner blanks, plus
    // multibyte text and a 300-character value.
    const std::string passwords[] = {
        "p=ss=word",
        "semi;colon",
        ";leading-semicolon",
        "#hash",
        "[bracketed]",
        "quote\"s'and`ticks",
        "back\\slash",
        "inner  blanks",
        "\xC3\xBC\xC3\xB1\xC3\xAF\xC3\xA7\xC3\xB6"
        "d\xC3\xA9",
        std::string(300, 'x'),
    };
    // The collector is made before any registry, so it captures both saves and the load in
    // between.
    TLogCollector log;
    {
        auto computers = fixture.Make();
        for (std::size_t i = 0; i < std::size(passwords); ++i) {
            // Add returns nullptr when it refuses a computer; the names c0, c1 and so on are
            // distinct, so every add must succeed.
            ASSERT_NE(computers->Add({"c" + std::to_string(i), "127.0.0.1", passwords[i], 31416, {}, 0}), nullptr);
        }
        ASSERT_TRUE(computers->Save());
    }
    // The registry above was destroyed at the closing brace, so the mode checked here is the one
    // left after the save.
    EXPECT_EQ(FileMode(ConfigPath()), 0600u);
    auto computers = fixture.Make();
    computers->Load();
    ASSERT_EQ(computers->Count(), std::size(passwords));
    for (std::size_t i = 0; i < std::size(passwords); ++i) {
        EXPECT_EQ(computers->Items(i)->passwd(), passwords[i]) << i;
    }
    // A second save from the loaded values means the log is checked after two saves and one load.
    ASSERT_TRUE(computers->Save());
    for (const auto& line : log.Lines()) {
        for (const auto& password : passwords) {
            EXPECT_EQ(line.text.find(password), std::string::npos) << line.text;
        }
    }
}

TEST_F(ComputersFile, TheFileIsPrivateWhateverItsModeWas)
{
    // The file starts readable by everyone (0644); saving must leave it at 0600.
    WriteText(ConfigPath(), "[path0]\nname=a\npw=secret\n", 0644);
    auto computers = fixture.Make();
    computers->Load();
    ASSERT_TRUE(computers->Save());
    EXPECT_EQ(FileMode(ConfigPath()), 0600u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fixture.sandbox.Path()), {}), 1);
}

// Without "computers.ini" the computers come from the program's settings; saving then writes
// them, and only them, to "computers.ini".
TEST_F(ComputersFile, FallsBackToTheProgramSettings)
{
    // An in-memory TIniFile stands for the program's settings; only its computer sections may
    // reach "computers.ini", so "[Program]" must not be copied, as the section list below checks.
    TIniFile settings;
    settings.SetText("[Program]\nClientPass=local-secret\n[path0]\nname=old\nip=old.lan\npw=kept\nactive=0\n"
                     "[path1]\nname=older\n");
    {
        auto computers = fixture.Make(&settings);
        computers->Load();
        ASSERT_EQ(computers->Count(), 2u);
        EXPECT_EQ(computers->First()->Settings(), (TClientInit{"old", "old.lan", "kept", 31416, {}, 0}));
        EXPECT_FALSE(computers->First()->Active());
        ASSERT_TRUE(computers->Save());
    }
    TIniFile saved(ConfigPath());
    ASSERT_TRUE(saved.Load());
    EXPECT_EQ(saved.ReadSections(), (std::vector<std::string>{"path0", "path1"}));

    // From now on "computers.ini" counts.
    settings.WriteString("path0", "name", "changed");
    auto computers = fixture.Make(&settings);
    computers->Load();
    // The name stays "old" because "computers.ini" now exists, so the change to the fallback
    // settings is not read.
    EXPECT_EQ(computers->First()->Name(), "old");
}

TEST_F(ComputersFile, ASecondComputerOfTheSameNameIsRenamedOnLoad)
{
    // The second "twin" becomes "twin (2)", which clashes with the third section's name, so that
    // one in turn becomes "twin (2) (2)".
    WriteText(ConfigPath(), "[path0]\nname=twin\nip=a\n[path1]\nname=twin\nip=b\n[path2]\nname=twin (2)\nip=c\n");
    TLogCollector log;
    auto computers = fixture.Make();
    computers->Load();
    ASSERT_EQ(computers->Count(), 3u);
    EXPECT_EQ(computers->FindByName("twin")->host(), "a");
    EXPECT_EQ(computers->FindByName("twin (2)")->host(), "b");
    EXPECT_EQ(computers->FindByName("twin (2) (2)")->host(), "c");
    EXPECT_TRUE(log.Contains("The name twin is used twice"));
}

// The registry writes its file when it goes only when it has read it: a registry that never
// loaded must not replace the user's computers with an empty list.
TEST_F(ComputersFile, OnlyALoadedRegistryWritesTheFileWhenItGoes)
{
    const std::string original = "[path0]\nname=a\n";
    WriteText(ConfigPath(), original);
    // A registry that is made and destroyed without Load must leave the file byte for byte as it
    // was.
    fixture.Make().reset();
    EXPECT_EQ(ReadText(ConfigPath()), original);

    {
        auto computers = fixture.Make();
        computers->Load();
        // Config exposes the loaded INI; a section the registry does not own is written when the
        // registry is destroyed at the brace.
        computers->Config().WriteString("Other", "k", "v");
    }
    EXPECT_NE(ReadText(ConfigPath()).find("[Other]"), std::string::npos);
}

TEST_F(ComputersFile, AnUnreadableFileIsNeverOverwritten)
{
    // Root reads every file: the registry runs as another user.
    ASSERT_EQ(::chmod(fixture.sandbox.Path().c_str(), 0777), 0);
    // With mode 0000 only root can read the file.
    WriteText(ConfigPath(), "[path0]\nname=a\n", 0000);
    EXPECT_TRUE(AsUnprivileged([&] {
        TLogCollector log;
        bool saved = true;
        {
            auto computers = fixture.Make();
            computers->Load();
            saved = computers->Save();
        }
        // Both the explicit Save and the write when the registry is destroyed at the brace must
        // leave the file alone, which the content check below confirms.
        return !saved && log.Contains("Couldn't read");
    }));
    ::chmod(ConfigPath().c_str(), 0600);
    EXPECT_EQ(ReadText(ConfigPath()), "[path0]\nname=a\n");
}

// A first start: no computers anywhere. The local client is set up, with the password of the
// installed client when its file can be read (Debian keeps it in the data folder and links it
// from /etc/boinc-client).
TEST_F(ComputersFile, AFirstStartSetsUpTheLocalClientWithItsPassword)
{
    namespace fs = std::filesystem;
    // The fixture passes this folder as SystemRoot, so the client's files are looked up under it
    // and not under "/".
    const std::string root = fixture.sandbox.File("root");
    const struct
    {
        const char* name;
        const char* dataFile; // nullptr: none
        bool etcLink;
        // The password expected after blanks are trimmed and only the first line is kept.
        const char* expected;
    } cases[] = {
        {"Debian layout", "debian-secret\n", true, "debian-secret"},
        {"data folder only", "debian-secret", false, "debian-secret"},
        {"blanks and a second line", "  spaced-secret \t\r\nsecond line\n", true, "spaced-secret"},
        {"empty file: no password", "", true, ""},
        {"no client installed", nullptr, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty tree, so earlier cases leave no files or links behind.
        fs::remove_all(root);
        fs::create_directories(root + "/etc/boinc-client");
        fs::create_directories(root + "/var/lib/boinc-client");
        if (c.dataFile != nullptr) {
            WriteText(root + "/var/lib/boinc-client/gui_rpc_auth.cfg", c.dataFile, 0640);
        }
        if (c.etcLink) {
            // The link is relative, so it resolves inside the sandbox root and not against the
            // real "/var".
            fs::create_symlink("../../var/lib/boinc-client/gui_rpc_auth.cfg",
                               root + "/etc/boinc-client/gui_rpc_auth.cfg");
        }
        // The registry of the previous case was loaded, so it wrote "computers.ini" when it was
        // destroyed; removing that file makes this case a first start again.
        fs::remove(ConfigPath());
        TLogCollector log;
        auto computers = fixture.Make();
        computers->Load();
        ASSERT_EQ(computers->Count(), 1u);
        TComputer& local = *computers->First();
        // For the third case, "  spaced-secret \t\r\nsecond line\n" gives "spaced-secret": only
        // the first line, with blanks trimmed. The port is 31416, the intervals {15, 5} and the
        // delay 0.
        EXPECT_EQ(local.Settings(), (TClientInit{LocalNetworkName(), "localhost", c.expected, 31416, {15, 5}, 0}));
        EXPECT_TRUE(local.Active());
        EXPECT_TRUE(log.Contains("There are no computers defined - trying to set up localhost as default"));
        for (const auto& line : log.Lines()) {
            // An empty expected password is skipped, since every line contains the empty string.
            EXPECT_TRUE(*c.expected == '\0' || line.text.find(c.expected) == std::string::npos) << line.text;
        }
    }
}

} // namespace
} // namespace hm::test
