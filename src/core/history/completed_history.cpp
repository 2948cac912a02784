/*
 * Runs TCompleted loads on a worker thread fed by a one-slot request. RequestLoad fills the slot
 * and raises the loading flag. Run takes the request, loads under the store mutex, and publishes
 * the changed flag and load count before it lowers the loading flag. The store is read only
 * through Access, which refuses while a load is pending or running and never blocks.
 */
#include "core/history/completed_history.h"

#include "core/foundation/process.h"
#include "core/history/result_csv.h"

#include <chrono>

namespace hm {

TCompletedHistory::TCompletedHistory(std::string logPath, TCompleted::TClock clock)
    : m_store(std::move(logPath), std::move(clock)), m_thread([this](std::stop_token stop) {
          NameThisThread("hm-history");
          Run(stop);
      })
{
    m_filter.SetTitles(ResultLogHeader());
}

TCompletedHistory::~TCompletedHistory()
{
    // Stopping makes the wait in Run return false; the jthread, destroyed first as the last
    // member, then joins, so a running load ends before the store goes.
    m_thread.request_stop();
    m_wake.notify_all();
}

void TCompletedHistory::RequestLoad(const std::string& logPath, int days, bool extraDay, bool force)
{
    {
        std::lock_guard lock(m_requestMutex);
        // A request made while another waits or runs is dropped, not queued; raising loading under
        // the lock makes Access refuse at once.
        if (m_pending || m_loading.load(std::memory_order_acquire)) {
            return;
        }
        m_request = {logPath, days, extraDay, force};
        m_pending = true;
        m_loading.store(true, std::memory_order_release);
    }
    m_wake.notify_one();
}

bool TCompletedHistory::WaitIdle(int milliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (Loading()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TCompletedHistory::TAccess TCompletedHistory::Access()
{
    TAccess access;
    if (Loading()) {
        return access;
    }
    // The lock moves into the TAccess, so the next load waits until that access is destroyed.
    std::unique_lock lock(m_storeMutex, std::try_to_lock);
    if (lock.owns_lock()) {
        access.m_lock = std::move(lock);
        access.m_store = &m_store;
    }
    return access;
}

void TCompletedHistory::Run(std::stop_token stop)
{
    while (true) {
        TRequest request;
        {
            std::unique_lock lock(m_requestMutex);
            if (!m_wake.wait(lock, stop, [this] { return m_pending; })) {
                return;
            }
            request = m_request;
            m_pending = false;
        }
        bool changed = false;
        {
            std::lock_guard lock(m_storeMutex);
            m_store.SetLogPath(request.logPath);
            changed = m_store.Load(request.days, request.extraDay, request.force);
        }
        // These are stored before loading drops, so whoever sees Loading() false also sees this
        // load's results.
        if (changed) {
            m_changed.store(true, std::memory_order_release);
        }
        m_loads.fetch_add(1, std::memory_order_acq_rel);
        m_loading.store(false, std::memory_order_release);
    }
}

} // namespace hm
