// What watching costs: 41 computers with 170 tasks each (about 7,000 tasks), every client of the
// farm answering with changed values at each refresh (every 5 seconds), watched for 60 seconds
// with the tasks tab shown: the CPU time of the whole program, every thread, as a share of one
// core. The farm runs as a process of its own, so its work is not counted. Target: under 1%.
//
// By default the real program (hivemeter, offscreen) is measured from outside; with --cycle the
// refresh cycle runs in this process instead (the registry's update and the tasks view's rebuild
// on a 100 ms timer, one cycle a second), measured with getrusage.
//
//   ./build/bench/idle_cost [--computers N] [--tasks N] [--seconds S] [--cycle]
#include "core/computers/computers.h"
#include "core/filters/view_filters.h"
#include "core/foundation/time_utils.h"
#include "core/foundation/version.h"
#include "core/settings/ini_file.h"
#include "core/program/client_tracker.h"
#include "core/settings/preferences.h"
#include "gui/foundation/desktop_setup.h"
#include "gui/grid/hivemeter_vst.h"
#include "gui/views/tasks_view.h"
#include "support/sandbox.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Set by the build when the farm and the program are built.
#ifndef HM_CLIENT_FARM
#define HM_CLIENT_FARM "hm_client_farm"
#endif
#ifndef HM_HIVEMETER
#define HM_HIVEMETER "hivemeter"
#endif

namespace {

using namespace std::chrono_literals;

int Arg(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return std::atoi(argv[i + 1]);
        }
    }
    return fallback;
}

bool Flag(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return true;
        }
    }
    return false;
}

double Seconds(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

// User and system time of a running process, every thread, in seconds.
double ProcessCpuSeconds(pid_t pid)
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

// A child process without a shell; its standard output is read through `output` when asked.
pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, int* input,
            std::FILE** output)
{
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (::pipe(in) != 0 || ::pipe(out) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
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
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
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

    TFarm(int clients, int tasks)
    {
        pid = Spawn({HM_CLIENT_FARM, "--clients", std::to_string(clients), "--tasks", std::to_string(tasks)}, {},
                    &input, &output);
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
    ~TFarm()
    {
        if (input >= 0) {
            ::close(input);
        }
        if (pid > 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
        if (output != nullptr) {
            std::fclose(output);
        }
    }
};

double LoadAverage()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

void WriteSettings(const std::string& folder, const std::vector<int>& ports)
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
    if (!computers.UpdateFile() || !program.UpdateFile()) {
        std::printf("the settings could not be written in %s\n", folder.c_str());
    }
}

int MeasureProgram(const std::vector<int>& ports, int seconds)
{
    hm::test::TSandbox sandbox;
    WriteSettings(sandbox.Path(), ports);
    int input = -1;
    std::FILE* output = nullptr;
    const pid_t pid =
        Spawn({HM_HIVEMETER, "--config-dir", sandbox.Path()}, {"QT_QPA_PLATFORM=offscreen"}, &input, &output);
    if (pid <= 0) {
        std::printf("hivemeter did not start\n");
        return 1;
    }
    // Start-up, the first refresh of every computer and the first full rebuilds.
    std::this_thread::sleep_for(15s);
    const double before = ProcessCpuSeconds(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double after = ProcessCpuSeconds(pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(input);
    if (output != nullptr) {
        std::fclose(output);
    }
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    if (before < 0 || after < 0) {
        std::printf("the program ended early (status %d)\n", status);
        return 1;
    }
    std::printf("hivemeter, %zu computers: %.2f s CPU in %.1f s = %.2f%% of one core (target: under 1%%); whole run "
                "with start-up and shutdown %.2f s CPU; load average %.2f\n",
                ports.size(), after - before, wall, (after - before) / wall * 100,
                Seconds(usage.ru_utime) + Seconds(usage.ru_stime), LoadAverage());
    return 0;
}

int MeasureCycle(int argc, char** argv, const std::vector<int>& ports, int seconds)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    hm::InitDesktop();
    hm::test::TSandbox sandbox;
    hm::THMPreferences preferences;
    preferences.InstallDefaultDesigns();
    preferences.SetLogPath(sandbox.File("logs") + "/");
    hm::TComputersOptions options;
    options.ConfigFile = sandbox.File("computers.ini");
    options.IsLocalHost = [](const std::string&) { return false; };
    options.MakeTracker = hm::ClientTrackerFactory();
    hm::TComputers computers(preferences, std::move(options));
    std::vector<const hm::TComputer*> selected;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        hm::TComputer* computer = computers.Add({"farm-" + std::to_string(i), "127.0.0.1", "", ports[i], {15, 5}, 0});
        computer->SetActive(true);
        selected.push_back(computer);
    }
    hm::TViewFilters filters(sandbox.File("filter.ini"));
    filters.Load();
    hm::TTasksView view;
    view.Widget()->resize(1024, 640);
    view.Widget()->show();

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks % 10 != 0) {
            return;
        }
        computers.Update();
        if (computers.Updated()) {
            const hm::TViewContext context{computers, selected, preferences, &filters, hm::NowFileSeconds()};
            view.Rebuild(context);
            computers.SetUpdated(false);
        }
    });
    timer.start(100);
    rusage before{};
    timespec threadBefore{};
    QTimer::singleShot(15000, [&] {
        ::getrusage(RUSAGE_SELF, &before);
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &threadBefore);
    });
    QTimer::singleShot(15000 + seconds * 1000, &app, &QCoreApplication::quit);
    QApplication::exec();
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    timespec threadAfter{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &threadAfter);
    const double desktop = static_cast<double>(threadAfter.tv_sec - threadBefore.tv_sec) +
                           static_cast<double>(threadAfter.tv_nsec - threadBefore.tv_nsec) * 1e-9;
    const double cpu =
        Seconds(after.ru_utime) + Seconds(after.ru_stime) - Seconds(before.ru_utime) - Seconds(before.ru_stime);
    std::printf("refresh cycle in this process, %zu computers, %d tasks shown: %.2f s CPU in %d s = %.2f%% of one "
                "core (target: under 1%%), of which the desktop's thread %.2f%% and the refresh threads the rest; "
                "load average %.2f\n",
                ports.size(), view.Grid()->Model().RowCount(), cpu, seconds, cpu / seconds * 100,
                desktop / seconds * 100, LoadAverage());
    view.Widget()->hide();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int clients = Arg(argc, argv, "--computers", 41);
    const int tasks = Arg(argc, argv, "--tasks", 170);
    const int seconds = Arg(argc, argv, "--seconds", 60);
    TFarm farm(clients, tasks);
    if (farm.ports.size() != static_cast<std::size_t>(clients)) {
        std::printf("the farm did not start\n");
        return 1;
    }
    return Flag(argc, argv, "--cycle") ? MeasureCycle(argc, argv, farm.ports, seconds)
                                       : MeasureProgram(farm.ports, seconds);
}
