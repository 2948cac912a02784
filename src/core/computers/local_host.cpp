/*
 * Answers questions about the machine the program runs on without any name lookup: its host name,
 * whether a host string or address is loopback or one of its own interfaces, and where the local
 * client's password lies. IsLocalAddress strips a port or brackets, parses the text as IPv4 or
 * IPv6, and for addresses outside loopback walks the interface list through IsInterfaceAddress,
 * which fetches and frees that list on every call. ReadLocalClientPassword tries two folders in
 * turn and returns the trimmed first line of the first regular, readable file.
 */
#include "core/computers/local_host.h"

#include "core/foundation/text_utils.h"

#include <array>
#include <cctype>
#include <cstring>
#include <fstream>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hm {

namespace {

// Whether one of the interfaces carries the address (`bytes` long: 4 for IPv4, 16 for IPv6).
bool IsInterfaceAddress(int family, const void* address, std::size_t bytes)
{
    ifaddrs* list = nullptr;
    // A failure to read the interfaces makes the address count as not local.
    if (::getifaddrs(&list) != 0) {
        return false;
    }
    bool found = false;
    // Testing `found` in the condition ends the walk at the first match; entries without an
    // address or of the other family are skipped.
    for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != family) {
            continue;
        }
        const void* own =
            family == AF_INET
                ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr)
                : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr);
        // Raw bytes in network order are compared, so the caller must pass the address as
        // inet_pton produced it.
        found = std::memcmp(own, address, bytes) == 0;
    }
    ::freeifaddrs(list);
    return found;
}

std::string_view StripBlanks(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

std::string LocalNetworkName()
{
    std::array<char, 256> name{};
    // One byte is kept back from gethostname and the array starts zeroed, so the name stays
    // terminated even when truncated.
    if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name.data();
}

bool IsLoopbackName(const std::string& host)
{
    return (host.size() == 9 && StartsWithIgnoringCase(host, "localhost")) || StartsWithIgnoringCase(host, "127.0.0.");
}

bool IsLocalAddress(std::string_view address)
{
    // "[v6]:port", "v4:port" or a bare address.
    if (address.starts_with('[')) {
        // For "[::1]:80" find(']') is 4, giving substr(1, 3) = "::1"; without a closing bracket
        // the length is 0, the empty text fails both parses and the result is false.
        address = address.substr(1, address.find(']') == std::string_view::npos ? 0 : address.find(']') - 1);
    } else if (address.find(':') == address.rfind(':') && address.find(':') != std::string_view::npos) {
        address = address.substr(0, address.find(':'));
    }
    const std::string text(address);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127 || IsInterfaceAddress(AF_INET, &v4, sizeof v4);
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) {
            return true;
        }
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            in_addr mapped{};
            std::memcpy(&mapped, &v6.s6_addr[12], sizeof mapped);
            return (ntohl(mapped.s_addr) >> 24) == 127 || IsInterfaceAddress(AF_INET, &mapped, sizeof mapped);
        }
        return IsInterfaceAddress(AF_INET6, &v6, sizeof v6);
    }
    return false;
}

std::string ReadLocalClientPassword(const std::string& root)
{
    for (const char* folder : {"/etc/boinc-client", "/var/lib/boinc-client"}) {
        // `root` is prepended as it is, so it takes no trailing slash; with the default empty root
        // the paths are absolute.
        const std::string path = root + folder + "/gui_rpc_auth.cfg";
        struct stat info
        {};
        // Only a regular file: a FIFO or device placed there would block or never end.
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(path.c_str(), R_OK) != 0) {
            continue;
        }
        std::ifstream file(path, std::ios::binary);
        std::string line;
        if (!file) {
            continue;
        }
        std::getline(file, line);
        // getline drops the newline, and StripBlanks also removes a carriage return or other
        // blanks around the text.
        return std::string(StripBlanks(line));
    }
    return {};
}

} // namespace hm
