// A whole get_state reply read into a refresh state as a refresh does it (the collections emptied,
// then every client_state element walked: client fields, host, statistics, projects, applications,
// workunits, results, preferences), next to pugixml's DOM parse of the same bytes. Both take their
// own copy of the text inside the timed loop. Target: at most 1.5 times pugixml's time.
#include "core/state/rpc_state.h"
#include "core/state/state_reply_parser.h"
#include "support/state_generator.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

namespace {

const std::string& Reply(int results)
{
    static std::map<int, std::string> replies;
    auto it = replies.find(results);
    if (it == replies.end()) {
        it = replies.emplace(results, hm::test::GenerateStateReply({.projects = 4, .results = results})).first;
    }
    return it->second;
}

void EmptyRecords(hm::TRpcState& state)
{
    state.results.Clear();
    state.workunits.Clear();
    state.file_transfers.Clear();
    state.apps.Clear();
    state.projects.Clear();
}

void StateParse(benchmark::State& bench)
{
    const int results = static_cast<int>(bench.range(0));
    const std::string& text = Reply(results);
    hm::TRpcState state(nullptr, "bench", "127.0.0.1", "", 31416, {});
    for (auto _ : bench) {
        EmptyRecords(state);
        hm::ParseStateReply(state, text, hm::TStateSource::Reply, "bench");
        benchmark::DoNotOptimize(state.results.Count());
    }
    if (state.results.Count() != static_cast<std::size_t>(results) || !state.host_info || !state.global_prefs) {
        bench.SkipWithError("the reply was not read whole");
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * text.size()));
}

void PugixmlDom(benchmark::State& bench)
{
    const std::string& text = Reply(static_cast<int>(bench.range(0)));
    for (auto _ : bench) {
        pugi::xml_document document;
        auto result = document.load_buffer(text.data(), text.size());
        benchmark::DoNotOptimize(result);
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * text.size()));
}

// After the table, the ratio of the two CPU times per reply size: the fastest of the repetitions,
// or their median when only aggregates are reported.
class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const std::string name = run.run_name.str();
            const double time = run.GetAdjustedCPUTime();
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                const auto it = m_fastest.find(name);
                m_fastest[name] = it == m_fastest.end() ? time : std::min(it->second, time);
            } else if (run.aggregate_name == "median") {
                m_median[name] = time;
            }
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const char* size : {"1000", "10000"}) {
            const double ours = Time(std::string("StateParse/") + size);
            const double dom = Time(std::string("PugixmlDom/") + size);
            if (ours > 0 && dom > 0) {
                std::printf("state parse / pugixml DOM at %s results: %.2f (target at most 1.5)\n", size, ours / dom);
            }
        }
    }

private:
    double Time(const std::string& name) const
    {
        if (const auto it = m_fastest.find(name); it != m_fastest.end()) {
            return it->second;
        }
        const auto it = m_median.find(name);
        return it != m_median.end() ? it->second : 0;
    }

    std::map<std::string, double> m_fastest;
    std::map<std::string, double> m_median;
};

} // namespace

BENCHMARK(StateParse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(PugixmlDom)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
