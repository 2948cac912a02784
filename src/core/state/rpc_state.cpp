/*
 * Runs one client's background refresh. TRpcState owns the TRpcStateThread and the connection
 * settings, which both the owner's thread and the refresh thread read. For that reason the
 * strings, port and intervals sit under m_fieldMutex, while time-outs and flags are atomic. Start,
 * Pause and the two-part stop drive the thread; each pause or stop empties the container under its
 * own lock once the thread has been held or joined.
 */
#include "core/state/rpc_state.h"

#include "core/state/state_thread.h"

#include <utility>

namespace hm {

TRpcState::TRpcState(const TClientInit& settings, int connectTimeout, int readTimeout)
    : m_computerName(settings.Name), m_host(settings.Host), m_port(settings.Port), m_pass(settings.Password),
      m_connectTimeout(connectTimeout), m_readTimeout(readTimeout), m_intervals(settings.Intervals)
{
    // The start delay is stored now, before any thread exists.
    SetStartDelay(settings.StartDelay);
}

TRpcState::~TRpcState()
{
    Stop();
}

void TRpcState::Start()
{
    // Resetting the flag lets a stopped state start again.
    m_quitting.store(false);
    // A held thread is reused; a new one is made at the first start or after FinishStop dropped
    // the old one.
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
    // The lock is taken after Hold, so it waits only for the cut-short refresh, not for a network
    // time-out.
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
        // Joined before the reset, so the thread never outlives the state it fills.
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

// Asking all of them first lets their shutdowns overlap: with three states the wait is about the
// longest one, not the sum. Null entries are skipped.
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

void TRpcState::Reconfigure(const TClientInit& settings)
{
    bool reconnect = false;
    {
        std::lock_guard lock(m_fieldMutex);
        m_computerName = settings.Name;
        // A new password counts as a reconnect here, unlike for TClient's command connection.
        reconnect = settings.Host != m_host || settings.Port != m_port || settings.Password != m_pass;
        m_intervals = settings.Intervals;
    }
    if (m_thread) {
        m_thread->SetIntervals(settings.Intervals);
    }
    if (!reconnect) {
        return;
    }
    // Pausing first drops the data learnt from the old address; the next refresh then uses the new
    // host, port and password together.
    const bool wasRunning = running();
    if (wasRunning) {
        Pause();
    }
    {
        std::lock_guard lock(m_fieldMutex);
        m_host = settings.Host;
        m_port = settings.Port;
        m_pass = settings.Password;
    }
    if (wasRunning) {
        Start();
    }
}

TClientInit TRpcState::Settings() const
{
    std::lock_guard lock(m_fieldMutex);
    return TClientInit{.Name = m_computerName,
                       .Host = m_host,
                       .Password = m_pass,
                       .Port = m_port,
                       .Intervals = m_intervals,
                       .StartDelay = StartDelay()};
}

std::string TRpcState::host() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_host;
}

int TRpcState::port() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_port;
}

std::string TRpcState::pass() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_pass;
}

TIntervals TRpcState::Intervals() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_intervals;
}

void TRpcState::SetPeerAddress(std::string address)
{
    std::lock_guard lock(m_fieldMutex);
    m_peerAddress = std::move(address);
}

std::string TRpcState::PeerAddress() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_peerAddress;
}

std::string TRpcState::ComputerName() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_computerName;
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
    // Zero or negative values leave the current time-out as it is.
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
