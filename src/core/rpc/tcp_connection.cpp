#include "core/rpc/tcp_connection.h"

#include "core/foundation/time_utils.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hm {

namespace {

using TClock = std::chrono::steady_clock;

// Room kept free in front of every recv(); the largest buffer kept between replies; the size from
// which a reply takes the buffer itself with it instead of a copy.
constexpr std::size_t kMinRoom = 64 * 1024;
constexpr std::size_t kKeepCapacity = 256 * 1024;
constexpr std::size_t kHandOver = 64 * 1024;
// What a long reply may have grown by from the last one and still be read without growing the buffer.
constexpr std::size_t kSpareBytes = 4096;

std::string ErrnoText(int code)
{
    char buffer[256];
    // GNU strerror_r: the text may or may not land in the buffer.
    return ::strerror_r(code, buffer, sizeof buffer);
}

std::chrono::milliseconds Since(TClock::time_point start) noexcept
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
}

struct TAddress
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_UNSPEC;
};

std::string AddressText(const TAddress& address)
{
    char text[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (address.family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address.storage);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
        return std::string(text) + ":" + std::to_string(port);
    }
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address.storage);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
    return "[" + std::string(text) + "]:" + std::to_string(port);
}

// A BOINC client listens on 127.0.0.1 and not on ::1, so IPv4 addresses go first.
std::vector<TAddress> ToAddresses(const addrinfo* list)
{
    std::vector<TAddress> addresses;
    for (const addrinfo* info = list; info != nullptr; info = info->ai_next) {
        if ((info->ai_family != AF_INET && info->ai_family != AF_INET6) ||
            info->ai_addrlen > sizeof(sockaddr_storage)) {
            continue;
        }
        TAddress address;
        std::memcpy(&address.storage, info->ai_addr, info->ai_addrlen);
        address.length = info->ai_addrlen;
        address.family = info->ai_family;
        addresses.push_back(address);
    }
    std::stable_partition(addresses.begin(), addresses.end(),
                          [](const TAddress& address) { return address.family == AF_INET; });
    return addresses;
}

addrinfo LookupHints(int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    return hints;
}

// A name lookup on a thread of its own, so that the caller can give up on it at its deadline or
// on an interrupt; the thread then finishes alone and the last owner frees the result.
struct TLookup
{
    std::string host;
    std::string service;
    int pipe[2] = {-1, -1};
    std::atomic<bool> done{false};
    int code = 0;
    addrinfo* result = nullptr;

    ~TLookup()
    {
        if (result != nullptr) {
            ::freeaddrinfo(result);
        }
        for (int fd : pipe) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    void Run()
    {
        const addrinfo hints = LookupHints(AI_NUMERICSERV);
        code = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
        done.store(true, std::memory_order_release);
        const char byte = 1;
        [[maybe_unused]] ssize_t written = ::write(pipe[1], &byte, 1);
    }
};

} // namespace

TTcpConnection::TTcpConnection()
{
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake < 0) {
        m_createError = "cannot create a wake-up descriptor: " + ErrnoText(errno);
    }
}

TTcpConnection::~TTcpConnection()
{
    Disconnect();
    if (m_wake >= 0) {
        ::close(m_wake);
    }
}

void TTcpConnection::Interrupt() noexcept
{
    m_interrupted.store(true);
    if (m_wake >= 0) {
        ::eventfd_write(m_wake, 1);
    }
}

void TTcpConnection::ClearInterrupt() noexcept
{
    // Flag first, then drain: an Interrupt that slips in between keeps the flag set, and every
    // wait looks at the flag before it blocks.
    m_interrupted.store(false);
    if (m_wake >= 0) {
        eventfd_t value = 0;
        ::eventfd_read(m_wake, &value);
    }
}

TTcpConnection::TWait TTcpConnection::WaitFor(int fd, short events, int milliseconds) const noexcept
{
    const auto deadline = TClock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (m_interrupted.load()) {
            return TWait::Interrupted;
        }
        pollfd fds[2] = {{fd, events, 0}, {m_wake, POLLIN, 0}};
        const int ready = ::poll(fds, 2, MillisecondsLeft(deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return TWait::Failed;
        }
        if (fds[1].revents != 0 || m_interrupted.load()) {
            return TWait::Interrupted;
        }
        if (fds[0].revents != 0) {
            return TWait::Ready;
        }
        if (TClock::now() >= deadline) {
            return TWait::TimedOut;
        }
    }
}

bool TTcpConnection::Fail(std::string& error, std::string text)
{
    error = std::move(text);
    Disconnect();
    return false;
}

bool TTcpConnection::Connect(const std::string& host, int port, std::string& error)
{
    Disconnect();
    if (!Valid()) {
        return Fail(error, m_createError);
    }
    if (Interrupted()) {
        return Fail(error, "interrupted");
    }
    if (host.empty()) {
        return Fail(error, "no host");
    }
    const auto deadline = TClock::now() + std::chrono::milliseconds(std::max(1, ConnectTimeout()));
    const std::string service = std::to_string(port);

    std::vector<TAddress> addresses;
    addrinfo hints = LookupHints(AI_NUMERICHOST | AI_NUMERICSERV);
    addrinfo* numeric = nullptr;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &numeric) == 0) {
        addresses = ToAddresses(numeric);
        ::freeaddrinfo(numeric);
    } else {
        auto lookup = std::make_shared<TLookup>();
        lookup->host = host;
        lookup->service = service;
        if (::pipe2(lookup->pipe, O_CLOEXEC) != 0) {
            return Fail(error, "cannot look up " + host + ": " + ErrnoText(errno));
        }
        try {
            std::thread([lookup] { lookup->Run(); }).detach();
        } catch (const std::exception& e) {
            return Fail(error, "cannot look up " + host + ": " + e.what());
        }
        switch (WaitFor(lookup->pipe[0], POLLIN, MillisecondsLeft(deadline))) {
        case TWait::Ready:
            break;
        case TWait::Interrupted:
            return Fail(error, "interrupted");
        case TWait::TimedOut:
            return Fail(error, "looking up " + host + " timed out");
        case TWait::Failed:
            return Fail(error, "cannot look up " + host + ": " + ErrnoText(errno));
        }
        if (!lookup->done.load(std::memory_order_acquire) || lookup->code != 0) {
            return Fail(error, "cannot look up " + host + ": " + ::gai_strerror(lookup->code));
        }
        addresses = ToAddresses(lookup->result);
    }
    if (addresses.empty()) {
        return Fail(error, "no address for " + host);
    }

    std::string lastError;
    for (const TAddress& address : addresses) {
        const std::string text = AddressText(address);
        const int left = MillisecondsLeft(deadline);
        if (left <= 0) {
            lastError = "connecting to " + text + " timed out";
            break;
        }
        const int fd = ::socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastError = "socket: " + ErrnoText(errno);
            continue;
        }
        int code = 0;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
            code = errno;
            if (code == EINPROGRESS) {
                const TWait wait = WaitFor(fd, POLLOUT, left);
                if (wait != TWait::Ready) {
                    ::close(fd);
                    if (wait == TWait::Interrupted) {
                        return Fail(error, "interrupted");
                    }
                    lastError = "connecting to " + text + " timed out";
                    break;
                }
                socklen_t length = sizeof code;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &length) != 0) {
                    code = errno;
                }
            }
        }
        if (code != 0) {
            ::close(fd);
            lastError = "connecting to " + text + ": " + ErrnoText(code);
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        m_fd = fd;
        m_peerText = text;
        return true;
    }
    return Fail(error, lastError);
}

void TTcpConnection::Disconnect() noexcept
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_peerText.clear();
    ReleaseBuffer();
}

bool TTcpConnection::IsConnected() const noexcept
{
    if (m_fd < 0) {
        return false;
    }
    pollfd fd{m_fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&fd, 1, 0) < 0) {
        return errno == EINTR;
    }
    return (fd.revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL)) == 0;
}

bool TTcpConnection::Write(std::string_view bytes, std::string& error)
{
    while (!bytes.empty()) {
        if (m_fd < 0) {
            return Fail(error, "not connected");
        }
        if (Interrupted()) {
            return Fail(error, "interrupted");
        }
        const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        const int code = errno;
        if (sent < 0 && code == EINTR) {
            continue;
        }
        if (sent < 0 && (code == EAGAIN || code == EWOULDBLOCK)) {
            switch (WaitFor(m_fd, POLLOUT, std::max(1, ReadTimeout()))) {
            case TWait::Ready:
                continue;
            case TWait::Interrupted:
                return Fail(error, "interrupted");
            case TWait::TimedOut:
                return Fail(error, "writing timed out");
            case TWait::Failed:
                return Fail(error, "poll: " + ErrnoText(errno));
            }
        }
        return Fail(error, "send: " + ErrnoText(code));
    }
    return true;
}

void TTcpConnection::ReleaseBuffer() noexcept
{
    std::string().swap(m_buffer);
    m_begin = 0;
    m_end = 0;
}

void TTcpConnection::MakeRoom()
{
    if (m_begin > 0 && (m_begin == m_end || m_buffer.size() - m_end < kMinRoom)) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    if (m_buffer.size() - m_end >= kMinRoom) {
        return;
    }
    // A long reply is probably about as long as the last one: the buffer grows only to that with
    // some bytes to spare, as growing zero-fills (a longer one grows it further once it is full).
    if (const std::size_t expected = m_begin + m_sizeHint + kSpareBytes;
        m_sizeHint > 0 && expected > m_end && expected <= m_buffer.capacity()) {
        if (m_buffer.size() < expected) {
            m_buffer.resize(expected);
        }
        return;
    }
    // Storage handed back with a former reply usually has the room already. Growing the size
    // zero-fills, so it grows only by the room a read needs.
    if (m_buffer.capacity() - m_end >= kMinRoom) {
        m_buffer.resize(m_end + kMinRoom);
        return;
    }
    std::size_t wanted = std::max(m_buffer.size() * 2, m_end + kMinRoom);
    // Once a reply outgrows the first piece, it is probably as long as the last long one.
    if (!m_buffer.empty()) {
        wanted = std::max(wanted, m_sizeHint + kMinRoom);
    }
    wanted = std::min(wanted, std::max(m_maxReply + 1 + kMinRoom, m_end + kMinRoom));
    m_buffer.resize(wanted);
}

// The time-out alone would restart with every byte, so a peer that trickles its reply could hold
// a request, with its thread and lock, forever. A reply gets 10 s per MiB on top (a link of
// 100 KiB/s keeps up, so a large state on a slow link still arrives) and 5 minutes at most: a
// reply of the 64 MiB cap needs about 220 KiB/s.
std::chrono::milliseconds TTcpConnection::ReplyDeadline(int readTimeout, std::size_t received) noexcept
{
    const std::chrono::milliseconds timeout(std::max(1, readTimeout));
    constexpr std::size_t kMiB = 1024 * 1024;
    const std::chrono::milliseconds allowance(static_cast<long long>(received / kMiB) * kAllowancePerMiB.count() +
                                              static_cast<long long>(received % kMiB) * kAllowancePerMiB.count() /
                                                  static_cast<long long>(kMiB));
    return std::min(timeout + allowance, std::max(timeout, kMaxReplyTime));
}

bool TTcpConnection::ReadUntil(char terminator, std::string& out, std::string& error)
{
    if (ReadReply(terminator, out, error)) {
        return true;
    }
    out.clear();
    return false;
}

bool TTcpConnection::ReadReply(char terminator, std::string& out, std::string& error)
{
    // A reply string handed back that is larger than the buffer takes the reply in, and leaves
    // with it: between replies the connection keeps only its small buffer, not a second block
    // the size of the caller's kept reply. (What the string held is not needed any more.)
    if (m_begin == m_end && out.capacity() > m_buffer.capacity()) {
        m_buffer.swap(out);
        m_begin = m_end = 0;
    }
    const auto begun = TClock::now();
    std::size_t scanned = 0;
    for (;;) {
        const char* start = m_buffer.data() + m_begin;
        const std::size_t unread = m_end - m_begin;
        if (unread > scanned) {
            if (const void* hit = std::memchr(start + scanned, terminator, unread - scanned)) {
                const auto length = static_cast<std::size_t>(static_cast<const char*>(hit) - start);
                if (length > m_maxReply) {
                    return Fail(error, "reply longer than " + std::to_string(m_maxReply) + " bytes");
                }
                if (length >= kHandOver) {
                    m_sizeHint = length + 1;
                }
                if (length >= kHandOver && m_begin == 0 && length + 1 == m_end) {
                    // The reply fills the buffer: it leaves with it, and the caller's old string,
                    // whatever its size, is the room for the next one.
                    m_buffer.resize(length);
                    out.swap(m_buffer);
                    m_begin = m_end = 0;
                    return true;
                }
                out.assign(start, length);
                m_begin += length + 1;
                if (m_begin == m_end) {
                    m_begin = m_end = 0;
                    // A buffer grown for a long reply is not kept for the short ones.
                    if (length >= kHandOver && m_buffer.size() > kKeepCapacity) {
                        ReleaseBuffer();
                    }
                }
                return true;
            }
            scanned = unread;
        }
        if (scanned > m_maxReply) {
            return Fail(error, "reply longer than " + std::to_string(m_maxReply) + " bytes");
        }
        if (m_fd < 0) {
            return Fail(error, "not connected");
        }
        try {
            MakeRoom();
        } catch (const std::bad_alloc&) {
            return Fail(error, "out of memory for a reply of " + std::to_string(unread) + " bytes");
        }
        const int timeout = std::max(1, ReadTimeout());
        const int left = MillisecondsLeft(begun + ReplyDeadline(timeout, unread));
        switch (left > 0 ? WaitFor(m_fd, POLLIN, std::min(timeout, left)) : TWait::TimedOut) {
        case TWait::Ready:
            break;
        case TWait::Interrupted:
            return Fail(error, "interrupted");
        case TWait::TimedOut:
            if (left > timeout) {
                return Fail(error, "read timed out after " + std::to_string(timeout) + " ms");
            }
            return Fail(error, "reply not complete after " + std::to_string(Since(begun).count()) + " ms (" +
                                   std::to_string(unread) + " bytes)");
        case TWait::Failed:
            return Fail(error, "poll: " + ErrnoText(errno));
        }
        const ssize_t received = ::recv(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end, 0);
        if (received > 0) {
            m_end += static_cast<std::size_t>(received);
            continue;
        }
        if (received == 0) {
            return Fail(error, "connection closed by the peer");
        }
        const int code = errno;
        if (code == EINTR || code == EAGAIN || code == EWOULDBLOCK) {
            continue;
        }
        return Fail(error, "recv: " + ErrnoText(code));
    }
}

} // namespace hm
