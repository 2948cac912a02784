#include "core/computers/local_host.h"

#include "core/foundation/text_utils.h"

#include <array>
#include <cctype>
#include <fstream>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hm {

namespace {

bool IsInterfaceAddress(in_addr_t address)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return false;
    }
    bool found = false;
    for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            found = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr == address;
        }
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
    if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name.data();
}

bool IsLoopbackName(const std::string& host)
{
    return (host.size() == 9 && StartsWithIgnoringCase(host, "localhost")) || StartsWithIgnoringCase(host, "127.0.0.");
}

bool ResolvesToLocalAddress(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    const in_addr_t address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return IsInterfaceAddress(address);
}

std::string ReadLocalClientPassword(const std::string& root)
{
    for (const char* folder : {"/etc/boinc-client", "/var/lib/boinc-client"}) {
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
        return std::string(StripBlanks(line));
    }
    return {};
}

} // namespace hm
