#pragma once

#include "core/rpc/rpc_client.h"
#include "support/fake_rpc_server.h"

#include <functional>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hm::test {

inline constexpr const char* kLocal = "127.0.0.1";
inline constexpr int kWait = 2000;

// A request as the server sees it, without its 0x03.
inline std::string Wrapped(const std::string& body)
{
    return "<boinc_gui_rpc_request>\n" + body + "</boinc_gui_rpc_request>";
}

// Answers every request of every connection with the reply body that `answer` makes of it.
inline TFakeScript Responder(std::function<std::string(const std::string& request)> answer)
{
    return [answer = std::move(answer)](TFakeSession& session) {
        while (auto request = session.ReadRequest()) {
            if (!session.Send(FakeReply(answer(*request)))) {
                return;
            }
        }
    };
}

// Every request of every connection gets the same reply body.
inline TFakeScript Always(std::string body)
{
    return Responder([body = std::move(body)](const std::string&) { return body; });
}

// A port on 127.0.0.1 where nothing listens.
inline int UnusedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace hm::test
