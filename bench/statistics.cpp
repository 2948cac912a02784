// The statistics window over 90 days of result logs from 100 computers (3,000,000 lines in 90
// day files, about 2.6 GB):
// - the aggregation into per-day figures on one thread, next to the history's load of the same
//   lines (TCompleted, what the completed view reads). Target: at most 0.5 of the load. The
//   window adds each line up while its bytes are in the cache (measured per line over the lines
//   of one chunk of its load, times the lines); the aggregation of the history's lines already in
//   memory (out of the cache) is reported as well, and the quick split of a line alone.
// - the statistics' own load (the files read a chunk at a time and added up on a few threads,
//   what the window runs), next to the history's load and to reading the files and finding their
//   lines alone.
// - a chart's refresh after a change of the days shown (90 and 30 days in turn) once the lines
//   are read: the tables, the chart and, with /1, its painting. Target: under 100 ms.
#include "core/history/completed.h"
#include "core/history/history_stats.h"
#include "core/history/log_lines.h"
#include "core/history/log_separators.h"
#include "core/history/result_csv.h"
#include "core/history/result_logger.h"
#include "core/history/stats_loader.h"
#include "core/history/stats_tables.h"
#include "core/model/client_info.h"
#include "core/model/host_info.h"
#include "core/model/net_stats.h"
#include "core/model/project.h"
#include "core/model/result.h"
#include "core/model/time_stats.h"
#include "core/model/workunit.h"
#include "gui/foundation/desktop_setup.h"
#include "gui/statistics/stats_chart_view.h"
#include "result_log_maker.h"

#include <QApplication>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>

namespace {

using namespace hm;

constexpr int kDays = 90;
constexpr int kComputers = 100;
constexpr int kFullLines = 3000000;
// HM_BENCH_LINES makes a smaller folder, for a profile.
const int kLines = [] {
    const char* lines = std::getenv("HM_BENCH_LINES");
    return lines != nullptr && std::atoi(lines) > 0 ? std::atoi(lines) : kFullLines;
}();
constexpr int kProjects = 3;

const TDateTime kNow = bench::LastSecond();
const TStatsDay kToday = static_cast<TStatsDay>(std::floor(kNow));

// Lines as the tracker writes them: 100 hosts, each attached to three projects of two
// application versions; about one task in thirty fails.
class TStatsLineMaker
{
public:
    TStatsLineMaker()
    {
        static const char* const kUrls[kProjects] = {"https://einstein.phys.uwm.edu/", "https://www.gpugrid.net/",
                                                     "https://milkyway.cs.rpi.edu/milkyway/"};
        static const char* const kNames[kProjects] = {"Einstein@Home", "GPUGRID", "Milkyway@Home"};
        for (int p = 0; p < kProjects; ++p) {
            m_projects[p].master_url = kUrls[p];
            m_projects[p].project_name = kNames[p];
            m_projects[p].user_name = "volunteer";
            m_projects[p].team_name = "Some Team";
            m_projects[p].email_hash = "0123456789abcdef0123456789abcdef";
            m_projects[p].cross_project_id = "fedcba9876543210fedcba9876543210";
        }
        m_result.stdtxt = "<core_client_version>7.20.5</core_client_version>\n<stderr_txt>\nFinished.\n</stderr_txt>\n";
        m_host.p_ncpus = 16;
        m_host.p_vendor = "AuthenticAMD";
        m_host.p_model = "AMD Ryzen 9 5950X 16-Core Processor [Family 25 Model 33 Stepping 0]";
        m_host.os_name = "Linux Debian";
        m_host.os_version = "Debian GNU/Linux 12 (bookworm) [6.1.0-18-amd64|libc 2.36]";
        m_client.major_version = 7;
        m_client.minor_version = 20;
        m_client.release_version = 5;
        m_client.platform_name = "x86_64-pc-linux-gnu";
    }

    std::string Line(TDateTime when, int task)
    {
        const int computer = static_cast<int>(m_random() % kComputers);
        const int project = static_cast<int>(m_random() % kProjects);
        TProject& p = m_projects[project];
        p.hostid = 100000 * (project + 1) + computer;
        m_host.domain_name = "farm-" + std::to_string(computer);
        m_workunit.app_name = project == 0 ? "einstein_O3AS" : project == 1 ? "acemd3" : "milkyway_nbody";
        m_workunit.version = m_random() % 2 == 0 ? "1.07" : "1.08";
        m_result.name = "task_" + std::to_string(task) + "_0";
        m_result.exit_status = m_random() % 30 == 0 ? 194 : 0;
        m_result.final_cpu_time = 1800 + static_cast<double>(m_random() % 36000);
        // Most tasks tell when they completed, a few minutes before they were logged.
        m_result.completed_time =
            m_random() % 4 == 0 ? 0 : std::round((when - kUnixEpochDateTime) * kSecondsPerDay) - m_random() % 600;
        return ResultLogLine({&m_result, &m_workunit, &p, &m_host, &m_time, &m_net, &m_client}, when, ",");
    }

private:
    std::mt19937 m_random{7};
    TResult m_result;
    TWorkunit m_workunit;
    TProject m_projects[kProjects];
    THostInfo m_host;
    TTimeStats m_time;
    TNetStats m_net;
    TClientInfo m_client;
};

// 90 day files of those lines.
const std::string& Folder()
{
    static const bench::TLogFolder folder(
        kDays, kLines, false,
        [maker = TStatsLineMaker()](TDateTime when, int task) mutable { return maker.Line(when, task); });
    return folder.Path();
}

void ReadAndSplit(benchmark::State& state)
{
    const std::string& folder = Folder();
    std::size_t lines = 0;
    for (auto _ : state) {
        lines = 0;
        TByteBuffer bytes;
        for (int back = 0; back < kDays; ++back) {
            TFileStamp stamp;
            if (!ReadFileFrom(DayLogPath(folder, kToday - back), 0, bytes, stamp)) {
                state.SkipWithError("a day file is missing");
                return;
            }
            ForEachLine(bytes.View(), [&](std::string_view) { ++lines; });
        }
    }
    state.counters["lines"] = static_cast<double>(lines);
}

void HistoryLoad(benchmark::State& state)
{
    const std::string& folder = Folder();
    std::size_t lines = 0;
    for (auto _ : state) {
        TCompleted completed(folder, [] { return kNow; });
        completed.Load(kDays, false, false);
        lines = completed.Count();
        benchmark::DoNotOptimize(completed.Lines().data());
    }
    state.counters["lines"] = static_cast<double>(lines);
}

void Aggregate(benchmark::State& state)
{
    TCompleted completed(Folder(), [] { return kNow; });
    completed.Load(kDays, false, false);
    std::size_t tasks = 0;
    for (auto _ : state) {
        THistoryStats stats;
        stats.Add(completed.Lines());
        tasks = stats.Tasks();
        benchmark::DoNotOptimize(stats.Cells().data());
    }
    if (tasks < static_cast<std::size_t>(kLines)) {
        state.SkipWithError("not every task was counted");
    }
    state.counters["tasks"] = static_cast<double>(tasks);
}

// The lines of one chunk of the statistics' load (TStatsLoader::kChunkBytes of one day file): the
// lines it adds up while their bytes are in the processor's cache.
std::span<const std::string_view> ChunkOf(const TCompleted& completed)
{
    std::size_t lines = 0;
    for (std::size_t bytes = 0; lines < completed.Lines().size(); ++lines) {
        bytes += completed.Lines()[lines].size() + 2;
        if (bytes > TStatsLoader::kChunkBytes) {
            break;
        }
    }
    return std::span(completed.Lines()).first(lines);
}

// The aggregation of lines that are in the processor's cache (a chunk's lines, again and again),
// as the statistics' own load adds them up, once the figures know their projects, hosts and
// versions: the cost of the figures themselves, per line.
void AggregateInCache(benchmark::State& state)
{
    TCompleted completed(Folder(), [] { return kNow; });
    completed.Load(1, false, false);
    const std::span<const std::string_view> lines = ChunkOf(completed);
    THistoryStats stats;
    stats.Add(lines);
    for (auto _ : state) {
        stats.Add(lines);
        benchmark::DoNotOptimize(stats.Cells().data());
    }
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["per line"] = benchmark::Counter(
        static_cast<double>(lines.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The quick split of the same lines alone (the separators the figures need): the part of the
// aggregation that reads every byte of a line.
void SplitInCache(benchmark::State& state)
{
    TCompleted completed(Folder(), [] { return kNow; });
    completed.Load(1, false, false);
    const std::span<const std::string_view> lines = ChunkOf(completed);
    const std::uint64_t wanted = THistoryStats::NeededSeparators();
    for (auto _ : state) {
        for (const std::string_view line : lines) {
            TLogSeparators separators;
            benchmark::DoNotOptimize(FindLogSeparators(line, separators, wanted));
            benchmark::DoNotOptimize(separators);
        }
    }
    state.counters["split per line"] = benchmark::Counter(
        static_cast<double>(lines.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// With /1 on one thread, with /0 on as many as the window uses.
void StatsLoad(benchmark::State& state)
{
    const std::string& folder = Folder();
    const std::atomic<bool> stop{false};
    std::size_t tasks = 0;
    for (auto _ : state) {
        tasks = TStatsLoader::Load(folder, kToday - (kDays - 1), kToday, stop, nullptr, nullptr,
                                   static_cast<std::size_t>(state.range(0)))
                    ->stats.Tasks();
    }
    state.counters["tasks"] = static_cast<double>(tasks);
}

const THistoryStats& LoadedStats()
{
    static const std::unique_ptr<TStatsLoad> load = [] {
        const std::atomic<bool> stop{false};
        return TStatsLoader::Load(Folder(), kToday - (kDays - 1), kToday, stop);
    }();
    return load->stats;
}

void ChartRefresh(benchmark::State& state)
{
    const auto chart = static_cast<TStatsChart>(state.range(0));
    const bool paint = state.range(1) != 0;
    const THistoryStats& stats = LoadedStats();
    TStatsChartView view(chart);
    view.resize(1000, 600);
    view.show();
    TStatsStyle style;
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        const TStatsQuery query{kToday - (wide ? 89 : 29), kToday, {}, {}};
        view.SetTables(std::make_shared<const TStatsTables>(Tabulate(stats, query)), style);
        if (paint) {
            benchmark::DoNotOptimize(view.grab());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the chart replaced
    }
    state.counters["days"] = static_cast<double>(view.Tables()->days.size());
}

class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred && run.iterations > 0) {
                const double time = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                const std::string& args = run.run_name.args;
                m_time[run.run_name.function_name + (args.empty() ? "" : "/" + args)] = time;
                if (run.counters.count("per line") != 0) {
                    m_secondsPerLine = run.counters.at("per line").value;
                }
                if (run.run_name.function_name == "ChartRefresh") {
                    m_slowestRefresh = std::max(m_slowestRefresh, time);
                }
            }
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double load = m_time["HistoryLoad"];
        const double read = m_time["ReadAndSplit"];
        const auto ratio = [](const char* what, double part, double whole, const char* target) {
            if (part > 0 && whole > 0) {
                std::printf("%s: %.2f%s\n", what, part / whole, target);
            }
        };
        // As the window runs it, a line is added up while its bytes are in the cache.
        ratio("aggregation in the cache (per line x lines) / history load", m_secondsPerLine * kLines, load,
              " (target at most 0.5)");
        ratio("aggregation of the history's lines (out of the cache) / history load", m_time["Aggregate"], load, "");
        ratio("statistics load on one thread / read and split", m_time["StatsLoad/1"], read, "");
        ratio("statistics load on one thread / history load", m_time["StatsLoad/1"], load, "");
        ratio("statistics load on the window's threads / history load", m_time["StatsLoad/0"], load, "");
        if (m_slowestRefresh > 0) {
            std::printf("slowest chart refresh: %.1f ms (target under 100 ms)\n", m_slowestRefresh * 1000);
        }
    }

private:
    std::map<std::string, double> m_time;
    double m_slowestRefresh = 0;
    double m_secondsPerLine = 0;
};

} // namespace

BENCHMARK(ReadAndSplit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(HistoryLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Aggregate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(AggregateInCache)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(SplitInCache)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(StatsLoad)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ChartRefresh)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1}})
    ->ArgNames({"chart", "paint"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

int main(int argc, char** argv)
{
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
