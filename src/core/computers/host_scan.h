#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hm {

// An IPv4 interface address and its net mask, in host byte order.
struct TInterfaceNet
{
    std::uint32_t Address = 0;
    std::uint32_t Mask = 0;
};

// The addresses worth asking on the private networks (10/8, 172.16/12, 192.168/16) of these
// interfaces: every host of a network of /24 or smaller, and of the /24 around the interface's
// address for a larger one, so that a scan stays a few hundred connection attempts on the
// user's own network. Public, loopback and link-local networks give none. In host byte order,
// without duplicates, in ascending order.
std::vector<std::uint32_t> ScanCandidates(const std::vector<TInterfaceNet>& interfaces);
// The IPv4 interfaces of this machine that are up.
std::vector<TInterfaceNet> LocalInterfaceNets();

// Looks for hosts that accept connections on a port, all addresses at once with non-blocking
// connects, on a thread of its own; nothing is sent. Ends within the time-out.
class THostScan
{
public:
    THostScan(std::vector<std::uint32_t> addresses, int port, int timeoutMs = 1500);
    ~THostScan();
    THostScan(const THostScan&) = delete;
    THostScan& operator=(const THostScan&) = delete;

    bool Finished() const { return m_finished.load(); }
    // The addresses that answered, as text, in ascending order; complete once finished.
    std::vector<std::string> Found() const;

private:
    void Run(const std::vector<std::uint32_t>& addresses, int port, int timeoutMs);

    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_found;
    std::thread m_thread;
};

} // namespace hm
