// The pull parser walking every token of a generated get_state reply, next to pugixml's DOM parse
// of the same bytes. Both take their own copy of the text, as they do in the program.
#include "alloc_counter.h"
#include "core/foundation/xml_parser.h"
#include "pugixml_anchor.h"

#include <benchmark/benchmark.h>

namespace {

void Tokenizer(benchmark::State& state)
{
    const std::string& text = hm::bench::GeneratedReply(static_cast<int>(state.range(0)));
    std::uint64_t allocations = 0;
    std::int64_t tokens = 0;
    for (auto _ : state) {
        hm::TXMLParser parser(text);
        const auto before = hm::bench::AllocationCount();
        hm::TXMLItem item;
        tokens = 0;
        while (!parser.NextItem(item)) {
            ++tokens;
        }
        allocations += hm::bench::AllocationCount() - before;
        benchmark::DoNotOptimize(tokens);
    }
    state.counters["tokens"] = static_cast<double>(tokens);
    state.counters["allocs_while_tokenizing"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

} // namespace

BENCHMARK(Tokenizer)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(hm::bench::PugixmlDom)->Name("PugixmlDom")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv)
{
    return hm::bench::RunWithRatio(argc, argv, "Tokenizer", "tokenizer", 1.0);
}
