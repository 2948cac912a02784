/*
 * Serves GET /metrics over libmicrohttpd, whose internal polling thread calls Handle with the
 * TMetricsServer as context. Handle checks the bearer token first, then the path and the method,
 * and only then calls the render function, whose text becomes the reply body. Start binds one IPv4
 * or IPv6 address, Stop and the destructor stop the daemon, and the token and render function are
 * read on the daemon's thread while it runs.
 */
#include "collector/metrics_server.h"

#include <cstring>

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace hm {

namespace {

constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

// SHA-256 of both, compared in constant time: neither the token's length nor its bytes leak.
bool SameSecret(std::string_view a, std::string_view b)
{
    // Both digests have the SHA-256 size whatever the inputs' lengths, so the constant-time
    // compare below always runs over the same number of bytes.
    unsigned char da[EVP_MAX_MD_SIZE];
    unsigned char db[EVP_MAX_MD_SIZE];
    unsigned int la = 0;
    unsigned int lb = 0;
    if (EVP_Digest(a.data(), a.size(), da, &la, EVP_sha256(), nullptr) != 1 ||
        EVP_Digest(b.data(), b.size(), db, &lb, EVP_sha256(), nullptr) != 1 || la != lb) {
        return false;
    }
    return CRYPTO_memcmp(da, db, la) == 0;
}

MHD_Result Reply(MHD_Connection* connection, unsigned int status, const std::string& body,
                 const char* contentType = "text/plain; charset=utf-8")
{
    // MHD_RESPMEM_MUST_COPY lets libmicrohttpd keep its own copy, so `body` may be a temporary
    // that ends with this call.
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(response, "Content-Type", contentType);
    if (status == MHD_HTTP_UNAUTHORIZED) {
        MHD_add_response_header(response, "WWW-Authenticate", "Bearer");
    }
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    // The queued response is held by the connection; this only drops this function's reference to
    // it.
    MHD_destroy_response(response);
    return queued;
}

MHD_Result Handle(void* context, MHD_Connection* connection, const char* url, const char* method,
                  const char* /*version*/, const char* /*upload*/, size_t* uploadSize, void** state)
{
    // The first call for a request only announces it.
    if (*state == nullptr) {
        // Any non-null pointer marks the request as announced; a static gives a stable address
        // without allocating per request.
        static int announced;
        *state = &announced;
        return MHD_YES;
    }
    if (*uploadSize != 0) {
        *uploadSize = 0; // a body is not wanted: dropped
        return MHD_YES;
    }
    const auto& server = *static_cast<const TMetricsServer*>(context);
    // Authorization is checked before the path, so a caller without the token gets 401 for every
    // URL and learns nothing of which paths exist.
    if (!server.Authorized(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION))) {
        return Reply(connection, MHD_HTTP_UNAUTHORIZED, "unauthorized\n");
    }
    if (std::strcmp(url, "/metrics") != 0) {
        return Reply(connection, MHD_HTTP_NOT_FOUND, "not found: the metrics are at /metrics\n");
    }
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
        return Reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET\n");
    }
    return Reply(connection, MHD_HTTP_OK, server.Render(), kContentType);
}

} // namespace

TMetricsServer::TMetricsServer(TRender render, std::string token)
    : m_render(std::move(render)), m_token(std::move(token))
{}

TMetricsServer::~TMetricsServer()
{
    Stop();
}

bool TMetricsServer::Authorized(const char* header) const
{
    // With no token configured every request is allowed, which main permits only for loopback
    // addresses.
    if (m_token.empty()) {
        return true;
    }
    constexpr std::string_view kBearer = "Bearer ";
    if (header == nullptr) {
        return false;
    }
    const std::string_view given(header);
    // The scheme must be exactly "Bearer" followed by one space, with that capitalisation; "bearer
    // x" or "Bearer" alone is refused.
    if (given.size() < kBearer.size() || given.substr(0, kBearer.size()) != kBearer) {
        return false;
    }
    return SameSecret(given.substr(kBearer.size()), m_token);
}

bool TMetricsServer::Start(const std::string& address, int port, std::string& error)
{
    // Stopping first lets Start be called again to move the server without leaking the previous
    // daemon.
    Stop();
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const sockaddr* bind = nullptr;
    unsigned int flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL;
    // Only "localhost" is mapped to an address; any other name fails both inet_pton calls and is
    // refused.
    const std::string host = address == "localhost" ? "127.0.0.1" : address;
    if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(port));
        bind = reinterpret_cast<const sockaddr*>(&v4);
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(port));
        bind = reinterpret_cast<const sockaddr*>(&v6);
        flags |= MHD_USE_IPv6;
    } else {
        error = "the metrics address must be an IP address: " + address;
        return false;
    }
    // The socket address overrides the port argument for binding; at most 32 connections are held
    // at once and an idle one is closed after 10 seconds.
    m_daemon =
        MHD_start_daemon(flags, static_cast<std::uint16_t>(port), nullptr, nullptr, &Handle, this, MHD_OPTION_SOCK_ADDR,
                         bind, MHD_OPTION_CONNECTION_LIMIT, 32u, MHD_OPTION_CONNECTION_TIMEOUT, 10u, MHD_OPTION_END);
    if (m_daemon == nullptr) {
        error = "cannot listen on " + address + " port " + std::to_string(port);
        return false;
    }
    return true;
}

void TMetricsServer::Stop()
{
    if (m_daemon != nullptr) {
        // libmicrohttpd stops its polling thread here, so after Stop no Handle call and no render
        // is under way.
        MHD_stop_daemon(m_daemon);
        m_daemon = nullptr;
    }
}

} // namespace hm
