#pragma once

#include <functional>
#include <thread>

#include <netinet/in.h>

namespace hm::test {

// 127.0.0.1 at `port` (0: any).
sockaddr_in Loopback(int port);

// A free loopback port for a program that will listen there itself. `lockFd` receives a socket
// that keeps other test processes from picking the same port; close it once the port is taken.
int ReserveLoopbackPort(int& lockFd);
// A loopback port on which nothing listens.
int ClosedLoopbackPort();

// A listening socket on a free loopback port and the thread that accepts on it until stopped.
// Each connection is served on that thread, one at a time, and closed afterwards.
class TLoopbackListener
{
public:
    using TServe = std::function<void(int fd)>;

    // Throws when it cannot listen; `what` names the server in that message.
    explicit TLoopbackListener(const char* what, int backlog = 16);
    // Stops and joins the thread.
    ~TLoopbackListener();
    TLoopbackListener(const TLoopbackListener&) = delete;
    TLoopbackListener& operator=(const TLoopbackListener&) = delete;

    int Port() const { return m_port; }
    int ListenFd() const { return m_listen; }
    // Readable once Stop was called: serving code waits on it beside its socket.
    int StopFd() const { return m_stop; }
    bool Stopping() const;

    // Accepts (non-blocking sockets with `acceptFlags`, e.g. SOCK_NONBLOCK) and serves.
    void Start(TServe serve, int acceptFlags = 0);
    void Stop();

private:
    void Run(const TServe& serve, int acceptFlags);

    int m_listen = -1;
    int m_stop = -1;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace hm::test
