#pragma once

// The anchor of the parsing benchmarks: pugixml's DOM parse of the same generated get_state
// reply, and a reporter that prints our time as a ratio to it after the usual table.
#include "support/state_generator.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

namespace hm::bench {

// A generated reply of 4 projects and that many results, made once per size.
inline const std::string& GeneratedReply(int results)
{
    static std::map<int, std::string> replies;
    auto it = replies.find(results);
    if (it == replies.end()) {
        it = replies.emplace(results, test::GenerateStateReply({.projects = 4, .results = results})).first;
    }
    return it->second;
}

// pugixml's DOM parse of the reply of state.range(0) results; it copies the text, as we do.
inline void PugixmlDom(benchmark::State& state)
{
    const std::string& text = GeneratedReply(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        pugi::xml_document document;
        auto result = document.load_buffer(text.data(), text.size());
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Prints "<label> / pugixml DOM at N results: ratio" for each size after the table, from the
// medians when the benchmarks ran repeatedly, else from the fastest run.
class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    TRatioReporter(std::string ours, std::string label, double target)
        : m_ours(std::move(ours)), m_label(std::move(label)), m_target(target)
    {
    }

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
            const double ours = Time(m_ours + "/" + size);
            const double dom = Time(std::string("PugixmlDom/") + size);
            if (ours > 0 && dom > 0) {
                std::printf("%s / pugixml DOM at %s results: %.2f (target at most %.2f)\n", m_label.c_str(), size,
                            ours / dom, m_target);
            }
        }
    }

private:
    double Time(const std::string& name) const
    {
        if (const auto median = m_median.find(name); median != m_median.end()) {
            return median->second;
        }
        const auto single = m_fastest.find(name);
        return single != m_fastest.end() ? single->second : 0;
    }

    std::string m_ours;
    std::string m_label;
    double m_target;
    std::map<std::string, double> m_fastest;
    std::map<std::string, double> m_median;
};

// The main of a benchmark that reports its ratio to the anchor.
inline int RunWithRatio(int argc, char** argv, const char* ours, const char* label, double target)
{
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter(ours, label, target);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace hm::bench
