#include "core/state/state_container.h"

#include <utility>

namespace hm {

TStateLock::TStateLock(TStateLock&& other) noexcept : m_state(std::exchange(other.m_state, nullptr)) {}

TStateLock& TStateLock::operator=(TStateLock&& other) noexcept
{
    if (this != &other) {
        unlock();
        m_state = std::exchange(other.m_state, nullptr);
    }
    return *this;
}

TStateLock::~TStateLock()
{
    unlock();
}

void TStateLock::unlock() noexcept
{
    if (m_state != nullptr) {
        std::exchange(m_state, nullptr)->Unlock();
    }
}

TStateContainer::TStateContainer(TComputer* computer)
    : projects(this), apps(this), file_transfers(this), workunits(this), results(this), m_computer(computer)
{}

TStateContainer::~TStateContainer() = default;

TStateLock TStateContainer::Lock()
{
    m_mutex.lock();
    m_held.store(true, std::memory_order_release);
    return TStateLock(this);
}

TStateLock TStateContainer::TryLock()
{
    if (!m_mutex.try_lock()) {
        return {};
    }
    m_held.store(true, std::memory_order_release);
    return TStateLock(this);
}

TStateLock TStateContainer::TryLockFor(std::chrono::milliseconds timeout)
{
    if (!m_mutex.try_lock_for(timeout)) {
        return {};
    }
    m_held.store(true, std::memory_order_release);
    return TStateLock(this);
}

void TStateContainer::Unlock() noexcept
{
    m_held.store(false, std::memory_order_release);
    m_mutex.unlock();
}

void TStateContainer::Clear()
{
    results.Clear();
    workunits.Clear();
    file_transfers.Clear();
    apps.Clear();
    projects.Clear();
    global_prefs.reset();
    client_info.reset();
    host_info.reset();
    time_stats.reset();
    net_stats.reset();
    proxy_info.reset();
    acct_mgr_info.reset();
    StateReply.clear();
    TransfersReply.clear();
    messages.Clear();
}

void TStateContainer::ClearUpdated()
{
    results.ClearUpdated();
    workunits.ClearUpdated();
    file_transfers.ClearUpdated();
    apps.ClearUpdated();
    projects.ClearUpdated();
}

void TStateContainer::PurgeStale()
{
    projects.PurgeStale();
    apps.PurgeStale();
    file_transfers.PurgeStale();
    workunits.PurgeStale();
    results.PurgeStale();
}

} // namespace hm
