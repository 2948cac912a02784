// The port fallback against a real client that listens on 1043 only. Started by
// test_integration_rpc under `unshare -n`: in a network namespace of its own nothing else can
// hold 31416 or 1043, and nothing but loopback exists.
#include "core/rpc/rpc_client.h"
#include "peer/boinc_peer.h"
#include "support/log_collector.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_failures = 0;

void Check(bool condition, const char* what)
{
    std::printf("%s: %s\n", condition ? "ok" : "FAILED", what);
    g_failures += condition ? 0 : 1;
}

// `ip link set lo up`: a new namespace starts with its loopback interface down.
bool LoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return up;
}

} // namespace

int main()
{
    using namespace hm;
    if (!LoopbackUp()) {
        std::printf("cannot bring the loopback interface up: %s\n", std::strerror(errno));
        return 2;
    }
    test::TLogCollector log;
    test::TBoincPeerOptions options;
    options.port = TRpcClient::kAlternativePort;
    options.password = "fallback-pw";
    test::TBoincPeer peer(options);
    std::string error;
    if (!peer.Start(error)) {
        std::printf("cannot start the BOINC client on port 1043: %s\n", error.c_str());
        return 2;
    }

    TRpcClient client("127.0.0.1", TRpcClient::kDefaultPort, options.password, false, 3000, 3000);
    Check(client.Open(), "Open for port 31416 connects");
    Check(client.Port() == TRpcClient::kAlternativePort, "the port is 1043 from then on");
    Check(log.Contains("Switched to port 1043 at host 127.0.0.1."), "the switch is logged");
    Check(client.Authenticate(options.password), "the client on 1043 accepts the password");
    Check(client.Call("<get_cc_status/>").find("<cc_status>") != std::string::npos, "and answers a request");

    client.Close();
    log.Clear();
    Check(client.Open() && client.Port() == TRpcClient::kAlternativePort, "a later open goes to 1043 directly");
    Check(!log.Contains("Switched to port"), "without another switch");
    client.Close();

    Check(peer.Stop(), "the client stops");
    std::printf("%s\n", g_failures == 0 ? "fallback: all passed" : "fallback: failed");
    return g_failures == 0 ? 0 : 1;
}
