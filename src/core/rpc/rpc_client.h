#pragma once

#include "core/rpc/tcp_connection.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace hm {

// BOINC failure numbers that the connection and its callers hand out.
enum TBoincError : std::int32_t
{
    beNoConnection = -112, // the connection could not be opened
    beAlreadyAttached = -130,
    beUnknownOperation = -150,
    beAuthentication = -155, // authentication refused or missing
    beNotFound = -161,       // also the default
    beMissingUrl = -189,
    beInProgress = -204, // the client still works on an asynchronous request
};

// One GUI RPC connection to one BOINC client: XML requests and replies over TCP, each message
// ended by the byte 0x03, the password challenge, the fallback between the two well-known ports
// and the connection trace. No operation throws: a failure sets Timeout() and yields the
// operation's failure value (false or an empty reply).
//
// Locking: one recursive timed mutex per connection. Every operation holds it for its own
// span; a caller that needs several operations to go together (one request of the catalogue, a
// poll loop) holds Lock() around them, and a thread that must not block for long (the desktop's)
// uses TryLockFor. Interrupt(), the flags, the time-outs, StayOpen and the readers of Host, Port
// and Pass never wait for that mutex, so another thread can always read the state and break a
// request off.
class TRpcClient
{
public:
    static constexpr int kDefaultPort = 31416;
    static constexpr int kAlternativePort = 1043;
    using TLock = std::unique_lock<std::recursive_timed_mutex>;

    // With a host and StayOpen set, opens at once.
    TRpcClient(std::string host, int port, std::string pass, bool stayOpen, int connectTimeout, int readTimeout);
    ~TRpcClient();
    TRpcClient(const TRpcClient&) = delete;
    TRpcClient& operator=(const TRpcClient&) = delete;

    // Connects unless connected, falling back once from 31416 to 1043 or back.
    bool Open();
    // Sets Timeout to the opposite of the answer.
    bool IsConnected();
    // "address:port" ("[address]:port" for IPv6) of the client while connected; for the thread
    // that uses the connection.
    const std::string& PeerText() const noexcept { return m_tcp.PeerText(); }
    // False when there is no TCP client (no host).
    bool Close();
    // Frames and writes one request. False (and Timeout) when nothing could be sent.
    bool Send(std::string_view body);
    // The next reply without its 0x03; empty (and Timeout) when none could be read or it does
    // not begin with the reply wrapper.
    std::string Receive();
    bool Authenticate(std::string_view password);
    // One request; a refusal is answered by one authentication with Pass and one resend.
    std::string Call(std::string_view body);
    // The same into `reply`, whose storage (a former reply handed back) takes the next long
    // reply without being allocated and cleared again: for requests made over and over.
    void Receive(std::string& reply);
    void Call(std::string_view body, std::string& reply);
    // Call, then the first <success> or <error> element of the reply decides.
    bool CallForSuccess(std::string_view body);

    int ConnectionNumber() const noexcept { return m_number; }
    bool Timeout() const noexcept { return m_timeout.load(); }
    bool Authorized() const noexcept { return m_authorized.load(); }
    bool StayOpen() const noexcept { return m_stayOpen.load(); }
    void SetStayOpen(bool stayOpen) noexcept { m_stayOpen.store(stayOpen); }
    int ConnectTimeout() const noexcept { return m_tcp.ConnectTimeout(); }
    int ReadTimeout() const noexcept { return m_tcp.ReadTimeout(); }
    // Values of 0 and below are ignored; a live connection uses the new value at once.
    void SetConnectTimeout(int milliseconds) noexcept;
    void SetReadTimeout(int milliseconds) noexcept;

    std::string Host() const;
    int Port() const noexcept { return m_port.load(); }
    std::string Pass() const;
    void SetPass(std::string pass);
    // Close, take the new value, open again.
    void SetHost(std::string host);
    void SetPort(int port);

    TLock Lock() { return TLock(m_mutex); }
    // owns_lock() tells whether the mutex was had within the time.
    TLock TryLockFor(std::chrono::milliseconds wait) { return TLock(m_mutex, wait); }

    // Breaks a blocked connect, write or read off at once and makes later ones fail until
    // ClearInterrupt(). Safe from any thread.
    void Interrupt() noexcept { m_tcp.Interrupt(); }
    void ClearInterrupt() noexcept { m_tcp.ClearInterrupt(); }

    // Writes "host #number: text" to the program log (the caller checks the debug switches).
    void WriteTrace(std::string_view text, int level = 0) const noexcept;

    // For tests: bytes read past the last reply, and the receive buffer's size.
    std::size_t BufferedBytes() const noexcept { return m_tcp.BufferedBytes(); }
    std::size_t BufferCapacity() const noexcept { return m_tcp.BufferCapacity(); }
    void SetMaxReply(std::size_t bytes) noexcept { m_tcp.SetMaxReply(bytes); }

private:
    bool TryOpen();
    void Rebuild();
    void Trace(std::string_view text) const noexcept;

    const int m_number;
    mutable std::mutex m_fieldMutex; // guards m_host and m_pass, never held while waiting
    std::string m_host;
    std::string m_pass;
    std::atomic<int> m_port;
    std::atomic<bool> m_timeout{false};
    std::atomic<bool> m_authorized{true};
    std::atomic<bool> m_stayOpen;
    bool m_haveTcp = false;
    TTcpConnection m_tcp;
    std::recursive_timed_mutex m_mutex;
};

// The BOINC failure number a reply's text stands for.
std::int32_t ErrorCodeOf(std::string_view reply) noexcept;

// Whether a client accepts connections on the host and port (6 s time-outs, port fallback).
bool IsClientReachable(const std::string& host, int port) noexcept;

} // namespace hm
