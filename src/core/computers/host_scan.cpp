/*
 * Finds hosts on the local private IPv4 networks that accept TCP connections on a port.
 * LocalInterfaceNets lists the up, non-loopback IPv4 interfaces with their masks. ScanCandidates
 * turns the private ones into a sorted set of host addresses, at most a /24 per interface.
 * THostScan starts non-blocking connects to all of them on its own thread and polls until each
 * settles, the time-out passes or a stop is asked. It then publishes the reachable addresses as
 * dotted text. Addresses are kept in host byte order throughout.
 */
#include "core/computers/host_scan.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hm {

namespace {

bool IsPrivate(std::uint32_t address)
{
    // The three private ranges by their leading bits: 10/8, 172.16/12 (top 12 bits 172·16+1) and
    // 192.168/16.
    return (address >> 24) == 10 || (address >> 20) == ((172u << 4) | 1u) || (address >> 16) == ((192u << 8) | 168u);
}

std::string AddressText(std::uint32_t address)
{
    in_addr value{};
    value.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &value, text, sizeof text);
    return text;
}

} // namespace

std::vector<std::uint32_t> ScanCandidates(const std::vector<TInterfaceNet>& interfaces)
{
    constexpr std::uint32_t kWidest = 0xFFFFFF00u; // /24
    std::vector<std::uint32_t> result;
    for (const TInterfaceNet& net : interfaces) {
        if (!IsPrivate(net.Address)) {
            continue;
        }
        // A mask must be contiguous ones; anything else is taken as /24.
        std::uint32_t mask = net.Mask;
        if (mask == 0 || ((~mask + 1) & ~mask) != 0 || mask < kWidest) {
            mask = kWidest;
        }
        const std::uint32_t network = net.Address & mask;
        const std::uint32_t broadcast = network | ~mask;
        // A /31 or /32 has no host range worth scanning beyond its own ends.
        for (std::uint32_t host = network + 1; host < broadcast; ++host) {
            result.push_back(host);
        }
    }
    // Sorting and removing duplicates keeps two interfaces on one network from scanning it twice.
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

std::vector<TInterfaceNet> LocalInterfaceNets()
{
    std::vector<TInterfaceNet> result;
    ifaddrs* list = nullptr;
    // A failed listing gives no interfaces, and then no candidates.
    if (::getifaddrs(&list) != 0) {
        return result;
    }
    for (const ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
        // Entries without an address or mask are skipped, as are non-IPv4, down and loopback ones.
        if (item->ifa_addr == nullptr || item->ifa_netmask == nullptr || item->ifa_addr->sa_family != AF_INET ||
            (item->ifa_flags & IFF_UP) == 0 || (item->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        TInterfaceNet net;
        net.Address = ntohl(reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr.s_addr);
        net.Mask = ntohl(reinterpret_cast<const sockaddr_in*>(item->ifa_netmask)->sin_addr.s_addr);
        result.push_back(net);
    }
    ::freeifaddrs(list);
    return result;
}

THostScan::THostScan(std::vector<std::uint32_t> addresses, int port, int timeoutMs)
{
    m_thread = std::thread([this, addresses = std::move(addresses), port, timeoutMs] {
        Run(addresses, port, timeoutMs);
        m_finished.store(true);
    });
}

THostScan::~THostScan()
{
    // The poll loop sees the flag within one 100 ms slice, but the loop that opens sockets does
    // not check it, so the join waits for that loop to finish.
    m_stop.store(true);
    m_thread.join();
}

std::vector<std::string> THostScan::Found() const
{
    std::lock_guard lock(m_mutex);
    return m_found;
}

void THostScan::Run(const std::vector<std::uint32_t>& addresses, int port, int timeoutMs)
{
    struct TAttempt
    {
        int fd;
        std::uint32_t address;
    };
    std::vector<TAttempt> attempts;
    std::vector<std::uint32_t> found;
    for (std::uint32_t address : addresses) {
        // Every address gets its own socket, all open at once; non-blocking, so connect returns
        // immediately.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            break; // out of descriptors: scan what was opened
        }
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<std::uint16_t>(port));
        target.sin_addr.s_addr = htonl(address);
        // An immediate connect counts as found, EINPROGRESS waits for the poll, and any other
        // error drops the address.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
            found.push_back(address);
            ::close(fd);
        } else if (errno == EINPROGRESS) {
            attempts.push_back({fd, address});
        } else {
            ::close(fd);
        }
    }
    // The time-out counts from after all connects were started.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!attempts.empty() && !m_stop.load()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            break;
        }
        // Each round polls the still-pending sockets for a bounded slice of at most 100 ms; EINTR
        // simply starts another round.
        std::vector<pollfd> fds;
        fds.reserve(attempts.size());
        for (const TAttempt& attempt : attempts) {
            fds.push_back({attempt.fd, POLLOUT, 0});
        }
        // Short slices, so that a stop is seen at once.
        if (::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 100))) < 0 && errno != EINTR) {
            break;
        }
        std::vector<TAttempt> waiting;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // A socket with no event is still connecting and carries over to the next round.
            if (fds[i].revents == 0) {
                waiting.push_back(attempts[i]);
                continue;
            }
            int error = 0;
            socklen_t length = sizeof error;
            // Any event settles the attempt, but only SO_ERROR 0 means the connection was made.
            if (::getsockopt(attempts[i].fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
                found.push_back(attempts[i].address);
            }
            ::close(attempts[i].fd);
        }
        attempts.swap(waiting);
    }
    // Attempts unsettled at the deadline, on a stop or after a poll failure are closed without
    // counting.
    for (const TAttempt& attempt : attempts) {
        ::close(attempt.fd);
    }
    std::sort(found.begin(), found.end());
    std::lock_guard lock(m_mutex);
    for (std::uint32_t address : found) {
        m_found.push_back(AddressText(address));
    }
}

} // namespace hm
