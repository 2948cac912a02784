#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace hm {

// How one refresh of a computer ended.
enum class TRefreshOutcome
{
    ok,
    unreachable,  // no connection, or the connection broke off
    unauthorized, // the client refused the password
};

// What the program has done since it started, for the metrics: refreshes with their outcome and
// duration, and the finished tasks it logged. Counted by every thread; read as a snapshot. The
// counts outlive the computers (a reload of the computers keeps them).
class TProgramCounters
{
public:
    // Upper bounds of the refresh duration histogram, seconds.
    static constexpr std::array<double, 12> kDurationBuckets{0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                             0.5,   1,    2.5,   5,    10,  30};

    struct TSnapshot
    {
        std::map<std::pair<std::string, TRefreshOutcome>, std::uint64_t> refreshes; // computer, outcome
        std::map<std::string, double> lastContact; // computer: seconds since 1970 of the last good refresh
        std::array<std::uint64_t, kDurationBuckets.size()> durationBuckets{}; // not cumulative
        std::uint64_t durationCount = 0;
        double durationSum = 0;
        std::map<std::pair<std::string, std::string>, std::uint64_t> logged; // project, outcome
    };

    void RecordRefresh(std::string_view computer, TRefreshOutcome outcome, double seconds);
    // A finished task went to the logs; `outcome` is "success", "error" or "aborted".
    void RecordLogged(std::string_view project, std::string_view outcome);
    TSnapshot Snapshot() const;

private:
    mutable std::mutex m_mutex;
    TSnapshot m_counts;
};

// The process's counters.
TProgramCounters& ProgramCounters();

} // namespace hm
