#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace hm {

// One TCP stream to a host, as the GUI RPC needs it: connect within a time-out, write a request,
// read up to a terminator byte within a time-out. Bytes that arrive after a terminator stay in
// the buffer for the next read.
//
// Threads: Connect, Disconnect, Write and ReadUntil are called by one thread at a time (the
// owner's). Interrupt, ClearInterrupt and the time-out setters may be called from any thread at
// any moment, also while the owner closes the socket: they never touch the socket itself, only
// a wake-up descriptor that lives as long as the object.
class TTcpConnection
{
public:
    static constexpr std::size_t kDefaultMaxReply = 64u * 1024 * 1024;

    TTcpConnection();
    ~TTcpConnection();
    TTcpConnection(const TTcpConnection&) = delete;
    TTcpConnection& operator=(const TTcpConnection&) = delete;

    // False when the wake-up descriptor could not be made; every operation then fails with
    // CreateError() as its text.
    bool Valid() const noexcept { return m_wake >= 0; }
    const std::string& CreateError() const noexcept { return m_createError; }

    void SetConnectTimeout(int milliseconds) noexcept { m_connectTimeout.store(milliseconds); }
    int ConnectTimeout() const noexcept { return m_connectTimeout.load(); }
    // The longest wait for the next byte while reading (and for room while writing). A whole reply
    // must also arrive within ReplyDeadline of the start of its read.
    void SetReadTimeout(int milliseconds) noexcept { m_readTimeout.store(milliseconds); }
    int ReadTimeout() const noexcept { return m_readTimeout.load(); }
    // A reply longer than this, terminator not counted, is refused.
    void SetMaxReply(std::size_t bytes) noexcept { m_maxReply = bytes; }

    // Tries every address of the host, IPv4 ones first, all within one connect time-out
    // (name resolution included). Closes an earlier connection first.
    [[nodiscard]] bool Connect(const std::string& host, int port, std::string& error);
    void Disconnect() noexcept;
    // Our side of the socket is open.
    bool IsOpen() const noexcept { return m_fd >= 0; }
    // Open, and the peer has neither closed nor reset the connection.
    bool IsConnected() const noexcept;
    // "address:port" of the peer while connected.
    const std::string& PeerText() const noexcept { return m_peerText; }

    // Sends every byte; SIGPIPE is never raised. A failure closes the connection.
    [[nodiscard]] bool Write(std::string_view bytes, std::string& error);
    // The time a reply that has `received` bytes so far may take in all: the read time-out, plus
    // kAllowancePerMiB for every MiB received, at most kMaxReplyTime (or the read time-out when
    // that is longer).
    static constexpr std::chrono::milliseconds kAllowancePerMiB{10'000};
    static constexpr std::chrono::milliseconds kMaxReplyTime{5 * 60'000};
    static std::chrono::milliseconds ReplyDeadline(int readTimeout, std::size_t received) noexcept;

    // The bytes before the next terminator (which is consumed). A long reply that fills the
    // buffer leaves in it, and `out`'s old storage becomes the buffer, so a caller that hands
    // its last reply back has the next one read without allocating or clearing memory. A
    // failure (time-out, closed by the peer, interrupted, over the cap) empties `out`, closes
    // the connection, as the stream can no longer be split into replies, and frees the buffer.
    [[nodiscard]] bool ReadUntil(char terminator, std::string& out, std::string& error);

    std::size_t BufferedBytes() const noexcept { return m_end - m_begin; }
    std::size_t BufferCapacity() const noexcept { return m_buffer.capacity(); }

    // Makes a blocked or later Connect, Write or ReadUntil fail at once, until ClearInterrupt.
    void Interrupt() noexcept;
    void ClearInterrupt() noexcept;
    bool Interrupted() const noexcept { return m_interrupted.load(); }

private:
    enum class TWait
    {
        Ready,
        TimedOut,
        Interrupted,
        Failed,
    };

    TWait WaitFor(int fd, short events, int milliseconds) const noexcept;
    bool ReadReply(char terminator, std::string& out, std::string& error);
    void MakeRoom();
    void ReleaseBuffer() noexcept;
    bool Fail(std::string& error, std::string text);

    int m_fd = -1;
    int m_wake = -1;
    std::string m_createError;
    std::string m_peerText;
    std::atomic<bool> m_interrupted{false};
    std::atomic<int> m_connectTimeout{6000};
    std::atomic<int> m_readTimeout{6000};
    std::size_t m_maxReply = kDefaultMaxReply;

    // Receive buffer: bytes [m_begin, m_end) are unread, the rest up to its size is room.
    std::string m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    // Size of the last long reply, so that the next one of its kind needs one allocation.
    std::size_t m_sizeHint = 0;
};

} // namespace hm
