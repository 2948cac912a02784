// A whole get_state reply read into a refresh state as a refresh does it (the collections emptied,
// then every client_state element walked: client fields, host, statistics, projects, applications,
// workunits, results, preferences), next to pugixml's DOM parse of the same bytes. The refresh reads
// the reply it keeps in place; pugixml copies it. Target: at most 1.5 times pugixml's time.
//
// RefreshRead: what a refresh thread does with each state reply of 170 tasks, one after the other
// into the records of the one before (the read, which hashes the reply on the way): argument 1 has every
// task's progress change from one reply to the next (the farm of bench/idle_cost), 0 the same reply
// again (a client whose tasks all wait).
#include "core/state/rpc_state.h"
#include "core/state/state_reply_parser.h"
#include "pugixml_anchor.h"
#include "support/state_generator.h"

#include <benchmark/benchmark.h>

namespace {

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
    const std::string& text = hm::bench::GeneratedReply(results);
    hm::TRpcState state(hm::TClientInit{.Name = "bench", .Host = "127.0.0.1"});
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

void RefreshRead(benchmark::State& bench)
{
    constexpr int kTasks = 170;
    const bool changing = bench.range(0) != 0;
    const std::string first = hm::test::GenerateStateReply({.projects = 4, .results = kTasks, .tick = 1});
    const std::string second =
        changing ? hm::test::GenerateStateReply({.projects = 4, .results = kTasks, .tick = 2}) : first;
    hm::TRpcState state(hm::TClientInit{.Name = "bench", .Host = "127.0.0.1"});
    std::uint64_t hashes = 0;
    bool odd = false;
    for (auto _ : bench) {
        const std::string& text = odd ? second : first;
        odd = !odd;
        state.RecycleRecords();
        std::uint64_t hash = 0;
        hm::ParseStateReply(state, text, hm::TStateSource::Reply, "bench", &hash);
        hashes += hash;
        benchmark::DoNotOptimize(state.results.Count());
    }
    benchmark::DoNotOptimize(hashes);
    if (state.results.Count() != kTasks) {
        bench.SkipWithError("the reply was not read whole");
    }
    bench.counters["us_per_task"] = benchmark::Counter(static_cast<double>(bench.iterations()) * kTasks * 1e-6,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * first.size()));
}

} // namespace

BENCHMARK(RefreshRead)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(StateParse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(hm::bench::PugixmlDom)->Name("PugixmlDom")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return hm::bench::RunWithRatio(argc, argv, "StateParse", "state parse", 1.5);
}
