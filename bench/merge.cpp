// One tracker update of a 2,000-task client: ClearUpdated, the merge of a freshly read refresh into
// the long-lived state, DeriveResultStates and PurgeStale. Reading the refresh is not timed.
// Next to it, the anchor: the same tasks' fields copied into a hash map by their identity, the least
// a merge by identity can cost. Target: at most 2 us per record (projects, applications, workunits
// and results together).
#include "alloc_counter.h"
#include "core/foundation/xml_parser.h"
#include "core/state/state_container.h"
#include "support/state_generator.h"
#include "support/state_records.h"

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

#include <benchmark/benchmark.h>

namespace {

constexpr int kResults = 2000;

// Two refreshes whose moving values differ, read in turn.
const std::string& Reply(int tick)
{
    static const std::string even = hm::test::GenerateStateReply({.projects = 4, .results = kResults, .tick = 0});
    static const std::string odd = hm::test::GenerateStateReply({.projects = 4, .results = kResults, .tick = 1});
    return tick % 2 == 0 ? even : odd;
}

void Read(hm::TStateContainer& refresh, int tick)
{
    hm::TXMLParser parser(Reply(tick));
    hm::test::ReadStateRecords(parser, refresh);
}

std::size_t RecordCount(const hm::TStateContainer& state)
{
    return state.projects.Count() + state.apps.Count() + state.file_transfers.Count() + state.workunits.Count() +
           state.results.Count();
}

void Update(hm::TStateContainer& tracker, hm::TStateContainer& refresh)
{
    tracker.ClearUpdated();
    tracker.Assign(refresh);
    tracker.DeriveResultStates();
    tracker.PurgeStale();
}

void SetCounters(benchmark::State& state, std::size_t records, std::uint64_t allocations)
{
    using benchmark::Counter;
    state.counters["per_record"] =
        Counter(static_cast<double>(records), Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["per_result"] = Counter(kResults, Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["allocs_per_record"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations()) / static_cast<double>(records);
}

// The steady case: every record of the refresh is already known to the tracker.
void MergeKnown(benchmark::State& state)
{
    hm::TStateContainer tracker;
    hm::TStateContainer refresh;
    Read(refresh, 0);
    Update(tracker, refresh);
    const std::size_t records = RecordCount(tracker);
    std::uint64_t allocations = 0;
    int tick = 1;
    for (auto _ : state) {
        state.PauseTiming();
        Read(refresh, tick++);
        state.ResumeTiming();
        const auto before = hm::bench::AllocationCount();
        Update(tracker, refresh);
        allocations += hm::bench::AllocationCount() - before;
    }
    if (RecordCount(tracker) != records || tracker.results[0].rstate == hm::rsNone) {
        state.SkipWithError("the tracker lost records or states");
    }
    SetCounters(state, records, allocations);
}

// The first update of a computer: every record is new and moves over.
void MergeNew(benchmark::State& state)
{
    hm::TStateContainer refresh;
    std::unique_ptr<hm::TStateContainer> tracker;
    std::size_t records = 0;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tracker = std::make_unique<hm::TStateContainer>();
        Read(refresh, 0);
        records = RecordCount(refresh);
        state.ResumeTiming();
        const auto before = hm::bench::AllocationCount();
        Update(*tracker, refresh);
        allocations += hm::bench::AllocationCount() - before;
        state.PauseTiming();
        tracker.reset();
        state.ResumeTiming();
    }
    SetCounters(state, records, allocations);
}

// The anchor: each result's client fields assigned to the entry of its identity in a hash map that
// already holds them all.
void AnchorHashedCopy(benchmark::State& state)
{
    hm::TStateContainer refresh;
    std::unordered_map<std::string, hm::TResultFields> tracked;
    std::string key;
    const auto identity = [&key](const hm::TResult& result) -> const std::string& {
        key.assign(result.name).append("\n").append(result.wu_name).append("\n").append(result.project_url.view());
        return key;
    };
    Read(refresh, 0);
    for (const hm::TResult& result : refresh.results) {
        tracked.emplace(identity(result), result);
    }
    std::uint64_t allocations = 0;
    int tick = 1;
    for (auto _ : state) {
        state.PauseTiming();
        refresh.Clear();
        Read(refresh, tick++);
        state.ResumeTiming();
        const auto before = hm::bench::AllocationCount();
        for (const hm::TResult& result : refresh.results) {
            static_cast<hm::TResultFields&>(tracked.find(identity(result))->second) = result;
        }
        allocations += hm::bench::AllocationCount() - before;
    }
    SetCounters(state, kResults, allocations);
}

} // namespace

BENCHMARK(MergeKnown)->Unit(benchmark::kMillisecond);
BENCHMARK(MergeNew)->Unit(benchmark::kMillisecond);
BENCHMARK(AnchorHashedCopy)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
