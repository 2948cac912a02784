// Reading the projects, applications, workunits and results of a generated get_state reply into a
// client state's collections, next to pugixml's DOM parse of the same bytes (which builds no
// records at all). Both take their own copy of the text and free what they built inside the timed
// loop. Targets: at most 1.5 times pugixml's time, at most 6 heap allocations per result.
#include "alloc_counter.h"
#include "core/foundation/xml_parser.h"
#include "core/state/state_container.h"
#include "support/state_generator.h"
#include "support/state_records.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

namespace {

const std::string& Reply(int results)
{
    static std::string small = hm::test::GenerateStateReply({.projects = 4, .results = 1000});
    static std::string large = hm::test::GenerateStateReply({.projects = 4, .results = 10000});
    return results == 1000 ? small : large;
}

void Records(benchmark::State& state)
{
    const int results = static_cast<int>(state.range(0));
    const std::string& text = Reply(results);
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

void PugixmlDom(benchmark::State& state)
{
    const std::string& text = Reply(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        pugi::xml_document document;
        auto result = document.load_buffer(text.data(), text.size());
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Prints the ratio of the two CPU times per reply size after the usual table: the medians when
// the benchmarks ran repeatedly, else the single runs.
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
            const double records = Time(std::string("Records/") + size);
            const double dom = Time(std::string("PugixmlDom/") + size);
            if (records > 0 && dom > 0) {
                std::printf("records / pugixml DOM at %s results: %.2f (target at most 1.5)\n", size, records / dom);
            }
        }
    }

private:
    double Time(const std::string& name) const
    {
        const auto median = m_median.find(name);
        if (median != m_median.end()) {
            return median->second;
        }
        const auto single = m_fastest.find(name);
        return single != m_fastest.end() ? single->second : 0;
    }

    std::map<std::string, double> m_fastest;
    std::map<std::string, double> m_median;
};

} // namespace

BENCHMARK(Records)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(PugixmlDom)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
