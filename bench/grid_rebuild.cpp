// A tasks grid of 100,000 rows and 16 columns rebuilt once a second: the rows rewritten in place
// by a builder, sorted by "% done" with a secondary column, the focused row found again by its
// key and the views told what changed. Between rebuilds the numbers move and 0.5% of the tasks
// are replaced. The anchor fills a QStandardItemModel with the same texts, as a grid built on the
// standard model would on every rebuild. Both take their texts ready-made (QStrings for the
// anchor, packed bytes for the grid), so the run compares the two models, not the reading of
// records.
#include "alloc_counter.h"
#include "gui/grid/grid_builder.h"
#include "gui/grid/grid_model.h"

#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using namespace hm;

// kColumns must equal the number of TaskColumns entries and the number of texts the anchor makes
// per row, or the anchor's row-major walk over its texts would drift.
constexpr int kRows = 100000;
constexpr int kColumns = 16;

// Built once on the first call and returned by reference. The builder numbers columns in this
// order counted from 1, so column 7 is colCpuDone, the sort column, and column 1 is colComputer,
// the secondary one.
const std::vector<TGridColumn>& TaskColumns()
{
    static const std::vector<TGridColumn> columns = {
        {colComputer, dtText},           {colProject, dtText},     {colResult, dtText},
        {colApplication, dtText},        {colHost, dtText},        {colCpuTime, dtTime},
        {colCpuDone, dtPercent},         {colCompletion1, dtTime}, {colCompletion2, dtTime},
        {colCompletion3, dtDateTime},    {colEstCredits, dtFloat}, {colEstSpeed, dtFloat},
        {colReportDeadline, dtDateTime}, {colStatus, dtInteger},   {colCpuEfficiency, dtFloat},
        {colShortTermDebt, dtFloat},
    };
    return columns;
}

// Texts are kept beside the numbers for credits, speed, status, efficiency and debt, because their
// shown text is made once here rather than from the number at build time.
struct TTask
{
    std::string computer, project, result, application, host;
    double cpu = 0, done = 0, toCompletion = 0, completion = 0, completionAt = 0;
    double credits = 0, speed = 0, deadline = 0, efficiency = 0, debt = 0;
    std::string creditsText, speedText, statusText, efficiencyText, debtText;
    int status = 0;
};

struct TTasks
{
    std::vector<TTask> tasks;
    // A fixed seed makes every run produce the same tasks and the same replacements, so timings
    // compare across runs.
    std::mt19937 random{20240613};
    // Counts every task made, replacements included, so each result name carries a new number.
    int serial = 0;

    TTask Make()
    {
        static const char* projects[] = {"Einstein@Home", "World Community Grid",  "Rosetta@home",   "LHC@home",
                                         "Milkyway@home", "climateprediction.net", "Asteroids@home", "PrimeGrid"};
        static const char* applications[] = {"Gravitational Wave search O3 All-Sky 1.07", "Mapping Cancer Markers 7.61",
                                             "Rosetta 4.20", "SixTrack 502.05", "Milkyway@home N-Body 1.82"};
        static const char* states[] = {"Running", "Ready to start", "Waiting to run", "Ready to report", "Uploading"};
        TTask task;
        const int id = serial++;
        // One draw in 0..499 feeds both the computer name and the host name, so they always agree.
        const int computer = static_cast<int>(random() % 500);
        task.computer = "computer-" + std::to_string(computer);
        task.project = projects[random() % 8];
        // For id 0 this gives "h1_0512.45_O3aM1_VSHb_1000000_0".
        task.result = "h1_0512.45_O3aM1_VSHb_" + std::to_string(1000000 + id) + "_" + std::to_string(id % 3);
        task.application = applications[random() % 5];
        task.host = "host" + std::to_string(computer) + ".example.org";
        task.cpu = static_cast<double>(random() % 200000);
        task.done = static_cast<double>(random() % 100000) / 1000.0;
        task.toCompletion = static_cast<double>(random() % 100000);
        task.completion = task.cpu + task.toCompletion;
        task.completionAt = 45639.0 + static_cast<double>(random() % 1000) / 100.0;
        task.credits = static_cast<double>(random() % 100000) / 100.0;
        task.creditsText = std::to_string(task.credits);
        task.speed = static_cast<double>(random() % 10000) * 1e6;
        // A draw of 1234 gives a speed of 1.234e9, to_string of 1.234 gives "1.234000", and the
        // first five characters make "1.234 GFlOps".
        task.speedText = std::to_string(task.speed / 1e9).substr(0, 5) + " GFlOps";
        task.deadline = 45645.0 + static_cast<double>(random() % 1000) / 100.0;
        task.status = static_cast<int>(random() % 5);
        // Status indexes states, so status 0 is "Running", the only state that Advance moves
        // forward.
        task.statusText = states[task.status];
        task.efficiency = static_cast<double>(random() % 10000) / 10000.0;
        task.efficiencyText = std::to_string(task.efficiency).substr(0, 6);
        task.debt = static_cast<double>(random() % 1000);
        task.debtText = std::to_string(task.debt).substr(0, 6) + "s";
        return task;
    }

    TTasks()
    {
        std::vector<TTask> made;
        // Reserving all rows up front keeps push_back from moving tasks while they are made.
        made.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            made.push_back(Make());
        }
        // Copied once more so that each task's texts lie together, as records read from one reply
        // do; making them left their texts among freed temporaries.
        tasks.assign(made.begin(), made.end());
    }

    // One second later: the numbers move, some tasks end and new ones arrive.
    void Advance()
    {
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            TTask& task = tasks[i];
            // Each task has a 1 in 200 chance (0.5%) of being replaced by a fresh one with a new
            // serial.
            if (random() % 200 == 0) {
                task = Make();
                continue;
            }
            // Only running tasks progress: one more CPU second, done rises by 0.01 and stops at
            // 100, and the remaining time stops at 0. Completion and every text stay as they were.
            if (task.status == 0) {
                task.cpu += 1;
                task.done = std::min(100.0, task.done + 0.01);
                task.toCompletion = std::max(0.0, task.toCompletion - 1);
            }
        }
    }
};

// The tasks as a view reads them for one rebuild: their texts packed one after the other, as the
// anchor gets its texts ready-made.
struct TPreparedTasks
{
    // Every view points into chars, so a row is valid only until the next Prepare rewrites chars.
    struct TRow
    {
        std::string_view computer, project, result, application, host;
        std::string_view creditsText, speedText, statusText, efficiencyText, debtText;
        double cpu = 0, done = 0, toCompletion = 0, completion = 0, completionAt = 0;
        double credits = 0, speed = 0, deadline = 0, efficiency = 0, debt = 0;
        int status = 0;
    };
    std::string chars;
    std::vector<TRow> rows;

    // Works in two passes. The first appends all texts so that chars reaches its final size, and
    // any reallocation happens before a view is taken. The second hands out consecutive views in
    // exactly the same field order. If the order of the next calls below differed from the list
    // above, views would cut across fields.
    void Prepare(const TTasks& tasks)
    {
        chars.clear();
        for (const TTask& task : tasks.tasks) {
            for (const std::string* text :
                 {&task.computer, &task.project, &task.result, &task.application, &task.host, &task.creditsText,
                  &task.speedText, &task.statusText, &task.efficiencyText, &task.debtText}) {
                chars += *text;
            }
        }
        // Resizing keeps earlier rows, and every field of each row is overwritten below.
        rows.resize(tasks.tasks.size());
        std::size_t at = 0;
        // Takes the length from the task's own text and advances the offset. If the computer name
        // "computer-7" takes offsets 0 to 9, the project's view starts at 10.
        auto next = [&](const std::string& text) {
            const std::string_view view(chars.data() + at, text.size());
            at += text.size();
            return view;
        };
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const TTask& task = tasks.tasks[i];
            TRow& row = rows[i];
            row.computer = next(task.computer);
            row.project = next(task.project);
            row.result = next(task.result);
            row.application = next(task.application);
            row.host = next(task.host);
            row.creditsText = next(task.creditsText);
            row.speedText = next(task.speedText);
            row.statusText = next(task.statusText);
            row.efficiencyText = next(task.efficiencyText);
            row.debtText = next(task.debtText);
            row.cpu = task.cpu;
            row.done = task.done;
            row.toCompletion = task.toCompletion;
            row.completion = task.completion;
            row.completionAt = task.completionAt;
            row.credits = task.credits;
            row.speed = task.speed;
            row.deadline = task.deadline;
            row.efficiency = task.efficiency;
            row.debt = task.debt;
            row.status = task.status;
        }
    }
};

// Writes the rows as the tasks view does.
class TTaskBuilder : public TGridBuilder
{
public:
    // Keeps a reference, so the prepared tasks must outlive the builder. Because Prepare refills
    // them in place, each RebuildGrid sees the latest values.
    explicit TTaskBuilder(const TPreparedTasks& tasks) : m_tasks(tasks) {}

    // Appends one row per prepared task. Columns 6, 8, 9, 10 and 13 first get the text "---" and
    // the integer 2, then their float. Running tasks get Design 8 and all others 0.
    void Fill(TGridModel& grid) override
    {
        for (const TPreparedTasks::TRow& task : m_tasks.rows) {
            TData& row = grid.NextRow();
            row.SetTexts(1, task.computer);
            row.SetObject(1, 1);
            row.SetTexts(2, task.project);
            row.SetTexts(3, task.result);
            row.SetTexts(4, task.application);
            row.SetTexts(5, task.host);
            for (int column : {6, 8, 9, 10, 13}) {
                row.SetText(column, "---");
                row.SetInt(column, 2);
            }
            row.SetFloat(6, task.cpu);
            row.SetFloat(7, task.done);
            row.SetFloat(8, task.toCompletion);
            row.SetFloat(9, task.completion);
            row.SetFloat(10, task.completionAt);
            row.SetFloat(11, task.credits);
            row.SetText(11, task.creditsText);
            row.SetFloat(12, task.speed);
            row.SetText(12, task.speedText);
            row.SetFloat(13, task.deadline);
            row.SetTexts(14, task.statusText);
            row.SetInt(14, task.status);
            row.SetFloat(15, task.efficiency);
            row.SetText(15, task.efficiencyText);
            row.SetFloat(16, task.debt);
            row.SetText(16, task.debtText);
            row.Design = task.status == 0 ? 8 : 0;
        }
    }

    // Footer values are computed from the built grid: sums of columns 6 and 11, and an average
    // over column 7.
    void Footer(TGridModel& grid) override
    {
        grid.SetFooterText(6, QString::number(grid.SumFloats(6)));
        grid.SetFooterText(7, QString::number(grid.AverageFloatsFrom(7, 0)));
        grid.SetFooterText(11, QString::number(grid.SumFloats(11)));
    }

private:
    const TPreparedTasks& m_tasks;
};

// Setup runs one full rebuild before the loop so that rows exist and focus can be placed. Inside
// the loop, Advance and Prepare run with the timer paused, so only RebuildGrid is timed and only
// its allocations are counted.
void GridRebuild(benchmark::State& state)
{
    TTasks tasks;
    TGridModel grid;
    grid.SetColumns(TaskColumns());
    grid.SetShowFooter(ftBottom);
    TSortState sort;
    sort.Column = 7;
    sort.Direction = sdDescending;
    sort.SecondaryColumn = 1;
    grid.SetSortState(sort);
    // The selection model is handed to RebuildGrid so the focused row can be found again after
    // sorting.
    QItemSelectionModel focus(&grid);
    TPreparedTasks prepared;
    prepared.Prepare(tasks);
    TTaskBuilder builder(prepared);
    RebuildGrid(grid, builder, &focus);
    // Focus goes to the middle row (50,000), column 3.
    focus.setCurrentIndex(grid.index(kRows / 2, 3), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    std::uint64_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tasks.Advance();
        prepared.Prepare(tasks);
        state.ResumeTiming();
        const auto before = hm::bench::AllocationCount();
        RebuildGrid(grid, builder, &focus);
        // This difference also counts allocations made by any other thread during the rebuild.
        allocations += hm::bench::AllocationCount() - before;
        // Reading the current row keeps the focus lookup observable to the benchmark.
        benchmark::DoNotOptimize(focus.currentIndex().row());
    }
    state.counters["rows"] = grid.RowCount();
    // Allocations are averaged over all timed iterations.
    state.counters["allocs_per_rebuild"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

// Converts every text to QString once, outside the loop. Each iteration then fills a fresh model
// row by row in the same order the texts were stored, so a single index walks them in step.
void StandardItemModelFill(benchmark::State& state)
{
    TTasks tasks;
    // The texts the grid shows, made once: the anchor pays only for the model.
    std::vector<QString> texts;
    texts.reserve(static_cast<std::size_t>(kRows) * kColumns);
    for (const TTask& task : tasks.tasks) {
        // Numeric columns use std::to_string, which gives six decimals: a done value of 12.5
        // becomes "12.500000".
        const std::string row[kColumns] = {task.computer,
                                           task.project,
                                           task.result,
                                           task.application,
                                           task.host,
                                           std::to_string(task.cpu),
                                           std::to_string(task.done),
                                           std::to_string(task.toCompletion),
                                           std::to_string(task.completion),
                                           std::to_string(task.completionAt),
                                           task.creditsText,
                                           task.speedText,
                                           std::to_string(task.deadline),
                                           task.statusText,
                                           task.efficiencyText,
                                           task.debtText};
        for (const std::string& text : row) {
            texts.push_back(QString::fromStdString(text));
        }
    }
    for (auto _ : state) {
        // Creating the model at its full size means setItem fills existing cells instead of
        // growing the model.
        auto model = std::make_unique<QStandardItemModel>(kRows, kColumns);
        std::size_t at = 0;
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                model->setItem(r, c, new QStandardItem(texts[at++]));
            }
        }
        benchmark::DoNotOptimize(model->rowCount());
        state.PauseTiming(); // the teardown is not part of filling
        model.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = kRows;
}

} // namespace

// Each benchmark runs for at least 2 seconds and reports milliseconds per iteration.
BENCHMARK(GridRebuild)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(StandardItemModelFill)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    // Set before QGuiApplication is constructed, because the platform is chosen then. This lets
    // the run work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it recognizes, so anything left over is an error and the
    // program exits with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
