// What watching costs: 41 computers with 170 tasks each (about 7,000 tasks), every client of the
// farm answering with changed values at each refresh (every 5 seconds), watched for 60 seconds
// with the tasks tab shown: the CPU time of the whole program, every thread, as a share of one
// core, and split by thread (the refresh threads "hm-rf" together). The farm runs as a process of
// its own, so its work is not counted. Target: under 0.5%.
//
// By default the real program (hivemeter, offscreen) is measured from outside, over --runs
// windows of --seconds each (their median is the figure). --memory first starts the program
// without computers and reports the resident memory above that empty start per 1,000 tasks;
// --rss-every S prints the resident memory every S seconds (an hour's run shows whether it
// grows). With --cycle the refresh cycle runs in this process instead (the registry's update and
// the tasks view's rebuild on a 100 ms timer, one cycle a second), measured with getrusage.
// --running-only watches a quiet farm: only the running quarter of its tasks change between
// refreshes, the waiting ones keeping their values as a real client's do, and its clients log
// nothing new and move no files (the default farm adds a message at every refresh and lists two
// transfers).
//
//   ./build/bench/idle_cost [--computers N] [--tasks N] [--messages N] [--seconds S] [--runs N]
//                           [--memory] [--rss-every S] [--program PATH] [--cycle] [--running-only]
#include "core/computers/computers.h"
#include "core/filters/view_filters.h"
#include "core/foundation/time_utils.h"
#include "core/foundation/version.h"
#include "core/program/client_tracker.h"
#include "core/settings/ini_file.h"
#include "core/settings/preferences.h"
#include "farm_process.h"
#include "gui/foundation/desktop_setup.h"
#include "gui/grid/hivemeter_vst.h"
#include "gui/views/tasks_view.h"
#include "support/sandbox.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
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

// Set by the build when the program is built.
#ifndef HM_HIVEMETER
#define HM_HIVEMETER "hivemeter"
#endif

namespace {

using namespace std::chrono_literals;
using namespace hm::bench;

bool Flag(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return true;
        }
    }
    return false;
}

constexpr std::chrono::seconds kStartUp{15};

// The program measured; --program names another build of it (for a comparison).
std::string g_program = HM_HIVEMETER;

double Seconds(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

struct TProgramRun
{
    pid_t pid = -1;
    int input = -1;
    std::FILE* output = nullptr;

    TProgramRun(const std::string& folder, const std::vector<int>& ports)
    {
        WriteSettings(folder, ports, kTasksTab);
        pid = Spawn({g_program, "--config-dir", folder}, {"QT_QPA_PLATFORM=offscreen"}, &input, &output);
    }
    TProgramRun(const TProgramRun&) = delete;
    TProgramRun& operator=(const TProgramRun&) = delete;
    // Ends the program; its exit status.
    int End()
    {
        int status = 0;
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, &status, 0);
            // what a wrapper (--program) started under it
            ::kill(-pid, SIGTERM);
            ForgetChild(pid);
            pid = -1;
        }
        if (input >= 0) {
            ::close(input);
            input = -1;
        }
        if (output != nullptr) {
            std::fclose(output);
            output = nullptr;
        }
        return status;
    }
    ~TProgramRun() { End(); }
};

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

constexpr double kMiB = 1024.0 * 1024.0;

// The resident memory of the program started without computers, after its start-up.
double EmptyStartResident()
{
    hm::test::TSandbox sandbox;
    TProgramRun program(sandbox.Path(), {});
    if (program.pid <= 0) {
        return -1;
    }
    std::this_thread::sleep_for(kStartUp);
    return ProcessResidentBytes(program.pid);
}

struct TProgramOptions
{
    int seconds = 60;
    int runs = 1;
    int rssEvery = 0; // seconds; 0: only at the ends of the windows
    bool memory = false;
    int tasks = 0; // per computer
};

int MeasureProgram(const std::vector<int>& ports, const TProgramOptions& options)
{
    const double empty = options.memory ? EmptyStartResident() : -1;
    hm::test::TSandbox sandbox;
    TProgramRun program(sandbox.Path(), ports);
    if (program.pid <= 0) {
        std::printf("hivemeter did not start\n");
        return 1;
    }
    const pid_t pid = program.pid;
    const double tasks = static_cast<double>(ports.size()) * options.tasks;
    const auto overEmpty = [&](double resident) {
        if (empty < 0 || resident < 0) {
            return std::string();
        }
        char text[160];
        std::snprintf(text, sizeof text, ", %.1f MiB above the empty start (%.1f MiB) = %.2f MiB per 1,000 tasks",
                      (resident - empty) / kMiB, empty / kMiB, (resident - empty) / kMiB / tasks * 1000);
        return std::string(text);
    };
    // Start-up, the first refresh of every computer and the first full rebuilds.
    std::this_thread::sleep_for(kStartUp);
    const auto began = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    };
    if (options.memory || options.rssEvery > 0) {
        const double resident = ProcessResidentBytes(pid);
        std::printf("resident after start-up: %.1f MiB%s\n", resident / kMiB, overEmpty(resident).c_str());
    }
    std::vector<double> shares;
    for (int run = 0; run < options.runs; ++run) {
        const std::map<std::string, double> threadsBefore = ThreadCpuSeconds(pid);
        const double before = ProcessCpuSeconds(pid);
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::seconds(options.seconds);
        while (std::chrono::steady_clock::now() < end) {
            const auto step = options.rssEvery > 0 ? std::chrono::seconds(options.rssEvery) : end - start;
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(step, end - std::chrono::steady_clock::now()));
            if (options.rssEvery > 0) {
                std::printf("  %6.0f s: resident %.1f MiB\n", elapsed(), ProcessResidentBytes(pid) / kMiB);
                std::fflush(stdout);
            }
        }
        const double after = ProcessCpuSeconds(pid);
        const std::map<std::string, double> threadsAfter = ThreadCpuSeconds(pid);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (before < 0 || after < 0) {
            std::printf("the program ended early (status %d)\n", program.End());
            return 1;
        }
        const double share = (after - before) / wall * 100;
        shares.push_back(share);
        std::string threads;
        double named = 0;
        for (const auto& [name, seconds] : threadsAfter) {
            const auto it = threadsBefore.find(name);
            const double used = seconds - (it != threadsBefore.end() ? it->second : 0);
            named += used;
            char part[96];
            std::snprintf(part, sizeof part, "%s %.3f%%; ", name.c_str(), used / wall * 100);
            threads += part;
        }
        std::printf("run %d: %.2f s CPU in %.1f s = %.3f%% of one core; by thread: %sended threads %.3f%%; load "
                    "average %.2f\n",
                    run + 1, after - before, wall, share, threads.c_str(), (after - before - named) / wall * 100,
                    LoadAverage());
        std::fflush(stdout);
    }
    const double resident = ProcessResidentBytes(pid);
    const int status = program.End();
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    std::printf("hivemeter, %zu computers x %d tasks: median of %d runs of %d s = %.3f%% of one core (target: "
                "0.5%%); resident at the end %.1f MiB%s; whole run with start-up and shutdown %.2f s CPU "
                "(status %d)\n",
                ports.size(), options.tasks, options.runs, options.seconds, Median(shares), resident / kMiB,
                overEmpty(resident).c_str(), Seconds(usage.ru_utime) + Seconds(usage.ru_stime), status);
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
    // Clients keep up to 1,000 messages and the farm adds one at each refresh: --messages 1000 starts
    // them full, for a run whose memory should stay flat.
    const int messages = Arg(argc, argv, "--messages", -1);
    EndChildrenOnSignals();
    std::vector<std::string> farmOptions;
    if (messages >= 0) {
        farmOptions = {"--messages", std::to_string(messages)};
    }
    if (Flag(argc, argv, "--running-only")) {
        farmOptions.insert(farmOptions.end(), {"--running-only", "--transfers", "0"});
    }
    TFarm farm(clients, tasks, farmOptions);
    if (farm.ports.size() != static_cast<std::size_t>(clients)) {
        std::printf("the farm did not start\n");
        return 1;
    }
    if (Flag(argc, argv, "--cycle")) {
        return MeasureCycle(argc, argv, farm.ports, seconds);
    }
    TProgramOptions options;
    options.seconds = seconds;
    options.runs = std::max(1, Arg(argc, argv, "--runs", 1));
    options.rssEvery = Arg(argc, argv, "--rss-every", 0);
    options.memory = Flag(argc, argv, "--memory");
    options.tasks = tasks;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--program") == 0) {
            g_program = argv[i + 1];
        }
    }
    return MeasureProgram(farm.ports, options);
}
