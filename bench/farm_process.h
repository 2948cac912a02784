#pragma once

// Running the client farm and the programs as processes of their own, and reading what a process
// costs, for the benchmarks that measure whole programs (idle_cost, collector_cost).
#include "core/foundation/version.h"
#include "core/settings/client_init.h"
#include "core/settings/ini_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Set by the build when the farm is built.
#ifndef HM_CLIENT_FARM
#define HM_CLIENT_FARM "hm_client_farm"
#endif

namespace hm::bench {

// User and system time of a running process, every thread, in seconds.
inline double ProcessCpuSeconds(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return -1;
    }
    char buffer[4096] = {};
    const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    buffer[got] = '\0';
    const char* at = std::strrchr(buffer, ')');
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    if (at == nullptr ||
        std::sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) {
        return -1;
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The time each thread of a running process spent on a CPU, in seconds (the scheduler's own
// count, finer than the clock ticks of /proc/<pid>/stat), added up by the thread's name up to its
// first ':' ("hm-rf" for all the refresh threads). Empty when it cannot be read.
inline std::map<std::string, double> ThreadCpuSeconds(pid_t pid)
{
    std::map<std::string, double> groups;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = ::opendir(folder.c_str());
    if (tasks == nullptr) {
        return groups;
    }
    const auto readLine = [](const std::string& path) {
        char buffer[256] = {};
        std::FILE* file = std::fopen(path.c_str(), "r");
        if (file == nullptr) {
            return std::string();
        }
        const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
        std::fclose(file);
        return std::string(buffer, got);
    };
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::string thread = folder + "/" + entry->d_name;
        std::string name = readLine(thread + "/comm");
        const std::string schedstat = readLine(thread + "/schedstat");
        if (name.empty() || schedstat.empty()) {
            continue;
        }
        name = name.substr(0, name.find_first_of(":\n"));
        groups[name] += std::strtod(schedstat.c_str(), nullptr) * 1e-9;
    }
    ::closedir(tasks);
    return groups;
}

// The process groups of the children started so far, ended when the benchmark is stopped by a
// signal (a child leads a group of its own, so what a wrapper script starts goes with it).
inline volatile sig_atomic_t g_childGroups[8] = {};

inline void EndChildrenAndDie(int signal)
{
    for (const sig_atomic_t group : g_childGroups) {
        if (group > 0) {
            ::kill(-group, SIGTERM);
        }
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// A child that ended leaves the list (its group number may be given again).
inline void ForgetChild(pid_t pid)
{
    for (volatile sig_atomic_t& group : g_childGroups) {
        if (group == pid) {
            group = 0;
        }
    }
}

// Interrupted or ended from outside, the benchmark ends its children first.
inline void EndChildrenOnSignals()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::signal(signal, EndChildrenAndDie);
    }
}

// A child process without a shell, leading a process group of its own; its standard output is
// read through `output` when asked. The pipes stay with this child only: a farm whose input a later
// child held open would outlive the benchmark.
inline pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, int* input,
                   std::FILE** output)
{
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The programs' notices would drown the figures.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables = environment;
    std::vector<char*> envp;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        envp.push_back(*variable);
    }
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    for (volatile sig_atomic_t& group : g_childGroups) {
        if (pid > 0 && group == 0) {
            group = pid;
            break;
        }
    }
    ::close(in[0]);
    ::close(out[1]);
    *input = in[1];
    *output = ::fdopen(out[0], "r");
    return pid;
}

// The farm's process: prints its ports, then "ready"; its standard input closing ends it.
struct TFarm
{
    pid_t pid = -1;
    int input = -1;
    std::FILE* output = nullptr;
    std::vector<int> ports;

    TFarm(int clients, int tasks, const std::vector<std::string>& more = {})
    {
        std::vector<std::string> arguments{HM_CLIENT_FARM, "--clients", std::to_string(clients), "--tasks",
                                           std::to_string(tasks)};
        arguments.insert(arguments.end(), more.begin(), more.end());
        pid = Spawn(arguments, {}, &input, &output);
        char line[1 << 16];
        while (pid > 0 && output != nullptr && std::fgets(line, sizeof line, output) != nullptr) {
            if (std::strncmp(line, "ports", 5) == 0) {
                for (char* at = std::strtok(line + 5, " \n"); at != nullptr; at = std::strtok(nullptr, " \n")) {
                    ports.push_back(std::atoi(at));
                }
            } else if (std::strncmp(line, "ready", 5) == 0) {
                break;
            }
        }
    }
    TFarm(const TFarm&) = delete;
    TFarm& operator=(const TFarm&) = delete;
    ~TFarm()
    {
        if (input >= 0) {
            ::close(input);
        }
        if (pid > 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            ForgetChild(pid);
        }
        if (output != nullptr) {
            std::fclose(output);
        }
    }
};

// The value after `name` on the command line, or `fallback`.
inline int Arg(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return std::atoi(argv[i + 1]);
        }
    }
    return fallback;
}

inline double LoadAverage()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

// The tasks tab in the built-in tab order.
inline constexpr int kTasksTab = 2;

// `tab`: the tab the program shows at start; -1 leaves its default.
inline void WriteSettings(const std::string& folder, const std::vector<int>& ports, int tab = -1)
{
    hm::TIniFile computers(folder + "/computers.ini", 0600);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const std::string section = "path" + std::to_string(i);
        hm::TClientInit settings;
        settings.Name = "farm-" + std::to_string(i);
        settings.Host = "127.0.0.1";
        settings.Port = ports[i];
        settings.Write(computers, section);
        computers.WriteBool(section, "active", true);
    }
    hm::TIniFile program(folder + "/hivemeter.ini", 0600);
    program.WriteString("Program", "Version", hm::ProgramVersion());
    program.WriteString("Program", "LogPath", folder + "/logs/");
    // Another instance (a test's) must not take this start over.
    program.WriteBool("Program", "RunOneInstance", false);
    if (tab >= 0) {
        program.WriteInteger("Program", "Tab", tab);
    }
    if (!computers.UpdateFile() || !program.UpdateFile()) {
        std::printf("the settings could not be written in %s\n", folder.c_str());
    }
}

// The resident memory of a process in bytes; -1 when it cannot be read.
inline double ProcessResidentBytes(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return -1;
    }
    char line[256];
    double kib = -1;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            kib = std::atof(line + 6);
        }
    }
    std::fclose(file);
    return kib < 0 ? -1 : kib * 1024;
}

} // namespace hm::bench
