/*
 * Finds, starts and stops processes on Linux by reading /proc and by using posix_spawn, waitid and
 * signals. ForEachProcess walks the numeric entries of /proc and parses each stat file into a
 * TProcStat, and IsProcessRunning, GroupHasLiveMembers and KillProcessTree are built on that walk.
 * StartProcess puts the child in a new session, so its pid is also its group id, and
 * StopProcessGroup relies on that when it signals -pid. ChildState looks at a child with waitid
 * and WNOWAIT, so the child stays unreaped until the final waitpid in StopProcessGroup.
 */
#include "core/foundation/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hm {

namespace {

using Clock = std::chrono::steady_clock;
// Interval between checks in every waiting loop here; a grace of 2000 ms thus gives about 200
// checks.
constexpr auto kPollStep = std::chrono::milliseconds(10);
// How long a SIGKILLed child may take to become reapable.
constexpr auto kKillSettle = std::chrono::seconds(2);

// The fields of /proc/<pid>/stat that matter here.
struct TProcStat
{
    pid_t pid = 0;
    std::string comm;
    // The one-letter state from stat; IsLive treats Z, X and x as gone.
    char state = '?';
    pid_t ppid = 0;
    // Process group id; for a child made by StartProcess it equals the child's pid, because a new
    // session also starts a new group.
    pid_t pgrp = 0;
};

// Reads in 1 KiB chunks until end of file. False when the file cannot be opened or yields no
// bytes, so an empty file counts as unreadable.
bool ReadSmallFile(const std::string& path, std::string& text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[1024];
    text.clear();
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read cut short by a signal is retried rather than taken as the end of the file.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        // The size is checked after each append, so the text can reach 65536 + 1024 bytes before
        // the loop stops.
        if (text.size() > 65536) {
            break;
        }
    }
    ::close(fd);
    return !text.empty();
}

// "pid (comm) state ppid pgrp ...": the name may hold blanks and parentheses, so the fields after
// it are found from the last ")".
bool ReadProcStat(pid_t pid, TProcStat& stat)
{
    std::string text;
    if (!ReadSmallFile("/proc/" + std::to_string(pid) + "/stat", text)) {
        return false;
    }
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    // The state letter sits one blank after the last ")", so close + 2 must lie inside the text;
    // e.g. "42 (a) b) S 1 42" gives comm "a) b" and state 'S'.
    if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= text.size()) {
        return false;
    }
    stat.pid = pid;
    stat.comm = text.substr(open + 1, close - open - 1);
    stat.state = text[close + 2];
    char* cursor = text.data() + close + 3;
    // strtol skips the blank before each number and leaves cursor after it, so the two calls read
    // the fourth and fifth fields in order (1 and 42 in the example above).
    stat.ppid = static_cast<pid_t>(std::strtol(cursor, &cursor, 10));
    stat.pgrp = static_cast<pid_t>(std::strtol(cursor, &cursor, 10));
    return true;
}

// Zombies and dead entries still show in /proc but count as ended here.
bool IsLive(const TProcStat& stat) noexcept
{
    return stat.state != 'Z' && stat.state != 'X' && stat.state != 'x';
}

// Calls `visit` with the stat of every process that can be read.
template <typename Visit> void ForEachProcess(Visit&& visit)
{
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only names that are wholly a positive number are processes; entries such as "self" are
        // skipped.
        if (pid <= 0 || end == entry->d_name || *end != '\0') {
            continue;
        }
        TProcStat stat;
        // A process that ended between readdir and the read of its stat is skipped; visit
        // answering false ends the walk early.
        if (ReadProcStat(static_cast<pid_t>(pid), stat) && !visit(stat)) {
            break;
        }
    }
    ::closedir(dir);
}

bool GroupHasLiveMembers(pid_t pgrp)
{
    // The walk stops at the first live member, so live keeps that true answer; when nothing
    // matches, each visit leaves it false.
    bool live = false;
    ForEachProcess([&](const TProcStat& stat) {
        live = stat.pgrp == pgrp && IsLive(stat);
        return !live;
    });
    return live;
}

std::string_view BaseName(std::string_view path) noexcept
{
    // "/usr/bin/boinc" gives "boinc"; a path without "/" is returned whole.
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// argv[0] of a process, as its command line gives it.
std::string FirstArgument(pid_t pid)
{
    std::string text;
    if (!ReadSmallFile("/proc/" + std::to_string(pid) + "/cmdline", text)) {
        return {};
    }
    // cmdline separates the arguments with NUL bytes, so the first NUL ends argv[0]; with none,
    // the whole text is taken.
    return text.substr(0, text.find('\0'));
}

// A pid that signals could safely be sent to as a group or a tree.
bool IsTargetable(pid_t pid) noexcept
{
    // Rules out 0 and below, for which kill(-pid) would not name a child's group (kill(0) reaches
    // our own group), and also pid 1 and our own pid.
    return pid > 1 && pid != ::getpid();
}

enum class TChildState
{
    running,
    ended,
    notOurs,
};

// WNOWAIT leaves an ended child a zombie that can still be reaped later. With WNOHANG, waitid
// returns 0 and leaves si_pid at 0 while the child runs, which is why si_pid is cleared first. Any
// error other than EINTR, such as ECHILD for a pid that is not our child, gives notOurs.
TChildState ChildState(pid_t pid) noexcept
{
    for (;;) {
        siginfo_t info{};
        info.si_pid = 0;
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
            return info.si_pid == pid ? TChildState::ended : TChildState::running;
        }
        if (errno != EINTR) {
            return TChildState::notOurs;
        }
    }
}

} // namespace

bool IsProcessRunning(std::string_view name)
{
    if (name.empty()) {
        return false;
    }
    // The kernel keeps the first 15 bytes of the executable's name; from 15 on, a longer name may
    // have been cut to this one.
    constexpr std::size_t kCommLength = 15;
    const std::string_view comm = name.substr(0, kCommLength);
    bool found = false;
    ForEachProcess([&](const TProcStat& stat) {
        if (stat.comm == comm && IsLive(stat)) {
            // For a name of 15 bytes or more, a comm match can come from a longer name cut to the
            // same 15 bytes, so the file name of argv[0] decides.
            found = name.size() < kCommLength || BaseName(FirstArgument(stat.pid)) == name;
        }
        return !found;
    });
    return found;
}

pid_t StartProcess(const std::string& program, const std::vector<std::string>& arguments, const std::string& workingDir)
{
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    // argv is the program path as given, then the arguments, then the nullptr end that posix_spawn
    // needs; the pointers point into the caller's strings, which outlive the spawn call.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    // The posix_spawn functions report errors by their return value, so each failure copies that
    // code into errno before answering -1.
    if (int error = posix_spawn_file_actions_init(&actions); error != 0) {
        errno = error;
        return -1;
    }
    if (int error = posix_spawnattr_init(&attributes); error != 0) {
        posix_spawn_file_actions_destroy(&actions);
        errno = error;
        return -1;
    }
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    // SETSID makes the child a session and group leader. SETSIGMASK with the empty set unblocks
    // every signal, and SETSIGDEF with the full set resets every signal to its default in the
    // child.
    int error =
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (error == 0) {
        error = posix_spawnattr_setsigmask(&attributes, &noSignals);
    }
    if (error == 0) {
        error = posix_spawnattr_setsigdefault(&attributes, &allSignals);
    }
    // The first failing step skips every later one, and its code ends up in errno below.
    if (error == 0 && !workingDir.empty()) {
        error = posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    }
    if (error == 0) {
        // The open replaces descriptor 0 in the child with /dev/null, while stdout and stderr stay
        // inherited.
        error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (error == 0) {
        // Our sockets and log files must not live on in the client.
        error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    }
    pid_t pid = -1;
    if (error == 0) {
        error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    }
    // Both objects are destroyed on success and on failure alike, once both were initialised.
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return pid;
}

bool WaitProcessExit(pid_t pid, std::chrono::milliseconds timeout)
{
    // A pid of 0 or below names no single child, so there is nothing to wait for.
    if (pid <= 0) {
        return true;
    }
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // notOurs also ends the wait at once, so a pid we cannot wait for counts as ended.
        if (ChildState(pid) != TChildState::running) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

bool StopProcessGroup(pid_t pid, std::chrono::milliseconds grace)
{
    // Until the child is reaped its zombie holds the pid, so the group id cannot name another
    // group while we signal it.
    if (!IsTargetable(pid) || ChildState(pid) == TChildState::notOurs) {
        return false;
    }
    ::kill(-pid, SIGTERM);
    const auto deadline = Clock::now() + grace;
    // The child is checked through waitid, and the rest of the group through the /proc walk, which
    // ignores zombies.
    const auto anyLive = [pid] { return ChildState(pid) == TChildState::running || GroupHasLiveMembers(pid); };
    bool live = anyLive();
    while (live && Clock::now() < deadline) {
        std::this_thread::sleep_for(kPollStep);
        live = anyLive();
    }
    if (live) {
        ::kill(-pid, SIGKILL);
    }
    // With a grace of 0, SIGKILL follows SIGTERM at once when anything still lives; the child then
    // has up to 2 s to become reapable.
    const auto reapDeadline = Clock::now() + kKillSettle;
    for (;;) {
        int status = 0;
        const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == pid) {
            return true;
        }
        // reaped is 0 while the child has not yet ended; any error other than EINTR means there is
        // no child of ours left to reap.
        if (reaped < 0 && errno != EINTR) {
            return false;
        }
        if (Clock::now() >= reapDeadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

bool KillProcessTree(pid_t pid)
{
    if (!IsTargetable(pid)) {
        return false;
    }
    // Map from parent to children built from one snapshot of /proc; processes started after the
    // snapshot are not found.
    std::unordered_multimap<pid_t, pid_t> children;
    bool exists = false;
    ForEachProcess([&](const TProcStat& stat) {
        children.emplace(stat.ppid, stat.pid);
        exists = exists || stat.pid == pid;
        return true;
    });
    if (!exists) {
        return false;
    }
    const pid_t self = ::getpid();
    std::unordered_set<pid_t> visited;
    // Post-order walk with an explicit stack: a process is killed after all of its descendants.
    std::vector<std::pair<pid_t, bool>> stack{{pid, false}};
    bool killed = false;
    while (!stack.empty()) {
        auto [current, expanded] = stack.back();
        stack.pop_back();
        if (expanded) {
            const bool ok = ::kill(current, SIGKILL) == 0;
            // Only the kill of the root decides the answer; failed kills of descendants, for
            // example ones already gone, are ignored.
            killed = current == pid ? ok : killed;
            continue;
        }
        // visited lets each pid be expanded once, so even a cycle in the parent ids cannot keep
        // the walk going forever.
        if (!visited.insert(current).second) {
            continue;
        }
        // The process goes back on the stack marked expanded, beneath its children, so it is
        // popped and killed only after all of them.
        stack.emplace_back(current, true);
        const auto [first, last] = children.equal_range(current);
        for (auto it = first; it != last; ++it) {
            // Our own pid and pids of 1 and below are never pushed, so they are never signalled.
            if (it->second != self && it->second > 1) {
                stack.emplace_back(it->second, false);
            }
        }
    }
    return killed;
}

std::string WindowStationName()
{
    return "WinSta0";
}

std::string DesktopName()
{
    return "Default";
}

void ShareMemoryArena() noexcept
{
#if defined(__GLIBC__)
    // A value that the user set in MALLOC_ARENA_MAX is left for glibc to apply; other C libraries
    // get no call at all.
    if (std::getenv("MALLOC_ARENA_MAX") == nullptr) {
        ::mallopt(M_ARENA_MAX, 1);
    }
#endif
}

void NameThisThread(std::string_view name) noexcept
{
    // Copies at most 15 bytes and keeps the closing NUL, since Linux takes thread names of at most
    // 16 bytes including the NUL; "hm-refresh:boxes" becomes "hm-refresh:boxe".
    char text[16] = {};
    std::size_t length = 0;
    for (const char c : name) {
        if (length == sizeof text - 1) {
            break;
        }
        text[length++] = c;
    }
    ::pthread_setname_np(::pthread_self(), text);
}

} // namespace hm
