/*
 * Checks connection settings on a worker thread started by the constructor: a name lookup, then a
 * connection and, with a password, authentication. Results are published under the mutex, and
 * Finished turns true last. The destructor sets the stop flag, interrupts a connection under way,
 * then joins.
 */
#include "core/computers/connection_check.h"

#include "core/rpc/rpc_client.h"

#include <netdb.h>
#include <sys/socket.h>

namespace hm {

bool HostResolves(const std::string& host)
{
    if (host.empty()) {
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // No service is given, since only the outcome of the host lookup matters; any result list is
    // freed.
    const int code = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (found != nullptr) {
        ::freeaddrinfo(found);
    }
    return code == 0;
}

TConnectionCheck::TConnectionCheck(std::string host, int port, std::string password, int timeoutMs)
{
    // m_thread is declared last, so every member Run touches exists before the thread starts.
    m_thread = std::thread([this, host = std::move(host), port, password = std::move(password), timeoutMs] {
        Run(host, port, password, timeoutMs);
        m_finished.store(true);
    });
}

TConnectionCheck::~TConnectionCheck()
{
    // The flag is set before taking the lock that Run also takes before publishing m_rpc. Either
    // the destructor finds the client and interrupts it, or Run sees the stop and never connects.
    m_stop.store(true);
    {
        std::lock_guard lock(m_mutex);
        if (m_rpc) {
            m_rpc->Interrupt();
        }
    }
    m_thread.join();
}

TConnectionCheckResult TConnectionCheck::Result() const
{
    std::lock_guard lock(m_mutex);
    return m_result;
}

void TConnectionCheck::Run(const std::string& host, int port, const std::string& password, int timeoutMs)
{
    const bool resolved = HostResolves(host);
    {
        std::lock_guard lock(m_mutex);
        m_result.Resolved = resolved;
    }
    // Without an address there is no connection to try, so Answered and Authorized stay false.
    if (!resolved || m_stop.load()) {
        return;
    }
    // Not opened by the constructor: the destructor must be able to interrupt the attempt.
    auto rpc = std::make_shared<TRpcClient>(host, port, password, false, timeoutMs, timeoutMs);
    {
        std::lock_guard lock(m_mutex);
        if (m_stop.load()) {
            return;
        }
        m_rpc = rpc;
    }
    const bool answered = rpc->Open();
    // Without a password there is nothing to try: the client tells only when a request needs it.
    const bool authorized = answered && (password.empty() || rpc->Authenticate(password));
    (void)rpc->Close();
    std::lock_guard lock(m_mutex);
    // The client is dropped before the results are set, so a later destructor no longer interrupts
    // a closed connection.
    m_rpc.reset();
    m_result.Answered = answered;
    m_result.Authorized = authorized;
}

} // namespace hm
