#pragma once

#include "peer/loopback.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace hm::test {

// What the server answers on one path.
struct THttpRoute
{
    int Status = 200;
    std::string Body;
    std::string Location; // sent as the Location header when not empty
    // Waited before the reply; ends early when the client goes away or the server stops.
    std::chrono::milliseconds Delay{0};
    // Streams the body over and over without a length until the client goes away (bounded in
    // time and size all the same).
    bool Endless = false;
    // A Content-Length other than the body's own.
    std::optional<std::size_t> ContentLength;

    THttpRoute After(std::chrono::milliseconds delay) const;
    THttpRoute Declaring(std::size_t contentLength) const;
};

THttpRoute HttpBody(std::string body, int status = 200);
THttpRoute HttpRedirect(std::string location, int status = 302);
THttpRoute HttpEndless();

struct THttpRequestRecord
{
    std::string Method;
    std::string Target;                         // as sent: a path, or an absolute address when talking to a proxy
    std::map<std::string, std::string> Headers; // names in lower case
    std::string Body;                           // as far as Content-Length says
    std::string Header(const std::string& name) const;
};

// A small HTTP/1.1 server on 127.0.0.1 with a port of its own, on its own thread, answering
// from a table of routes (unknown paths get 404; a path with a query that has no route of its own
// takes the route of the path without the query). It takes the connections one after the other
// and closes each after one reply. As a proxy it serves absolute-address requests from the
// same table, and answers 407 to a request without the expected basic credentials.
class THttpTestServer
{
public:
    THttpTestServer();
    ~THttpTestServer();
    THttpTestServer(const THttpTestServer&) = delete;
    THttpTestServer& operator=(const THttpTestServer&) = delete;

    // A proxy that wants "Proxy-Authorization: Basic" with these credentials.
    static std::unique_ptr<THttpTestServer> Proxy(std::string user, std::string password);

    void Route(const std::string& path, THttpRoute route);
    int Port() const { return m_listener.Port(); }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string Url(std::string_view path) const;

    std::vector<THttpRequestRecord> Requests() const;
    std::size_t RequestCount() const;
    // Connections whose reply was cut short because the client went away.
    int Abandoned() const { return m_abandoned.load(); }
    // Ends every wait at once and joins the thread. Idempotent.
    void Stop();

private:
    void Serve(int fd);
    bool Stopping() const;
    bool WaitReadable(int fd, std::chrono::milliseconds limit) const;
    bool SendAll(int fd, std::string_view bytes) const;

    bool m_proxy = false;
    std::string m_expectedAuth; // "Basic ..." in proxy mode
    std::atomic<int> m_abandoned{0};
    mutable std::mutex m_mutex;
    std::map<std::string, THttpRoute> m_routes;
    std::vector<THttpRequestRecord> m_requests;
    TLoopbackListener m_listener{"HTTP test server"}; // last: it serves while it lives
};

// Base64 of the bytes (for basic credentials).
std::string Base64(std::string_view bytes);

} // namespace hm::test
