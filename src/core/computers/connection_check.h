#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace hm {

class TRpcClient;

// What the check before taking new connection settings found.
struct TConnectionCheckResult
{
    bool Resolved = false;   // the host name has an address
    bool Answered = false;   // a client accepted the connection (tried only when resolved)
    bool Authorized = false; // and took the password (when it answered)
};

// Whether a host resolves and a BOINC client answers there, on a thread of its own so that the
// desktop's thread never waits for a name server or a silent host. Each wait is bounded by the
// time-out; destroying the check breaks a connection attempt off (a name lookup under way is
// waited for).
class TConnectionCheck
{
public:
    TConnectionCheck(std::string host, int port, std::string password, int timeoutMs = 6000);
    ~TConnectionCheck();
    TConnectionCheck(const TConnectionCheck&) = delete;
    TConnectionCheck& operator=(const TConnectionCheck&) = delete;

    bool Finished() const { return m_finished.load(); }
    // Meaningful once finished.
    TConnectionCheckResult Result() const;

private:
    void Run(const std::string& host, int port, const std::string& password, int timeoutMs);

    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    TConnectionCheckResult m_result;
    std::shared_ptr<TRpcClient> m_rpc; // while connecting, for the destructor to interrupt
    std::thread m_thread;
};

// Whether the host name has an address of any family (a literal address always has).
bool HostResolves(const std::string& host);

} // namespace hm
