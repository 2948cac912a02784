/*
 * Checks the process helpers against what /proc shows. StartProcess puts each child in a new
 * session with only descriptors 0 to 2, hands arguments over without shell interpretation and
 * answers -1 with errno on failure. WaitProcessExit only notices the end and leaves the zombie,
 * while StopProcessGroup signals and reaps a child's group and refuses anything that is not our
 * child. The Process fixture records every started pid so TearDown can stop what a test leaves
 * behind.
 */
#include "core/foundation/file_io.h"
#include "core/foundation/process.h"
#include "support/sandbox.h"
#include "support/wait.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hm {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

// State, parent, group and session of a process from /proc; state '-' when it is gone.
struct TStat
{
    // '-' stays when /proc has no entry or the line cannot be parsed, and IsGone treats it like a
    // zombie or dead state.
    char state = '-';
    pid_t ppid = 0;
    pid_t pgrp = 0;
    pid_t session = 0;
};

TStat StatOf(pid_t pid)
{
    TStat stat;
    const auto text = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    if (!text) {
        return stat;
    }
    // The command name sits in parentheses and may itself hold spaces or ')', so parsing starts
    // after the last ')'.
    const std::size_t close = text->rfind(')');
    if (close == std::string::npos || std::sscanf(text->c_str() + close + 1, " %c %d %d %d", &stat.state, &stat.ppid,
                                                  &stat.pgrp, &stat.session) != 4) {
        return TStat{};
    }
    return stat;
}

std::string CommOf(pid_t pid)
{
    std::string comm = ReadWholeFile("/proc/" + std::to_string(pid) + "/comm").value_or("");
    // comm ends with a newline, which would spoil the comparison with a plain name.
    while (!comm.empty() && comm.back() == '\n') {
        comm.pop_back();
    }
    return comm;
}

bool IsGone(pid_t pid)
{
    const char state = StatOf(pid).state;
    return state == '-' || state == 'Z' || state == 'X';
}

// The pid a test script wrote into a file.
pid_t PidFromFile(const std::string& path)
{
    pid_t pid = 0;
    WaitUntil([&] {
        const auto text = ReadWholeFile(path);
        pid = text ? static_cast<pid_t>(std::atoi(text->c_str())) : 0;
        // The trailing newline shows the script finished writing, so a partly written number is
        // not taken. When the file is missing or empty, pid is 0 and back() is never reached.
        return pid > 0 && text->back() == '\n';
    });
    return pid;
}

class Process : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Whatever a test left running is killed and reaped; a child already reaped is refused.
        for (pid_t pid : m_started) {
            StopProcessGroup(pid, 0ms);
        }
    }

    pid_t Start(const std::string& program, const std::vector<std::string>& arguments, const std::string& dir = {})
    {
        const pid_t pid = StartProcess(program, arguments, dir);
        if (pid > 0) {
            // Only successful starts are recorded, since -1 has nothing to stop.
            m_started.push_back(pid);
        }
        return pid;
    }

    // The script runs in the sandbox, so its pid files land there.
    pid_t StartScript(const std::string& script) { return Start("/bin/sh", {"-c", script}, m_box.Path()); }

    test::TSandbox m_box;
    std::vector<pid_t> m_started;
};

TEST_F(Process, StartsInItsOwnSessionWithOnlyTheStandardDescriptors)
{
    const int leaked = ::open("/dev/null", O_RDONLY); // deliberately without O_CLOEXEC
    ASSERT_GE(leaked, 0);
    // The child must not inherit the leaked descriptor: below, only 0, 1 and 2 may be open.
    const pid_t pid = Start("/bin/sleep", {"30"});
    ::close(leaked);
    ASSERT_GT(pid, 0);

    const TStat stat = StatOf(pid);
    EXPECT_EQ(stat.ppid, ::getpid());
    // The child leads its own process group and session, so one group signal reaches it and its
    // children together.
    EXPECT_EQ(stat.pgrp, pid);
    EXPECT_EQ(stat.session, pid);

    std::set<int> descriptors;
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fdDir)) {
        descriptors.insert(std::atoi(entry.path().filename().c_str()));
    }
    EXPECT_TRUE(descriptors.count(0));
    EXPECT_LE(descriptors.size(), 3u);
    EXPECT_LE(*descriptors.rbegin(), 2);
    EXPECT_EQ(std::filesystem::read_symlink(fdDir + "/0"), "/dev/null");

    EXPECT_TRUE(StopProcessGroup(pid, 5s));
    errno = 0;
    // StopProcessGroup already collected the exit status, so waitpid finds no such child.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1); // already reaped
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(Process, ArgumentsReachTheProgramUntouchedInItsWorkingFolder)
{
    // Shell syntax in the names must reach cp as plain text, because a shell would run the touch.
    const std::string source = "in file;$(touch hacked)";
    const std::string target = "out 'copy' *";
    ASSERT_TRUE(WriteFileAtomic(m_box.File(source), "payload"));
    const pid_t pid = Start("/bin/cp", {source, target}, m_box.Path());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitProcessExit(pid, 10s));
    // WaitProcessExit left the zombie, and this call reaps it.
    EXPECT_TRUE(StopProcessGroup(pid, 1s));
    EXPECT_EQ(ReadWholeFile(m_box.File(target)).value_or("?"), "payload");
    EXPECT_FALSE(std::filesystem::exists(m_box.File("hacked")));
}

TEST_F(Process, StartFailuresAnswerMinusOne)
{
    ASSERT_TRUE(WriteFileAtomic(m_box.File("not-a-program"), "text", 0644));
    struct Case
    {
        std::string program;
        std::string dir;
        int error;
    };
    const Case cases[] = {
        {"/nonexistent/program", "", ENOENT},
        {m_box.File("not-a-program"), "", EACCES},
        {"/bin/sleep", m_box.File("missing-folder"), ENOENT},
        {"sleep", "", ENOENT}, // no PATH search
    };
    // Start leaves errno from the failing step: a missing program, a file without execute
    // permission, a missing working folder, and a bare name that is not looked up in PATH.
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_EQ(Start(c.program, {"1"}, c.dir), -1) << c.program;
        EXPECT_EQ(errno, c.error) << c.program;
    }
}

TEST_F(Process, IsProcessRunningMatchesTheExactName)
{
    char exact[32];
    std::snprintf(exact, sizeof exact, "hm-exact-%06d", static_cast<int>(::getpid() % 1000000));
    const std::string shortName = exact; // 15 characters: all the kernel keeps
    const std::string longName = "hm-long-sleeper-" + std::to_string(::getpid());
    for (const auto& name : {shortName, longName}) {
        std::filesystem::copy_file("/bin/sleep", m_box.File(name));
        // owner_all makes the copy executable by us.
        std::filesystem::permissions(m_box.File(name), std::filesystem::perms::owner_all);
    }
    EXPECT_FALSE(IsProcessRunning(shortName));
    const pid_t shortPid = Start(m_box.File(shortName), {"30"});
    const pid_t longPid = Start(m_box.File(longName), {"30"});
    ASSERT_GT(shortPid, 0);
    ASSERT_GT(longPid, 0);
    // The kernel renames the process and sets up its command line a moment after the exec has let
    // the parent go on.
    const auto ready = [](pid_t pid, const std::string& comm) {
        return CommOf(pid) == comm && !ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline").value_or("").empty();
    };
    // Only the first 15 characters of the long name end up in comm.
    ASSERT_TRUE(WaitUntil([&] { return ready(shortPid, shortName) && ready(longPid, longName.substr(0, 15)); }));

    struct Case
    {
        std::string name;
        bool running;
    };
    const Case cases[] = {
        {shortName, true},
        {longName, true},
        {shortName.substr(0, shortName.size() - 1), false}, // "boinc" must not find "boincmgr"
        {shortName + "x", false},
        {"HM" + shortName.substr(2), false},
        {longName.substr(0, 15), false},
        {longName.substr(0, 15) + "-other", false},
        {"", false},
    };
    // The long name is found although comm holds only its first 15 characters. Those 15 alone
    // never match, and neither do a shorter prefix, a longer name, other case or the empty name.
    for (const auto& c : cases) {
        EXPECT_EQ(IsProcessRunning(c.name), c.running) << c.name;
    }

    EXPECT_TRUE(StopProcessGroup(shortPid, 5s));
    EXPECT_TRUE(StopProcessGroup(longPid, 5s));
    EXPECT_FALSE(IsProcessRunning(shortName));
    EXPECT_FALSE(IsProcessRunning(longName));
}

TEST_F(Process, StopProcessGroupEndsTheWholeGroup)
{
    const pid_t pid = StartScript("sleep 30 & echo $! > child.pid; wait");
    ASSERT_GT(pid, 0);
    const pid_t child = PidFromFile(m_box.File("child.pid"));
    ASSERT_GT(child, 0);
    // The background sleep stays in the shell's group, as a child inherits its parent's group.
    EXPECT_EQ(StatOf(child).pgrp, pid);

    // A process that is no child of ours is never signalled.
    EXPECT_FALSE(StopProcessGroup(child, 0ms));
    EXPECT_FALSE(IsGone(child));

    // Signalling the group reaches the grandchild even though only the shell is our child.
    EXPECT_TRUE(StopProcessGroup(pid, 5s));
    EXPECT_TRUE(WaitUntil([&] { return IsGone(child); }));
}

TEST_F(Process, StopProcessGroupKillsWhatIgnoresTerm)
{
    // An ignored TERM stays ignored across fork and exec, so the shell and sleep both outlast it.
    // Only what StopProcessGroup sends after the 200 ms wait ends them.
    const pid_t pid = StartScript("trap '' TERM; sleep 30 & echo $! > child.pid; wait");
    ASSERT_GT(pid, 0);
    const pid_t child = PidFromFile(m_box.File("child.pid"));
    ASSERT_GT(child, 0);
    EXPECT_TRUE(StopProcessGroup(pid, 200ms));
    EXPECT_TRUE(WaitUntil([&] { return IsGone(child); }));
}

TEST_F(Process, WaitingLeavesTheReapingToStopProcessGroup)
{
    const pid_t sleeper = Start("/bin/sleep", {"30"});
    ASSERT_GT(sleeper, 0);
    EXPECT_FALSE(WaitProcessExit(sleeper, 50ms));

    const pid_t pid = Start("/bin/true", {});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitProcessExit(pid, 10s));
    // WaitProcessExit saw the end without reaping, so /proc still lists a zombie.
    EXPECT_EQ(StatOf(pid).state, 'Z'); // ended, not yet reaped
    EXPECT_TRUE(StopProcessGroup(pid, 1s));
    EXPECT_EQ(StatOf(pid).state, '-');
    EXPECT_FALSE(StopProcessGroup(pid, 0ms)); // reaped: no child of ours any more
    // A pid that is gone counts as exited even with no wait.
    EXPECT_TRUE(WaitProcessExit(pid, 0ms));

    // To kill(), 0 means our own group and -1 every process; 1 is init, and our own pid is the
    // test itself. All four must be refused.
    for (pid_t target : {pid_t{0}, pid_t{-1}, pid_t{1}, ::getpid()}) {
        EXPECT_FALSE(StopProcessGroup(target, 0ms)) << target;
    }
}

TEST_F(Process, KillProcessTreeTakesTheDescendants)
{
    const pid_t pid = StartScript("(sleep 30 & echo $! > inner.pid; wait) & echo $! > middle.pid; wait");
    ASSERT_GT(pid, 0);
    const pid_t middle = PidFromFile(m_box.File("middle.pid"));
    const pid_t inner = PidFromFile(m_box.File("inner.pid"));
    ASSERT_GT(middle, 0);
    ASSERT_GT(inner, 0);
    // inner is a grandchild, one level below middle.
    EXPECT_EQ(StatOf(inner).ppid, middle);

    EXPECT_TRUE(KillProcessTree(pid));
    EXPECT_TRUE(WaitProcessExit(pid, 10s));
    EXPECT_TRUE(WaitUntil([&] { return IsGone(middle) && IsGone(inner); }));
    // KillProcessTree leaves reaping to StopProcessGroup, which still finds the shell as our
    // child.
    EXPECT_TRUE(StopProcessGroup(pid, 0ms));

    // pid is refused as well once it has been reaped.
    for (pid_t target : {pid_t{0}, pid_t{-1}, pid_t{1}, ::getpid(), pid}) {
        EXPECT_FALSE(KillProcessTree(target)) << target;
    }
}

// Where the memory at `address` lies: the name /proc/self/maps gives its mapping ("[heap]" for
// the main arena's), empty for an anonymous one.
std::string MappingOf(const void* address)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    while (std::getline(maps, line)) {
        std::uintptr_t from = 0;
        std::uintptr_t to = 0;
        // Each line starts with the mapping's hex range, from-to, with the end exclusive.
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &from, &to) == 2 && at >= from && at < to) {
            // The name is the path or bracketed tag at the end of the line; anonymous mappings
            // have none.
            const std::size_t name = line.find_first_of("/[");
            return name == std::string::npos ? std::string() : line.substr(name);
        }
    }
    return "not mapped";
}

// Once the program shared the arena (first thing in main), a thread allocates from the main heap
// instead of an arena of its own. Run in a fresh process, as the program starts.
TEST(ProcessMemory, ThreadsAllocateFromTheSharedArena)
{
    // The threadsafe style re-runs the test binary for the death-test body, so ShareMemoryArena
    // meets a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::unsetenv("MALLOC_ARENA_MAX");
            ShareMemoryArena();
            std::string mapping;
            std::thread([&mapping] {
                void* block = std::malloc(64);
                mapping = MappingOf(block);
                std::free(block);
            }).join();
            std::fprintf(stderr, "mapping %s\n", mapping.c_str());
            std::exit(mapping == "[heap]" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "mapping \\[heap\\]");
}

TEST(ProcessNames, WindowStationAndDesktop)
{
    EXPECT_EQ(WindowStationName(), "WinSta0");
    EXPECT_EQ(DesktopName(), "Default");
}

} // namespace
} // namespace hm
