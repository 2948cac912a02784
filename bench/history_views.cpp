// Two views of what the clients report and what they finished:
// - The messages view over 500 computers with 1,000 messages each, showing the 1,000 newest: one
//   rebuild after a few computers got a new message (collect, partial sort, 1,000 rows written and
//   sorted). Anchor: the same rebuild with the messages merged by the one-at-a-time insertion into
//   a list of at most 1,000. Target: a median under 20 ms.
// - The completed view's first show of a week of history (a million lines, 7 day files): the
//   load on the history's thread and the rows of the real view, next to the load alone. Target:
//   at most 2 times the load alone.
#include "core/computers/computers.h"
#include "core/filters/view_filters.h"
#include "core/foundation/time_utils.h"
#include "core/history/completed.h"
#include "core/history/completed_history.h"
#include "core/model/messages.h"
#include "core/program/client_tracker.h"
#include "core/settings/preferences.h"
#include "gui/foundation/desktop_setup.h"
#include "gui/grid/grid_builder.h"
#include "gui/grid/grid_model.h"
#include "gui/grid/hivemeter_vst.h"
#include "gui/views/completed_view.h"
#include "gui/views/messages_builder.h"
#include "gui/views/view.h"
#include "result_log_maker.h"
#include "support/sandbox.h"

#include <QApplication>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace hm;

// The farm's size: 500 computers, each list filled with 1,000 messages by the constructor, so
// 500,000 messages in all before any Tick.
constexpr int kComputers = 500;
constexpr int kMessages = 1000;
// How many of the newest messages the view keeps: both the builder's input count and the cut in
// the anchor.
constexpr std::size_t kShown = 1000;
constexpr int kDays = 7;
constexpr int kLines = 1000000;
const TDateTime kNow = bench::LastSecond();

// 500 message lists as the clients keep them: numbered on, a few seconds apart, interleaved.
struct TMessageFarm
{
    // One message list per computer, indexed by computer number; MessagesRebuild stores the
    // address of each element, so this vector must keep its size after construction.
    std::vector<TMessages> lists = std::vector<TMessages>(kComputers);
    // Next number to give each computer's message, starting at 1, so every list is numbered 1, 2,
    // 3 and on.
    std::vector<std::int32_t> seqno = std::vector<std::int32_t>(kComputers, 1);
    std::int64_t clock = 1718280000;
    // Fixed seed: every run builds the same farm and the same sequence of Ticks.
    std::mt19937 random{11};

    // 1,000 rounds, each giving computers 0 to 499 one message in turn, so the lists interleave in
    // time rather than one computer's messages all coming first.
    TMessageFarm()
    {
        for (int i = 0; i < kMessages; ++i) {
            for (int c = 0; c < kComputers; ++c) {
                Add(c);
            }
        }
    }
    void Add(int computer)
    {
        TMessageDesc message;
        message.seqno = seqno[static_cast<std::size_t>(computer)]++;
        // Each message lands 0, 1 or 2 seconds after the clock, so messages of one round or of
        // neighbouring rounds can share a time or be out of order across computers.
        message.time = clock + static_cast<std::int64_t>(random() % 3);
        message.priority = 1 + static_cast<std::int32_t>(random() % 3);
        message.project = "Project " + std::to_string(random() % 8);
        message.body = "Scheduler request completed: got " + std::to_string(random() % 10) + " new tasks";
        lists[static_cast<std::size_t>(computer)].AddMessage(std::move(message));
        // The clock moves once per round, after computer 499's message: all 500 messages of a
        // round take times from clock to clock + 2.
        if (computer == kComputers - 1) {
            ++clock;
        }
    }
    // A few computers report something new.
    void Tick()
    {
        // Five computers drawn at random, a computer possibly drawn twice; an Add that hits
        // computer 499 moves the clock too, so one Tick can advance it by two.
        for (int i = 0; i < 5; ++i) {
            Add(static_cast<int>(random() % kComputers));
        }
        ++clock;
    }
};

// Built on first use and kept for the whole program: the Ticks made during MessagesRebuild stay in
// the lists any later benchmark reads.
TMessageFarm& Farm()
{
    static TMessageFarm farm;
    return farm;
}

// The 500 display names, made once on first use.
std::vector<std::string>& Names()
{
    static std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (int c = 0; c < kComputers; ++c) {
            all.push_back("farm-" + std::to_string(c));
        }
        return all;
    }();
    return names;
}

void MessagesRebuild(benchmark::State& state)
{
    TMessageFarm& farm = Farm();
    TGridModel grid;
    grid.SetColumns(MessagesColumns());
    TSortState sort;
    // Sorted by message number, newest first.
    sort.Column = mcID;
    sort.Direction = sdDescending;
    grid.SetSortState(sort);
    TMessagesBuilder builder;
    TMessagesInput input;
    input.count = kShown;
    for (int c = 0; c < kComputers; ++c) {
        input.computers.push_back({static_cast<std::uint64_t>(c + 1), Names()[static_cast<std::size_t>(c)], "host",
                                   &farm.lists[static_cast<std::size_t>(c)]});
    }
    builder.SetInput(input);
    // One rebuild before the loop, so each timed rebuild follows a grid already holding rows plus
    // one Tick's five new messages.
    RebuildGrid(grid, builder, nullptr);
    for (auto _ : state) {
        // The new messages are added untimed; only the rebuild is measured.
        state.PauseTiming();
        farm.Tick();
        state.ResumeTiming();
        RebuildGrid(grid, builder, nullptr);
    }
    state.counters["rows"] = grid.RowCount();
}

// The anchor: each message inserted before the first older one, the list cut back to 1,000.
void MessagesByInsertion(benchmark::State& state)
{
    TMessageFarm& farm = Farm();
    std::vector<const TMessageDesc*> kept;
    for (auto _ : state) {
        kept.clear();
        for (const TMessages& list : farm.lists) {
            // Walks each list from its last entry to its first; the test-then-decrement in the
            // condition stops at index 0 without wrapping the unsigned counter.
            for (std::size_t i = list.Count(); i-- > 0;) {
                const TMessageDesc& message = list[i];
                if (kept.size() >= kShown && kept.back()->time >= message.time) {
                    continue; // would be inserted at the end and cut again
                }
                // kept stays newest first: a message goes before the first strictly older one,
                // after any of equal time. Example: kept times 10, 9, 9, 7 and a message at 9 goes
                // in at index 3, before the 7.
                const auto at = std::find_if(kept.begin(), kept.end(),
                                             [&](const TMessageDesc* other) { return other->time < message.time; });
                kept.insert(at, &message);
                // One insert adds one entry, so a single pop brings the list back to 1,000.
                if (kept.size() > kShown) {
                    kept.pop_back();
                }
            }
        }
        benchmark::DoNotOptimize(kept.data());
    }
}

const std::string& LogFolder()
{
    // The 7 day files with a million lines in all, written once on first call, which falls before
    // the timed loop; shared by the two history benchmarks.
    static const bench::TLogFolder folder(kDays, kLines);
    return folder.Path();
}

// Each iteration times a fresh history: its construction, the load it runs after RequestLoad, the
// wait until it is idle, and its destruction at the end of the iteration.
void HistoryLoad(benchmark::State& state)
{
    const std::string& folder = LogFolder();
    std::size_t lines = 0;
    for (auto _ : state) {
        TCompletedHistory history(folder, [] { return kNow; });
        history.RequestLoad(folder, kDays, false, false);
        if (!history.WaitIdle(600000)) {
            state.SkipWithError("the load did not end");
            return;
        }
        // The line count is read after WaitIdle returned true, when the load has ended.
        lines = history.Access()->Count();
    }
    state.counters["lines"] = static_cast<double>(lines);
}

void CompletedFirstShow(benchmark::State& state)
{
    const std::string& folder = LogFolder();
    test::TSandbox sandbox;
    // The preferences point the view at the benchmark's folder and a 7-day window, with the
    // 24-hour limit and result logging off.
    THMPreferences preferences;
    preferences.InstallDefaultDesigns();
    preferences.SetLogPath(folder);
    preferences.LastDays = kDays;
    preferences.Completed24Hours = false;
    preferences.LogResults = false;
    TComputersOptions options;
    options.ConfigFile = sandbox.File("computers.ini");
    options.IsLocalHost = [](const std::string&) { return false; };
    options.MakeTracker = ClientTrackerFactory();
    TComputers computers(preferences, std::move(options));
    // No computers are added or selected; the view's rows come from the history alone.
    const std::vector<const TComputer*> selected;
    TViewFilters filters(sandbox.File("filter.ini"));
    int rows = 0;
    for (auto _ : state) {
        // The history is freed at the end of each iteration inside the timing; only the view's
        // release is paused.
        TCompletedHistory history(folder, [] { return kNow; });
        auto view = std::make_unique<TCompletedView>();
        view->Widget()->resize(1280, 800);
        TViewContext context{computers, selected, preferences, &filters, NowFileSeconds()};
        context.history = &history;
        context.requested = true;
        view->Rebuild(context); // asks for the load and returns
        if (!history.WaitIdle(600000)) {
            state.SkipWithError("the load did not end");
            return;
        }
        // Cleared before the second Rebuild, which runs once Poll has reported the ended load; its
        // grid's row count is read next.
        context.requested = false;
        if (!view->Poll(context)) {
            state.SkipWithError("the view did not hear of the load");
            return;
        }
        view->Rebuild(context);
        rows = view->Grid()->Model().RowCount();
        state.PauseTiming();
        // Freeing a million rows is not part of showing them.
        view.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}

class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    // Keeps the last time seen per function name; for MessagesRebuild the aggregates come after
    // its five repetitions, so the median replaces the single runs.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred && run.iterations > 0 &&
                (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")) {
                // In seconds: a run of 12.5 ms in milliseconds is divided by 1,000 to give 0.0125.
                const double time = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                m_time[run.run_name.function_name] = time;
            }
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (m_time.contains("MessagesRebuild")) {
            // Back to milliseconds: 0.0125 prints as 12.50 ms.
            std::printf("messages rebuild: %.2f ms (target under 20 ms)\n", m_time["MessagesRebuild"] * 1000);
        }
        // A benchmark filtered out or failed leaves 0 here through the map's operator[], and the
        // ratio is then not printed.
        const double load = m_time["HistoryLoad"];
        const double show = m_time["CompletedFirstShow"];
        if (load > 0 && show > 0) {
            std::printf("completed first show / history load: %.2f (target at most 2)\n", show / load);
        }
    }

private:
    std::map<std::string, double> m_time;
};

} // namespace

// Five repetitions, all reported, so the median of the five is the figure checked against 20 ms.
BENCHMARK(MessagesRebuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(MessagesByInsertion)->Unit(benchmark::kMillisecond)->UseRealTime();
// Three iterations, each loading a million lines.
BENCHMARK(HistoryLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(CompletedFirstShow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    // Offscreen unless the caller chose a platform, so the widgets can be made without a display;
    // QApplication must exist before any view is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    InitDesktop();
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
