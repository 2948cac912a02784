// One refresh cycle of the desktop with 500 computers of 200 tasks each from the client farm (in
// this process, every client refreshed every 5 seconds), every computer selected and one tab
// shown (the tasks tab unless --view says otherwise): the registry takes in the computers' new
// refreshes (the merge), then the view is rebuilt with its footer. Measured on the calling thread
// (wall and CPU time), one cycle a second as the desktop runs them; with --all each cycle waits
// until every computer has new data (the worst case: 500 computers to merge at once, of which the
// cycle takes in what the desktop's merge budget allows, the rest following on the next ticks).
// The painting that follows is reported apart. Target: a median under 100 ms, and with --all the
// worst cycle too.
//
//   ./build/bench/ui_cycle [--computers N] [--tasks N] [--projects N] [--cycles N] [--all]
//                          [--view tasks|projects|hosts] [--summarize 0-4]
//
// The projects tab has 12 projects per computer unless --projects says otherwise, summarized by
// project name unless --summarize says otherwise.
#include "alloc_counter.h"
#include "core/computers/computers.h"
#include "core/filters/view_filters.h"
#include "core/foundation/time_utils.h"
#include "core/program/client_tracker.h"
#include "core/settings/preferences.h"
#include "gui/foundation/desktop_setup.h"
#include "gui/grid/hivemeter_vst.h"
#include "gui/views/hosts_view.h"
#include "gui/views/projects_view.h"
#include "gui/views/tasks_view.h"
#include "support/client_farm.h"
#include "support/sandbox.h"

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// Returns the given POSIX clock in seconds. Main reads CLOCK_MONOTONIC for wall time and
// CLOCK_THREAD_CPUTIME_ID for this thread's CPU time; only the difference of two readings means
// anything.
double Seconds(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The vector is taken by value, so sorting leaves the samples in cycle order. With an even count
// this takes the upper middle: of 4 sorted values, index 2. An empty vector gives 0.
double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One cycle's figures. The times are in seconds, printed times 1e3 as ms. All figures but rows are
// doubles, so the median lambda can take a pointer to any of them.
struct TSample
{
    double mergeWall = 0, rebuildWall = 0, totalWall = 0, totalCpu = 0, paintWall = 0;
    double allocations = 0;
    // Computers with new data before the update minus those still holding new data after it: 500
    // waiting and 120 left over by the merge budget give 380.
    double merged = 0;
    int rows = 0;
};

// Finds a "name value" pair. The loop stops one short of the end so argv[i + 1] exists, and a name
// given last, with no value, falls back. The first match wins; a value that is not a number reads
// as 0.
int Arg(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return std::atoi(argv[i + 1]);
        }
    }
    return fallback;
}

// Same search as Arg; the result points into argv, which outlives main's use of it.
const char* TextArg(int argc, char** argv, const char* name, const char* fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return argv[i + 1];
        }
    }
    return fallback;
}

// The one-minute load average, printed with the results so a busy machine can be told from a slow
// cycle. -1 when the system can't give it.
double LoadAverage()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

} // namespace

int main(int argc, char** argv)
{
    const int computerCount = Arg(argc, argv, "--computers", 500);
    const int tasks = Arg(argc, argv, "--tasks", 200);
    const int cycles = Arg(argc, argv, "--cycles", 20);
    const std::string viewName = TextArg(argc, argv, "--view", "tasks");
    // The projects view defaults to 12 projects per computer, every other view to 4.
    const int projects = Arg(argc, argv, "--projects", viewName == "projects" ? 12 : 4);
    const int summarize = Arg(argc, argv, "--summarize", hm::psProjectName);
    // A flag without a value, so it is searched on its own over every argument, the last one
    // included.
    bool all = false;
    for (int i = 1; i < argc; ++i) {
        all = all || std::strcmp(argv[i], "--all") == 0;
    }
    // Offscreen unless a platform is set, so the bench runs without a display; this must come
    // before the QApplication.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    hm::InitDesktop();
    hm::test::RaiseOpenFileLimit();

    hm::test::TFarmOptions farmOptions;
    farmOptions.clients = computerCount;
    farmOptions.tasksPerClient = tasks;
    farmOptions.projects = projects;
    hm::test::TClientFarm farm(farmOptions);
    std::string error;
    if (!farm.Start(error)) {
        std::printf("the farm did not start: %s\n", error.c_str());
        return 1;
    }

    hm::test::TSandbox sandbox;
    hm::THMPreferences preferences;
    preferences.InstallDefaultDesigns();
    preferences.SetLogPath(sandbox.File("logs") + "/");
    preferences.LogResults = false;
    preferences.LogXML = false;
    // A --summarize outside 0 to 4 is clamped: 7 becomes 4.
    preferences.SummarizeProjects = static_cast<hm::TProjectSum>(std::clamp(summarize, 0, 4));
    hm::TComputersOptions options;
    options.ConfigFile = sandbox.File("computers.ini");
    // Every farm computer is treated as remote, though all are at 127.0.0.1.
    options.IsLocalHost = [](const std::string&) { return false; };
    options.MakeTracker = hm::ClientTrackerFactory();
    hm::TComputers computers(preferences, std::move(options));
    std::vector<const hm::TComputer*> selected;
    for (int i = 0; i < computerCount; ++i) {
        // Computer farm-i points at client i's port. Each one is active and selected, so the view
        // shows all of them.
        hm::TComputer* computer =
            computers.Add({"farm-" + std::to_string(i), "127.0.0.1", "", farm.Port(i), {15, 5}, i % 5});
        computer->SetActive(true);
        selected.push_back(computer);
    }
    hm::TViewFilters filters(sandbox.File("filter.ini"));
    filters.Load();
    // Any --view name other than projects or hosts gives the tasks view.
    std::unique_ptr<hm::TView> shown;
    if (viewName == "projects") {
        shown = std::make_unique<hm::TProjectsView>();
    } else if (viewName == "hosts") {
        shown = std::make_unique<hm::THostsView>();
    } else {
        shown = std::make_unique<hm::TTasksView>();
    }
    hm::TView& view = *shown;
    view.Widget()->resize(1280, 800);
    view.Widget()->show();

    // True only when each computer's tracker has new data; with no computers it is true at once.
    const auto allHaveNewData = [&] {
        for (std::size_t i = 0; i < computers.Count(); ++i) {
            if (!computers.Items(i)->Tracker()->HasNewData()) {
                return false;
            }
        }
        return true;
    };
    // Each rebuild gets a fresh context with the current time.
    const auto rebuild = [&] {
        const hm::TViewContext context{computers, selected, preferences, &filters, hm::NowFileSeconds()};
        view.Rebuild(context);
    };
    // Until every computer has answered and a first full cycle has grown the buffers.
    const auto warmEnd = TClock::now() + 60s;
    // Two warm-up cycles, counted only on ticks when every computer had new data, with no merge
    // budget and not timed. The 60 s limit ends the warm-up even if a computer never answers.
    for (int warm = 0; warm < 2 && TClock::now() < warmEnd;) {
        if (allHaveNewData()) {
            computers.Update();
            rebuild();
            app.processEvents();
            ++warm;
        }
        std::this_thread::sleep_for(50ms);
    }

    std::vector<TSample> samples;
    // next steps by 1 s per cycle from a fixed start, so cycles keep a one-second beat. After a
    // long cycle the wait ends at once.
    auto next = TClock::now();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        // Waits up to 30 s for every computer, without handling events. After the limit the cycle
        // runs with whatever has arrived.
        if (all) {
            const auto limit = TClock::now() + 30s;
            while (!allHaveNewData() && TClock::now() < limit) {
                std::this_thread::sleep_for(20ms);
            }
        } else {
            next += 1s;
            // Events are handled while waiting, so painting and queued work stay outside the timed
            // part.
            while (TClock::now() < next) {
                app.processEvents();
                std::this_thread::sleep_for(10ms);
            }
        }
        TSample sample;
        for (std::size_t i = 0; i < computers.Count(); ++i) {
            sample.merged += computers.Items(i)->Tracker()->HasNewData() ? 1 : 0;
        }
        // The allocation count is taken before the clocks, and its difference is taken after both
        // clocks are read again, so the count covers the merge and rebuild only.
        const std::uint64_t allocations = hm::bench::AllocationCount();
        const double cpu0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
        const double wall0 = Seconds(CLOCK_MONOTONIC);
        // The merge budget: computers left past it keep their new data for later cycles, which the
        // count after the rebuild shows.
        computers.Update(hm::TComputers::kCycleMergeMs);
        const double wall1 = Seconds(CLOCK_MONOTONIC);
        rebuild();
        const double wall2 = Seconds(CLOCK_MONOTONIC);
        const double cpu2 = Seconds(CLOCK_THREAD_CPUTIME_ID);
        sample.allocations = static_cast<double>(hm::bench::AllocationCount() - allocations);
        for (std::size_t i = 0; i < computers.Count(); ++i) {
            sample.merged -= computers.Items(i)->Tracker()->HasNewData() ? 1 : 0;
        }
        // Handled after the timed part; its wall time is the painting, reported apart.
        app.processEvents();
        sample.paintWall = Seconds(CLOCK_MONOTONIC) - wall2;
        sample.mergeWall = wall1 - wall0;
        sample.rebuildWall = wall2 - wall1;
        sample.totalWall = wall2 - wall0;
        sample.totalCpu = cpu2 - cpu0;
        sample.rows = view.Grid()->Model().RowCount();
        computers.SetUpdated(false);
        samples.push_back(sample);
        std::printf("cycle %2d: %.0f merged, %d rows: merge %.1f ms, rebuild %.1f ms, total %.1f ms (CPU %.1f ms), "
                    "%.0f allocations; paint %.1f ms\n",
                    cycle, sample.merged, sample.rows, sample.mergeWall * 1e3, sample.rebuildWall * 1e3,
                    sample.totalWall * 1e3, sample.totalCpu * 1e3, sample.allocations, sample.paintWall * 1e3);
        std::fflush(stdout);
    }

    // Takes any double field of TSample and gives its median over all cycles.
    const auto median = [&](double TSample::*field) {
        std::vector<double> values;
        for (const TSample& sample : samples) {
            values.push_back(sample.*field);
        }
        return Median(values);
    };
    // The temporary string's c_str stays valid until the whole printf call ends.
    std::printf("\n%d computers x %d tasks in %d projects, %s view%s, %d cycles %s, load average %.2f\n", computerCount,
                tasks, projects, viewName.c_str(),
                viewName == "projects" ? (" summarized " + std::to_string(preferences.SummarizeProjects)).c_str() : "",
                static_cast<int>(samples.size()), all ? "of 500 merges each" : "one a second", LoadAverage());
    // The cycle with the largest total wall time.
    std::printf("worst cycle on the desktop's thread: %.1f ms wall\n", std::max_element(
                                                                           samples.begin(), samples.end(),
                                                                           [](const TSample& a, const TSample& b) {
                                                                               return a.totalWall < b.totalWall;
                                                                           })->totalWall *
                                                                           1e3);
    // Each part's median is taken on its own, so the merge and rebuild medians need not add up to
    // the median total.
    std::printf("median cycle on the desktop's thread: %.1f ms wall (%.1f ms CPU): merge of %.0f computers %.1f ms + "
                "%s view rebuild with footer %.1f ms; then painting %.1f ms; %.0f allocations per cycle. "
                "Target: 100 ms\n",
                median(&TSample::totalWall) * 1e3, median(&TSample::totalCpu) * 1e3, median(&TSample::merged),
                median(&TSample::mergeWall) * 1e3, viewName.c_str(), median(&TSample::rebuildWall) * 1e3,
                median(&TSample::paintWall) * 1e3, median(&TSample::allocations));
    view.Widget()->hide();
    return 0;
}
