#include "peer/loopback.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace hm::test {

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int ReserveLoopbackPort(int& lockFd)
{
    std::random_device device;
    std::mt19937 generator(device());
    // Below the kernel's range for outgoing connections (32768 and up by default).
    std::uniform_int_distribution<int> pick(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = pick(generator);
        // An abstract socket name per port keeps two test processes from taking the same one
        // between the check and the client's bind.
        const int lock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un name{};
        name.sun_family = AF_UNIX;
        const std::string text = "hivemeter-test-port-" + std::to_string(port);
        // sun_path[0] stays zero from the value initialisation, which makes the name abstract. The
        // length counts that byte plus the text, with no terminator: port 25000 gives 25
        // characters, so the length is the offset plus 26.
        std::memcpy(name.sun_path + 1, text.data(), text.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size());
        if (lock < 0 || ::bind(lock, reinterpret_cast<sockaddr*>(&name), length) != 0) {
            if (lock >= 0) {
                ::close(lock);
            }
            continue;
        }
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Loopback(port);
        const bool free = probe >= 0 && ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (probe >= 0) {
            ::close(probe);
        }
        if (free) {
            lockFd = lock;
            return port;
        }
        ::close(lock);
    }
    return 0;
}

// Port 0 lets the kernel choose; getsockname reads the chosen port back, and closing the socket
// leaves nothing listening there.
int ClosedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

TLoopbackListener::TLoopbackListener(const char* what, int backlog)
{
    m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (m_stop < 0 || m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, backlog) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Taken before close, which may overwrite errno.
        const std::string text = std::strerror(errno);
        if (m_listen >= 0) {
            ::close(m_listen);
        }
        if (m_stop >= 0) {
            ::close(m_stop);
        }
        throw std::runtime_error(std::string(what) + " cannot listen: " + text);
    }
    m_port = ntohs(address.sin_port);
}

TLoopbackListener::~TLoopbackListener()
{
    Stop();
    ::close(m_listen);
    ::close(m_stop);
}

bool TLoopbackListener::Stopping() const
{
    pollfd fd{m_stop, POLLIN, 0};
    // A zero timeout only checks whether the counter is nonzero and never reads it, so it stays
    // readable for Run and other waiters.
    return ::poll(&fd, 1, 0) > 0;
}

void TLoopbackListener::Start(TServe serve, int acceptFlags)
{
    m_thread = std::thread([this, serve = std::move(serve), acceptFlags] { Run(serve, acceptFlags); });
}

void TLoopbackListener::Stop()
{
    ::eventfd_write(m_stop, 1);
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void TLoopbackListener::Run(const TServe& serve, int acceptFlags)
{
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stop, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // When a connection and the stop signal are both pending, the stop wins.
        if (fds[1].revents != 0) {
            return;
        }
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | acceptFlags);
        if (fd < 0) {
            // A failed accept, such as a peer that reset before it was accepted, just goes back to
            // poll.
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        try {
            // Exceptions are swallowed so one connection cannot end the thread. The fd is closed
            // here either way, so serve must not close it.
            serve(fd);
        } catch (...) {
        }
        ::close(fd);
    }
}

} // namespace hm::test
