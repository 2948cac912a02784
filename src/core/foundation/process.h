#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

// The processes the program looks for, starts and stops (the local BOINC client), read from /proc.
namespace hm {

// True when a live process has exactly this name: the file name of its executable as
// /proc/<pid>/comm gives it, compared case-sensitively, so "boinc" does not find "boincmgr".
// The kernel keeps 15 characters of the name, so a name of 15 or more is also checked against the
// file name of argv[0].
bool IsProcessRunning(std::string_view name);

// Has every thread of the program allocate from one shared memory arena, unless the user chose a
// count (MALLOC_ARENA_MAX). Call it first in main, before any thread starts. The C library gives
// threads arenas of their own, up to eight per core; the refresh threads' arenas each keep the
// holes their replies leave, so that a program watching for months grows slowly.
void ShareMemoryArena() noexcept;

// Names the calling thread for ps, top and debuggers ("hm-refresh:box"); the kernel keeps the
// first 15 bytes.
void NameThisThread(std::string_view name) noexcept;

// Starts `program` (a path, run without a shell and without a PATH search) with `arguments` as its
// argv[1]..., in `workingDir` (empty: ours), in a new session and so its own process group. Its
// standard input is /dev/null, no other descriptor of ours beyond stdout and stderr is inherited,
// and every signal starts at its default. A relative `program` is found from `workingDir`.
// Answers the process id, or -1 with errno telling why.
pid_t StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& workingDir);

// Waits up to `timeout` for a child of ours to end, without reaping it (StopProcessGroup does).
// True when it has ended, and for a pid that is no child of ours.
bool WaitProcessExit(pid_t pid, std::chrono::milliseconds timeout);

// Ends the process group of a child started by StartProcess: SIGTERM to the group, a wait until
// no member lives or `grace` has passed, SIGKILL to what is left, then the child is reaped. Call it
// also when the child has ended by itself, to reap it. True when the child was reaped; false for a
// pid that is no child of ours, which is never signalled.
bool StopProcessGroup(pid_t pid, std::chrono::milliseconds grace);

// Kills a process we did not start together with everything it started: the children (found by
// their parent ids in /proc) first, depth first, then the process itself, each with SIGKILL.
// False when the process does not exist. Our own process is never signalled.
bool KillProcessTree(pid_t pid);

// Names kept from the platform the program came from; Linux desktops have neither.
std::string WindowStationName();
std::string DesktopName();

} // namespace hm
