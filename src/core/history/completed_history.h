#pragma once

#include "core/history/completed.h"
#include "core/history/completed_filter.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace hm {

// The completed-results history of the program, loaded on a thread of its own so that the
// desktop never waits for a week of day files: the desktop asks for a load, goes on, and takes
// the lines once the load has ended. The lines are read under Access, which is refused while a
// load runs. The view's filter lives beside the store and belongs to the desktop's thread.
class TCompletedHistory
{
public:
    // Access to the store while no load runs; empty (false) while one does.
    class TAccess
    {
    public:
        explicit operator bool() const noexcept { return m_store != nullptr; }
        const TCompleted& operator*() const noexcept { return *m_store; }
        const TCompleted* operator->() const noexcept { return m_store; }

    private:
        friend class TCompletedHistory;
        std::unique_lock<std::mutex> m_lock;
        const TCompleted* m_store = nullptr;
    };

    explicit TCompletedHistory(std::string logPath, TCompleted::TClock clock = {});
    // Waits for a load that runs.
    ~TCompletedHistory();
    TCompletedHistory(const TCompletedHistory&) = delete;
    TCompletedHistory& operator=(const TCompletedHistory&) = delete;

    // Asks for a load of the folder (TCompleted::Load) unless one runs or waits; never blocks.
    void RequestLoad(const std::string& logPath, int days, bool extraDay, bool force);
    // A load was asked for and has not ended yet.
    bool Loading() const noexcept { return m_loading.load(std::memory_order_acquire); }
    // True once after each load that changed the lines.
    bool TakeChanged() noexcept { return m_changed.exchange(false, std::memory_order_acq_rel); }
    // Loads ended so far.
    std::uint64_t Loads() const noexcept { return m_loads.load(std::memory_order_acquire); }
    // Waits (bounded) until no load runs; true when none does. For tests and benchmarks.
    bool WaitIdle(int milliseconds);

    [[nodiscard]] TAccess Access();

    // The view's filter, with the log header as its titles.
    TCompletedFilter& Filter() { return m_filter; }
    const TCompletedFilter& Filter() const { return m_filter; }
    // The filter changed: the view must be drawn again.
    bool FilterSet = false;

private:
    struct TRequest
    {
        std::string logPath;
        int days = 0;
        bool extraDay = false;
        bool force = false;
    };

    void Run(std::stop_token stop);

    std::mutex m_storeMutex; // held by a load, and by every access
    TCompleted m_store;
    std::mutex m_requestMutex;
    std::condition_variable_any m_wake;
    bool m_pending = false;
    TRequest m_request;
    std::atomic<bool> m_loading{false};
    std::atomic<bool> m_changed{false};
    std::atomic<std::uint64_t> m_loads{0};
    TCompletedFilter m_filter;
    std::jthread m_thread; // last: started when everything else exists
};

} // namespace hm
