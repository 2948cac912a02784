/*
 * Implements a scripted fake GUI RPC server on loopback. The listener hands each accepted
 * descriptor to Serve, which wraps it in a TFakeSession and runs the script on it. A session
 * splits incoming bytes at 0x03 into requests and writes replies, recording both under the server
 * mutex so that Requests and Sent can be read from the test thread. Every poll in a session also
 * watches the listener's stop descriptor, so Stop ends all waits at once. The NotAccepting form
 * fills a zero backlog with connections of its own instead of serving.
 */
#include "support/fake_rpc_server.h"

#include "core/foundation/time_utils.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hm::test {

namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

} // namespace

std::string FakeReply(std::string_view body)
{
    std::string reply = "<boinc_gui_rpc_reply>\n";
    // The trailing 0x03 is the frame terminator that ReadRequest and RelayTo split on.
    reply.append(body).append("</boinc_gui_rpc_reply>\n").push_back('\x03');
    return reply;
}

// --- session ----------------------------------------------------------------------------------

TFakeSession::TFakeSession(TFakeRpcServer& server, int fd) : m_server(server), m_fd(fd)
{}

bool TFakeSession::Stopping() const
{
    return m_server.m_listener.Stopping();
}

// Polls the connection and the stop descriptor together and restarts only on EINTR, so a signal
// does not end the wait early.
bool TFakeSession::WaitFor(short events, TClock::time_point deadline) const
{
    for (;;) {
        pollfd fds[2] = {{m_fd, events, 0}, {m_server.m_listener.StopFd(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A stop wins even when the connection is also ready; ready == 0 means the deadline
        // passed.
        if (ready <= 0 || fds[1].revents != 0) {
            return false;
        }
        return fds[0].revents != 0;
    }
}

std::optional<std::string> TFakeSession::ReadRequest(std::chrono::milliseconds wait)
{
    const auto deadline = TClock::now() + wait;
    for (;;) {
        // The buffer is checked before any wait, so a second request that came in the same recv is
        // returned at once. Example: a buffer of "a\x03b\x03" returns "a" and keeps "b\x03".
        const std::size_t end = m_buffer.find('\x03');
        if (end != std::string::npos) {
            std::string request = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            std::lock_guard lock(m_server.m_mutex);
            m_server.m_requests.push_back(request);
            return request;
        }
        if (!WaitFor(POLLIN, deadline)) {
            return std::nullopt;
        }
        char chunk[65536];
        const ssize_t received = ::recv(m_fd, chunk, sizeof chunk, 0);
        // EAGAIN after a successful poll goes back to the top, which waits again.
        if (received < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // Zero means the client closed; a partial request left in m_buffer is never returned.
        if (received <= 0) {
            return std::nullopt;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(received));
    }
}

bool TFakeSession::Send(std::string_view bytes)
{
    {
        std::lock_guard lock(m_server.m_mutex);
        // The bytes are recorded before any write, so Sent holds them even when the write fails
        // part way.
        m_server.m_sent.emplace_back(bytes);
    }
    while (!bytes.empty()) {
        const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && (errno == EINTR || errno == EAGAIN)) {
            if (!WaitFor(POLLOUT, TClock::now() + 10s)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

bool TFakeSession::SendInPieces(std::string_view bytes, std::size_t piece, std::chrono::milliseconds pause)
{
    // A piece size of 0 becomes 1, so the loop always moves on.
    piece = std::max<std::size_t>(piece, 1);
    while (!bytes.empty()) {
        const std::size_t size = std::min(piece, bytes.size());
        if (!Send(bytes.substr(0, size))) {
            return false;
        }
        bytes.remove_prefix(size);
        // There is no pause after the last piece; the pause polls the stop descriptor, so a stop
        // during it returns false at once instead of sleeping it out.
        if (pause.count() > 0 && !bytes.empty()) {
            pollfd fd{m_server.m_listener.StopFd(), POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(pause.count())) > 0) {
                return false;
            }
        }
    }
    return true;
}

void TFakeSession::HoldOpen(std::chrono::milliseconds limit)
{
    const auto deadline = TClock::now() + limit;
    char chunk[65536];
    while (WaitFor(POLLIN, deadline)) {
        const ssize_t received = ::recv(m_fd, chunk, sizeof chunk, 0);
        // EINTR and EAGAIN keep holding; end of stream or any other error ends the hold early.
        if (received == 0 || (received < 0 && errno != EINTR && errno != EAGAIN)) {
            return;
        }
    }
}

// --- server -----------------------------------------------------------------------------------

TFakeRpcServer::TFakeRpcServer(TFakeScript script) : m_script(std::move(script)), m_listener("fake GUI RPC server")
{
    m_listener.Start([this](int fd) { Serve(fd); }, SOCK_NONBLOCK);
}

// Linux drops a SYN while the accept queue holds more than `backlog` connections; with a backlog
// of 0 one queued connection of our own is enough, a second makes sure.
TFakeRpcServer::TFakeRpcServer(TNotAccepting) : m_listener("fake GUI RPC server", 0)
{
    // Each filler's non-blocking connect returns at once; the 200 ms poll for POLLOUT lets its
    // handshake complete so it sits in the accept queue before the next one is made. A failed
    // connect is not checked, and the descriptor is kept for the destructor to close.
    const sockaddr_in address = Loopback(m_listener.Port());
    for (int i = 0; i < 2; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            break;
        }
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        m_fillers.push_back(fd);
        pollfd wait{fd, POLLOUT, 0};
        ::poll(&wait, 1, 200);
    }
}

std::unique_ptr<TFakeRpcServer> TFakeRpcServer::NotAccepting()
{
    // std::make_unique cannot reach the private constructor, so the object is created with new
    // here.
    return std::unique_ptr<TFakeRpcServer>(new TFakeRpcServer(TNotAccepting{}));
}

TFakeRpcServer::~TFakeRpcServer()
{
    // The listener is stopped before the fillers are closed.
    Stop();
    for (int fd : m_fillers) {
        ::close(fd);
    }
}

void TFakeRpcServer::Stop()
{
    m_listener.Stop();
}

void TFakeRpcServer::Serve(int fd)
{
    // Counted before the script runs, so a connection counts even when its script returns at once.
    ++m_connections;
    TFakeSession session(*this, fd);
    m_script(session);
}

std::vector<std::string> TFakeRpcServer::Requests() const
{
    std::lock_guard lock(m_mutex);
    // Returned as a copy under the mutex, because sessions append from the server thread.
    return m_requests;
}

std::vector<std::string> TFakeRpcServer::Sent() const
{
    std::lock_guard lock(m_mutex);
    return m_sent;
}

// --- scripts ----------------------------------------------------------------------------------

namespace fake {

TFakeScript Answer(std::vector<std::string> messages)
{
    // If the client closes or a send fails before the list ends, the script returns and the
    // connection closes. Example: with two messages and three requests, the third request is
    // swallowed by HoldOpen.
    return [messages = std::move(messages)](TFakeSession& session) {
        for (const std::string& message : messages) {
            if (!session.ReadRequest() || !session.Send(message)) {
                return;
            }
        }
        session.HoldOpen();
    };
}

TFakeScript Silent()
{
    return [](TFakeSession& session) { session.HoldOpen(); };
}

TFakeScript RelayTo(int port)
{
    return [port](TFakeSession& session) {
        // The upstream socket is blocking, so the 10 s send and receive timeouts keep a dead
        // upstream from hanging the relay.
        const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Loopback(port);
        timeval limit{10, 0};
        ::setsockopt(upstream, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(upstream, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (upstream < 0 || ::connect(upstream, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (upstream >= 0) {
                ::close(upstream);
            }
            return;
        }
        std::string pending;
        while (auto request = session.ReadRequest()) {
            // ReadRequest strips the terminator, so it is put back before forwarding.
            request->push_back('\x03');
            if (::send(upstream, request->data(), request->size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(request->size())) {
                break;
            }
            std::size_t end;
            // Stopping is checked after each recv, so a stop ends the relay even while upstream is
            // still sending.
            while ((end = pending.find('\x03')) == std::string::npos) {
                char chunk[65536];
                const ssize_t received = ::recv(upstream, chunk, sizeof chunk, 0);
                if (received <= 0 || session.Stopping()) {
                    ::close(upstream);
                    return;
                }
                pending.append(chunk, static_cast<std::size_t>(received));
            }
            // The reply keeps its 0x03, so the client gets it framed; bytes after it stay in
            // pending for the next request.
            const std::string reply = pending.substr(0, end + 1);
            pending.erase(0, end + 1);
            if (!session.Send(reply)) {
                break;
            }
        }
        ::close(upstream);
    };
}

} // namespace fake

} // namespace hm::test
