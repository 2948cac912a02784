#pragma once

#include "core/history/history_stats.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hm {

// What a load of the statistics gathered.
struct TStatsLoad
{
    THistoryStats stats;
    // The log days asked for (0 and 0: every day file of the folder).
    TStatsDay firstDay = 0;
    TStatsDay lastDay = 0;
    bool cancelled = false;
    std::size_t files = 0;             // day files read
    std::vector<std::string> failures; // day files that could not be read, with the reason
};

// Reads the day files of the result log into figures on a thread of its own (which shares the
// files with a few helpers), a chunk of a file at a time, so that 90 days of a hundred computers
// never stop the desktop nor sit in memory. The desktop starts a load, polls its progress and
// takes the result once it has ended.
class TStatsLoader
{
public:
    TStatsLoader() = default;
    // Cancels a load that runs and waits for it.
    ~TStatsLoader();
    TStatsLoader(const TStatsLoader&) = delete;
    TStatsLoader& operator=(const TStatsLoader&) = delete;

    // Reads the files of the log days `firstDay` to `lastDay` of `folder`, or every day file of it
    // when both are 0. A load that runs is cancelled first.
    void Start(const std::string& folder, TStatsDay firstDay, TStatsDay lastDay);
    // Asks the load to stop at its next line; what it gathered is dropped.
    void Cancel();
    bool Running() const noexcept { return m_running.load(std::memory_order_acquire); }
    // The bytes read of the load's files, 0 to 1.
    double Progress() const noexcept;
    // The result of the load that ended, once; none while one runs or after it was taken.
    std::unique_ptr<TStatsLoad> Take();
    // Waits (bounded) until no load runs; true when none does. For tests and benchmarks.
    bool WaitIdle(int milliseconds);

    // A file is read this many bytes at a time; its lines are added up while they are in the
    // processor's cache.
    static constexpr std::size_t kChunkBytes = std::size_t(1) << 18;

    // The load itself, on the calling thread and its helpers (at most `mostThreads` threads in all,
    // 0 for as many as help); stops early (cancelled) when `stop` is set.
    static std::unique_ptr<TStatsLoad> Load(const std::string& folder, TStatsDay firstDay, TStatsDay lastDay,
                                            const std::atomic<bool>& stop, std::atomic<std::int64_t>* done = nullptr,
                                            std::atomic<std::int64_t>* total = nullptr, std::size_t mostThreads = 0);

private:
    void Join();

    std::jthread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::atomic<std::int64_t> m_done{0};
    std::atomic<std::int64_t> m_total{0};
    std::mutex m_resultMutex;
    std::unique_ptr<TStatsLoad> m_result;
};

} // namespace hm
