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

double Seconds(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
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
