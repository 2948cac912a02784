// Loading the completed-results history: 7 day files with a million lines in all (about 1 GB),
// next to splitting the same files into lines with nothing else (read each file whole, find the
// line ends, keep a view per line). Then the reload after one line was appended to today's file.
// Targets: a full load at most 2 times the bare split; a reload under 1% of a full load.
#include "core/history/completed.h"
#include "result_log_maker.h"

#include <cmath>
#include <cstdio>
#include <map>

#include <benchmark/benchmark.h>

namespace {

constexpr int kDays = 7;
constexpr int kLines = 1000000;
// The last day's last second: every line of the 7 files is inside the 7 days shown.
const hm::TDateTime kNow = hm::bench::LastSecond();

const std::string& Folder()
{
    static const hm::bench::TLogFolder folder(kDays, kLines);
    return folder.Path();
}

void BareSplit(benchmark::State& state)
{
    const std::string& folder = Folder();
    std::size_t lines = 0;
    for (auto _ : state) {
        std::vector<hm::TByteBuffer> buffers(kDays);
        std::vector<std::string_view> views;
        for (int back = 0; back < kDays; ++back) {
            hm::TFileStamp stamp;
            hm::TByteBuffer& bytes = buffers[static_cast<std::size_t>(back)];
            if (!hm::ReadFileFrom(hm::DayLogPath(folder, std::floor(kNow) - back), 0, bytes, stamp)) {
                state.SkipWithError("a day file is missing");
                return;
            }
            hm::ForEachLine(bytes.View(), [&](std::string_view line) { views.push_back(line); });
        }
        lines = views.size();
        benchmark::DoNotOptimize(views.data());
    }
    state.counters["lines"] = static_cast<double>(lines);
}

void FullLoad(benchmark::State& state)
{
    const std::string& folder = Folder();
    std::size_t lines = 0;
    for (auto _ : state) {
        hm::TCompleted completed(folder, [] { return kNow; });
        completed.Load(kDays, false, false);
        lines = completed.Count();
        benchmark::DoNotOptimize(completed.Lines().data());
    }
    if (lines < static_cast<std::size_t>(kLines)) {
        state.SkipWithError("not every line was listed");
    }
    state.counters["lines"] = static_cast<double>(lines);
}

void ReloadAfterAppend(benchmark::State& state)
{
    const std::string& folder = Folder();
    hm::TCompleted completed(folder, [] { return kNow; });
    completed.Load(kDays, false, false);
    hm::bench::TLineMaker maker;
    const std::string today = hm::DayLogPath(folder, kNow);
    static int task = kLines; // a new task on every run: the same line twice is listed once
    for (auto _ : state) {
        state.PauseTiming();
        if (!hm::AppendLogLine(today, hm::ResultLogHeader(), maker.Line(kNow, task++)).ok) {
            state.SkipWithError("could not append");
            return;
        }
        state.ResumeTiming();
        if (!completed.Load(kDays, false, false)) {
            state.SkipWithError("the appended line was not seen");
            return;
        }
    }
    state.counters["lines"] = static_cast<double>(completed.Count());
}

class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred && run.iterations > 0 &&
                (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")) {
                const std::string name = run.run_name.function_name;
                const double time = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                const auto it = m_time.find(name);
                if (run.aggregate_name == "median" || it == m_time.end() || time < it->second) {
                    m_time[name] = time;
                }
            }
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double bare = m_time["BareSplit"];
        const double load = m_time["FullLoad"];
        const double reload = m_time["ReloadAfterAppend"];
        if (bare > 0 && load > 0) {
            std::printf("full load / bare split: %.2f (target at most 2)\n", load / bare);
        }
        if (load > 0 && reload > 0) {
            std::printf("reload after one appended line / full load: %.3f%% (target under 1%%)\n",
                        100.0 * reload / load);
        }
    }

private:
    std::map<std::string, double> m_time;
};

} // namespace

BENCHMARK(BareSplit)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(FullLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(ReloadAfterAppend)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
