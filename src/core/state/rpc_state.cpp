#include "core/state/rpc_state.h"

#include "core/state/state_thread.h"

#include <utility>

namespace hm {

TRpcState::TRpcState(TComputer* computer, std::string computerName, std::string host, std::string pass, int port,
                     TIntervals intervals, int connectTimeout, int readTimeout)
    : TStateContainer(computer), m_computerName(std::move(computerName)), m_host(std::move(host)), m_port(port),
      m_pass(std::move(pass)), m_connectTimeout(connectTimeout), m_readTimeout(readTimeout), m_intervals(intervals)
{}

TRpcState::~TRpcState()
{
    Stop();
}

void TRpcState::Start()
{
    m_quitting.store(false);
    if (!m_thread) {
        m_thread = std::make_unique<TRpcStateThread>(*this, Intervals());
    }
    m_thread->Start();
}

void TRpcState::Pause()
{
    if (m_thread) {
        m_thread->Hold();
    }
    TStateLock lock = Lock();
    TStateContainer::Clear();
}

void TRpcState::RequestStop()
{
    m_quitting.store(true);
    if (m_thread) {
        m_thread->RequestStop();
    }
}

void TRpcState::FinishStop()
{
    if (m_thread) {
        m_thread->Join();
        m_thread.reset();
    }
    TStateLock lock = Lock();
    TStateContainer::Clear();
}

void TRpcState::Clear()
{
    TStateLock lock = Lock();
    TStateContainer::Clear();
}

void TRpcState::Stop()
{
    RequestStop();
    FinishStop();
}

void TRpcState::StopAll(std::span<TRpcState* const> states)
{
    for (TRpcState* state : states) {
        if (state != nullptr) {
            state->RequestStop();
        }
    }
    for (TRpcState* state : states) {
        if (state != nullptr) {
            state->FinishStop();
        }
    }
}

template <typename Store> void TRpcState::Reconfigure(Store&& store)
{
    const bool wasRunning = running();
    if (wasRunning) {
        Pause();
    }
    {
        std::lock_guard lock(m_fieldMutex);
        store();
    }
    if (wasRunning) {
        Start();
    }
}

std::string TRpcState::host() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_host;
}

void TRpcState::SetHost(std::string host)
{
    Reconfigure([&] { m_host = std::move(host); });
}

int TRpcState::port() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_port;
}

void TRpcState::SetPort(int port)
{
    Reconfigure([&] { m_port = port; });
}

std::string TRpcState::pass() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_pass;
}

void TRpcState::SetPass(std::string pass)
{
    Reconfigure([&] { m_pass = std::move(pass); });
}

TIntervals TRpcState::Intervals() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_intervals;
}

void TRpcState::SetIntervals(TIntervals intervals)
{
    {
        std::lock_guard lock(m_fieldMutex);
        m_intervals = intervals;
    }
    if (m_thread) {
        m_thread->SetIntervals(intervals);
    }
}

std::string TRpcState::ComputerName() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_computerName;
}

void TRpcState::SetComputerName(std::string name)
{
    std::lock_guard lock(m_fieldMutex);
    m_computerName = std::move(name);
}

bool TRpcState::online() const
{
    return m_thread && m_thread->Online();
}

bool TRpcState::authorized() const
{
    return m_thread && m_thread->Authorized();
}

bool TRpcState::running() const
{
    return m_thread && !m_thread->Held() && !m_thread->Terminated();
}

void TRpcState::SetForce()
{
    if (m_thread) {
        m_thread->Force();
    }
}

void TRpcState::SetConnectTimeout(int milliseconds)
{
    if (milliseconds <= 0) {
        return;
    }
    m_connectTimeout.store(milliseconds);
    if (m_thread) {
        m_thread->SetConnectTimeout(milliseconds);
    }
}

void TRpcState::SetReadTimeout(int milliseconds)
{
    if (milliseconds <= 0) {
        return;
    }
    m_readTimeout.store(milliseconds);
    if (m_thread) {
        m_thread->SetReadTimeout(milliseconds);
    }
}

} // namespace hm
