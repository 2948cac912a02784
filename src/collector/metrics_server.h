#pragma once

#include <functional>
#include <string>

struct MHD_Daemon;

namespace hm {

// The HTTP endpoint GET /metrics on one address and port, served by libmicrohttpd's own thread.
// With a token, a request must carry "Authorization: Bearer <token>" (compared in constant time);
// the token is never logged.
class TMetricsServer
{
public:
    // Renders the metrics text; called on the server's thread.
    using TRender = std::function<std::string()>;

    TMetricsServer(TRender render, std::string token = {});
    ~TMetricsServer();
    TMetricsServer(const TMetricsServer&) = delete;
    TMetricsServer& operator=(const TMetricsServer&) = delete;

    // False (and `error` set) when the address is no IP address or cannot be bound.
    bool Start(const std::string& address, int port, std::string& error);
    void Stop();
    bool Running() const { return m_daemon != nullptr; }

    // Whether the Authorization header grants access (for the server's thread and tests).
    bool Authorized(const char* header) const;
    std::string Render() const { return m_render(); }

private:
    TRender m_render;
    std::string m_token;
    MHD_Daemon* m_daemon = nullptr;
};

} // namespace hm
