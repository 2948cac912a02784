// A whole get_state reply read into a refresh state as a refresh does it (the collections emptied,
// then every client_state element walked: client fields, host, statistics, projects, applications,
// workunits, results, preferences), next to pugixml's DOM parse of the same bytes. The refresh reads
// the reply it keeps in place; pugixml copies it. Target: at most 1.5 times pugixml's time.
#include "core/state/rpc_state.h"
#include "core/state/state_reply_parser.h"
#include "pugixml_anchor.h"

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

} // namespace

BENCHMARK(StateParse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(hm::bench::PugixmlDom)->Name("PugixmlDom")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return hm::bench::RunWithRatio(argc, argv, "StateParse", "state parse", 1.5);
}
