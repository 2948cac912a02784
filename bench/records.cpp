// Reading the projects, applications, workunits and results of a generated get_state reply into a
// client state's collections, next to pugixml's DOM parse of the same bytes (which builds no
// records at all). Both take their own copy of the text and free what they built inside the timed
// loop. Targets: at most 1.5 times pugixml's time, at most 6 heap allocations per result.
#include "alloc_counter.h"
#include "core/foundation/xml_parser.h"
#include "core/state/state_container.h"
#include "pugixml_anchor.h"
#include "support/state_generator.h"
#include "support/state_records.h"

#include <benchmark/benchmark.h>

namespace {

void Records(benchmark::State& state)
{
    const int results = static_cast<int>(state.range(0));
    const std::string& text = hm::bench::GeneratedReply(results);
    std::uint64_t allocations = 0;
    std::size_t read = 0;
    for (auto _ : state) {
        const auto before = hm::bench::AllocationCount();
        hm::TStateContainer container;
        hm::TXMLParser parser(text);
        hm::test::ReadStateRecords(parser, container);
        allocations += hm::bench::AllocationCount() - before;
        read = container.results.Count();
        benchmark::DoNotOptimize(container.results[read - 1].name.data());
    }
    if (read != static_cast<std::size_t>(results)) {
        state.SkipWithError("not every result was read");
    }
    state.counters["allocs_per_result"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations()) / results;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

} // namespace

BENCHMARK(Records)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(hm::bench::PugixmlDom)->Name("PugixmlDom")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return hm::bench::RunWithRatio(argc, argv, "Records", "records", 1.5);
}
