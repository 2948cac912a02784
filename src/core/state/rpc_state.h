#pragma once

#include "core/foundation/time_utils.h"
#include "core/settings/client_init.h"
#include "core/state/state_container.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace hm {

class TRpcStateThread;

// The state of one client as its background refresh fills it: a container with the connection
// settings and the refresh thread.
//
// Locking: the container's lock is the refresh lock. The thread holds it for a whole refresh, and
// every refresh first empties the record collections it fills. A reader (the tracker) takes the
// lock with TryLock and skips its turn when that fails; while it holds the lock no refresh starts,
// so it may read the container and move its records out. Pause, Stop and Clear take the lock too,
// after interrupting the thread's connection, so they never wait for a network time-out.
//
// Everything here is for one owning thread (the desktop's); the refresh thread is the only other
// party, and the flags it sets are atomic.
class TRpcState : public TStateContainer
{
public:
    // The name, host, port, password and intervals of `settings`, and its start delay. The two
    // time-outs are kept for the setters only: the refresh's connections always use 6 s.
    explicit TRpcState(const TClientInit& settings, int connectTimeout = 0, int readTimeout = 0);
    ~TRpcState() override;

    // Clears `quitting`; makes and runs the thread, or lets a held one go on.
    void Start();
    // Holds the thread before its next refresh (the current one is cut short), drops its connection
    // and empties the container.
    void Pause();
    // Ends the thread, waiting for it, and empties the container.
    void Stop();
    // Stop in two halves, so that many states stop together: every one is asked first, then each
    // is waited for. RequestStop never blocks.
    void RequestStop();
    void FinishStop();
    static void StopAll(std::span<TRpcState* const> states);
    // Empties the container under its lock (so never while holding that lock).
    void Clear();

    // Takes the name, host, port, password and intervals of `settings` (not the start delay). A
    // new host, port or password pauses a running thread, stores them and starts it again; new
    // intervals reach the thread's next wait.
    void Reconfigure(const TClientInit& settings);
    // The settings as the state holds them (the start delay as it stands).
    TClientInit Settings() const;
    std::string host() const;
    int port() const;
    std::string pass() const;
    TIntervals Intervals() const;
    // Named in the parse-error lines.
    std::string ComputerName() const;
    // The address ("address:port") the refresh last reached the client at; empty before.
    std::string PeerAddress() const;

    // The last refresh reached the client, and its password was accepted. False without a thread.
    bool online() const;
    bool authorized() const;
    // A thread exists and is neither held nor ending.
    bool running() const;
    // Somebody holds the lock at this moment (normally the refresh). Readers use TryLock instead.
    bool running_update() const { return Access(); }
    // New messages arrived: answers the flag and clears it.
    bool msgs_updated() noexcept { return m_msgsUpdated.exchange(false); }
    // Cuts the thread's wait short; the next refresh also asks for the disk usage again.
    void SetForce();
    // When the last refresh whose state reply differed from the one before ended (local time).
    TDateTime lastupdate() const noexcept { return m_lastUpdate.load(); }
    void SetLastUpdate(TDateTime value) noexcept { m_lastUpdate.store(value); }
    int connect_timeout() const noexcept { return m_connectTimeout.load(); }
    int read_timeout() const noexcept { return m_readTimeout.load(); }
    // A positive value is applied to the thread's live connection at once.
    void SetConnectTimeout(int milliseconds);
    void SetReadTimeout(int milliseconds);
    bool quitting() const noexcept { return m_quitting.load(); }

private:
    friend class TRpcStateThread;
    void MarkMessagesUpdated() noexcept { m_msgsUpdated.store(true); }
    void SetPeerAddress(std::string address);

    std::unique_ptr<TRpcStateThread> m_thread;
    mutable std::mutex m_fieldMutex; // guards the strings and the port
    std::string m_computerName;
    std::string m_host;
    int m_port;
    std::string m_pass;
    std::string m_peerAddress;
    std::atomic<int> m_connectTimeout;
    std::atomic<int> m_readTimeout;
    TIntervals m_intervals;
    std::atomic<TDateTime> m_lastUpdate{0};
    std::atomic<bool> m_msgsUpdated{false};
    std::atomic<bool> m_quitting{false};
};

} // namespace hm
