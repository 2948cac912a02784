// The already-logged test for a finished task against the index of the last 7 days, which holds
// 100,000 logged tasks, next to a bare lookup of the task's name in a hash set of the 100,000
// names. Also what keeping the index up to date costs when no file changed (once per tracker
// update), and building it from the files. Target: under 1 us per test.
#include "core/history/result_logger.h"
#include "result_log_maker.h"

#include <cstdio>
#include <map>
#include <memory>
#include <unordered_set>

#include <benchmark/benchmark.h>

namespace {

constexpr int kDays = 7;
constexpr int kTasks = 100000;
// Probe count; the timed loops cycle through the probes by index modulo 4,096.
constexpr int kProbes = 4096;

const hm::bench::TLogFolder& Folder()
{
    // Seven day files holding 100,000 lines, written once and shared by the logger and BuildIndex.
    static const hm::bench::TLogFolder folder(kDays, kTasks);
    return folder;
}

// Finished tasks to test: logged ones (hits) or tasks the logs do not hold (misses).
struct TProbes
{
    explicit TProbes(bool logged)
    {
        hm::bench::TLineMaker maker;
        for (int i = 0; i < kProbes; ++i) {
            // Hits take task (i * 7919) % 100000, e.g. i = 13 gives 102947 % 100000 = 2947; 7919
            // shares no factor with 100,000, so the 4,096 hits are distinct tasks. Misses take
            // numbers 100,000 to 104,095, past the range of logged task numbers.
            const int task = logged ? (i * 7919) % kTasks : kTasks + i;
            auto result = std::make_unique<hm::TResult>();
            result->name = hm::bench::TLineMaker::TaskName(task);
            auto project = std::make_unique<hm::TProject>();
            // Every probe uses the same project URL and the host id made for its own task, as the
            // logged line for that task was made.
            project->master_url = maker.Project().master_url;
            project->hostid = hm::bench::TLineMaker::HostId(task);
            results.push_back(std::move(result));
            projects.push_back(std::move(project));
        }
    }
    // Held by pointer so each result and project keeps its address while the vectors grow.
    std::vector<std::unique_ptr<hm::TResult>> results;
    std::vector<std::unique_ptr<hm::TProject>> projects;
};

hm::TResultLogger& Logger()
{
    static hm::TResultLogger logger(Folder().Path(), ",");
    // The first call builds the index from the files, a cost that falls before the timed loop of
    // the benchmark that makes it; the static flag makes Refresh run only once.
    static const bool built = !logger.Refresh(hm::bench::LastSecond()).size();
    benchmark::DoNotOptimize(built);
    return logger;
}

void AlreadyLogged(benchmark::State& state)
{
    // Argument 1 tests logged tasks, 0 tasks not logged.
    const TProbes probes(state.range(0) != 0);
    hm::TResultLogger& logger = Logger();
    std::size_t i = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        const std::size_t probe = i++ % kProbes;
        found += logger.IsLogged(*probes.results[probe], probes.projects[probe].get()) ? 1 : 0;
    }
    // i equals the number of iterations: every probe must be found for hits, none for misses.
    if (found != (state.range(0) != 0 ? i : 0)) {
        state.SkipWithError("the index answered wrongly");
    }
}

void NameInHashSet(benchmark::State& state)
{
    const TProbes probes(state.range(0) != 0);
    std::unordered_set<std::string> names;
    for (int task = 0; task < kTasks; ++task) {
        names.insert(hm::bench::TLineMaker::TaskName(task));
    }
    std::size_t i = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        // The same probes against a plain set of the 100,000 names, with no host or project
        // compared.
        found += names.count(probes.results[i++ % kProbes]->name);
    }
    benchmark::DoNotOptimize(found);
}

void RefreshUnchanged(benchmark::State& state)
{
    hm::TResultLogger& logger = Logger();
    for (auto _ : state) {
        // The index is already built and no file changes, so this times a Refresh that finds
        // nothing new.
        benchmark::DoNotOptimize(logger.Refresh(hm::bench::LastSecond()));
    }
}

void BuildIndex(benchmark::State& state)
{
    const std::string& folder = Folder().Path();
    for (auto _ : state) {
        // A new logger each iteration, so every Refresh builds the index from all seven files.
        hm::TResultLogger logger(folder, ",");
        benchmark::DoNotOptimize(logger.Refresh(hm::bench::LastSecond()));
    }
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
                // Keyed with the argument, e.g. AlreadyLogged/1, so hits and misses keep separate
                // times; the smallest time is kept unless a median arrives.
                const std::string name = run.run_name.function_name + "/" + run.run_name.args;
                const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                const auto it = m_time.find(name);
                if (run.aggregate_name == "median" || it == m_time.end() || seconds < it->second) {
                    m_time[name] = seconds;
                }
            }
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const char* kind : {"1", "0"}) {
            // "1" reads the hit runs and "0" the misses; times in seconds are printed as
            // nanoseconds, 4.2e-7 s as 420 ns.
            const double test = m_time[std::string("AlreadyLogged/") + kind];
            const double bare = m_time[std::string("NameInHashSet/") + kind];
            if (test > 0) {
                std::printf("already-logged test, %s, against %d logged tasks: %.0f ns (target under 1000 ns); "
                            "bare name lookup %.0f ns\n",
                            kind[0] == '1' ? "logged task" : "task not logged", kTasks, test * 1e9, bare * 1e9);
            }
        }
    }

private:
    std::map<std::string, double> m_time;
};

} // namespace

BENCHMARK(AlreadyLogged)->Arg(1)->Arg(0)->Unit(benchmark::kNanosecond);
BENCHMARK(NameInHashSet)->Arg(1)->Arg(0)->Unit(benchmark::kNanosecond);
BENCHMARK(RefreshUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BuildIndex)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
