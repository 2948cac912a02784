/*
 * Runs a small HTTP/1.1 server for tests that gives one reply per connection. The listener hands
 * each accepted socket to Serve. Serve reads the head and any Content-Length body under one 10 s
 * deadline, records the request, picks a route and writes the reply. Routes and recorded requests
 * sit behind m_mutex, so tests may add routes or read requests while connections are being served;
 * the abandoned counter is atomic and is read without the lock. Each wait also polls the
 * listener's stop descriptor, so Stop cuts short reads, delays and blocked sends.
 */
#include "support/http_test_server.h"

#include "core/foundation/time_utils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hm::test {

namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Caps both the request head and the stored body at 64 KiB. The head check runs before each read,
// so a head can pass the cap by up to one 4096-byte chunk before the connection is dropped.
constexpr std::size_t kHeaderLimit = 64 * 1024;
// An endless body still ends: no test needs more than this.
constexpr std::size_t kEndlessLimit = 256u << 20;
// Wall-clock cap on an endless stream. It is checked before each piece is sent, alongside the 256
// MiB byte cap.
constexpr auto kEndlessTime = 30s;

// Header names are both stored and looked up through this, so lookups ignore case. The cast to
// unsigned char keeps bytes above 127 valid for tolower.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Strips white space at both ends, so a header written "Name :  value " gives the key "name" and
// the value "value". A field made only of spaces becomes empty.
std::string Trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// Any status not listed still gets the phrase "Status", so the status line always has three parts.
const char* Reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 404:
        return "Not Found";
    case 407:
        return "Proxy Authentication Required";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// The path of an absolute address ("http://host:port/a?b" gives "/a?b").
std::string PathOf(const std::string& target)
{
    const std::size_t scheme = target.find("://");
    if (scheme == std::string::npos) {
        return target;
    }
    const std::size_t slash = target.find('/', scheme + 3);
    return slash == std::string::npos ? "/" : target.substr(slash);
}

} // namespace

// Returns a changed copy and leaves this route as it is, so builders chain, as in
// HttpBody("x").After(500ms).Declaring(10).
THttpRoute THttpRoute::After(std::chrono::milliseconds delay) const
{
    THttpRoute route = *this;
    route.Delay = delay;
    return route;
}

THttpRoute THttpRoute::Declaring(std::size_t contentLength) const
{
    THttpRoute route = *this;
    route.ContentLength = contentLength;
    return route;
}

THttpRoute HttpBody(std::string body, int status)
{
    THttpRoute route;
    route.Status = status;
    route.Body = std::move(body);
    return route;
}

THttpRoute HttpRedirect(std::string location, int status)
{
    THttpRoute route;
    route.Status = status;
    route.Location = std::move(location);
    return route;
}

// An endless route with an empty Body streams 64 KiB runs of 'x' (see Serve).
THttpRoute HttpEndless()
{
    THttpRoute route;
    route.Endless = true;
    return route;
}

// Lower-cases the name to match the keys Serve stores. A missing header and an empty one both give
// an empty string.
std::string THttpRequestRecord::Header(const std::string& name) const
{
    const auto found = Headers.find(Lower(name));
    return found == Headers.end() ? std::string() : found->second;
}

// Packs each full 3-byte group into 24 bits and emits four 6-bit digits; 1 or 2 leftover bytes are
// zero-padded and end in "==" or "=". For example, "ab" packs to 0x616200, whose digits 24, 22 and
// 8 give "YWI=".
std::string Base64(std::string_view bytes)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += {kDigits[(v >> 18) & 63], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {kDigits[(v >> 18) & 63], kDigits[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {kDigits[(v >> 18) & 63], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
    }
    return out;
}

THttpTestServer::THttpTestServer()
{
    // Passes SOCK_NONBLOCK, which is why Serve's reads and SendAll treat EAGAIN as a cue to poll
    // and retry.
    m_listener.Start([this](int fd) { Serve(fd); }, SOCK_NONBLOCK);
}

std::unique_ptr<THttpTestServer> THttpTestServer::Proxy(std::string user, std::string password)
{
    auto server = std::make_unique<THttpTestServer>();
    // The listener already runs from the constructor, so proxy mode and the expected header are
    // set under the same lock Serve reads them with.
    std::lock_guard lock(server->m_mutex);
    server->m_proxy = true;
    server->m_expectedAuth = "Basic " + Base64(user + ":" + password);
    return server;
}

THttpTestServer::~THttpTestServer()
{
    Stop();
}

void THttpTestServer::Stop()
{
    m_listener.Stop();
}

void THttpTestServer::Route(const std::string& path, THttpRoute route)
{
    std::lock_guard lock(m_mutex);
    // A later route for the same path replaces the earlier one. The key is compared with the path
    // part of the target, query included.
    m_routes[path] = std::move(route);
}

std::string THttpTestServer::Url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(m_listener.Port()) + std::string(path);
}

std::vector<THttpRequestRecord> THttpTestServer::Requests() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so callers can read it while more connections arrive.
    return m_requests;
}

std::size_t THttpTestServer::RequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

bool THttpTestServer::Stopping() const
{
    return m_listener.Stopping();
}

// Polls the socket and the stop descriptor together, returning true only when the socket is
// readable (data, end of stream or error) and no stop was signalled. EINTR restarts the poll with
// the time that is left; a timeout, a poll error or a stop gives false.
bool THttpTestServer::WaitReadable(int fd, std::chrono::milliseconds limit) const
{
    const auto deadline = TClock::now() + limit;
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_listener.StopFd(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return ready > 0 && fds[1].revents == 0;
    }
}

// Sends until every byte is out. On EAGAIN or EINTR it waits up to 10 s for the socket to become
// writable, and gives up on a timeout, a stop, POLLERR/POLLHUP or any other send failure.
// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
bool THttpTestServer::SendAll(int fd, std::string_view bytes) const
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd fds[2] = {{fd, POLLOUT, 0}, {m_listener.StopFd(), POLLIN, 0}};
            if (::poll(fds, 2, 10000) <= 0 || fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLHUP)) != 0) {
                return false;
            }
            continue;
        }
        return false;
    }
    return true;
}

void THttpTestServer::Serve(int fd)
{
    std::string head;
    // One deadline covers reading both the head and the body.
    const auto deadline = TClock::now() + 10s;
    // Bytes read after the blank line, the start of the body, stay in head and are split off
    // below.
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() > kHeaderLimit || !WaitReadable(fd, std::chrono::milliseconds(MillisecondsLeft(deadline)))) {
            return;
        }
        char chunk[4096];
        const ssize_t received = ::recv(fd, chunk, sizeof chunk, 0);
        if (received < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // Zero means the client closed before sending a full head; nothing is recorded.
        if (received <= 0) {
            return;
        }
        head.append(chunk, static_cast<std::size_t>(received));
    }

    THttpRequestRecord request;
    std::size_t lineStart = 0;
    // The first line gives the method and target from its two spaces, so "GET /a HTTP/1.1" gives
    // "GET" and "/a". Later lines without a colon are skipped, and a repeated header keeps its
    // last value.
    for (bool first = true;; first = false) {
        const std::size_t lineEnd = head.find("\r\n", lineStart);
        const std::string line = head.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (line.empty()) {
            break;
        }
        if (first) {
            const std::size_t space1 = line.find(' ');
            const std::size_t space2 = line.find(' ', space1 + 1);
            request.Method = line.substr(0, space1);
            request.Target = line.substr(space1 + 1, space2 - space1 - 1);
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            request.Headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
        }
    }

    // A missing or non-numeric Content-Length parses as 0, so no body is waited for.
    const std::size_t length = std::strtoul(request.Header("Content-Length").c_str(), nullptr, 10);
    request.Body = head.substr(lineStart);
    while (request.Body.size() < length && request.Body.size() < kHeaderLimit) {
        if (!WaitReadable(fd, std::chrono::milliseconds(MillisecondsLeft(deadline)))) {
            return;
        }
        char chunk[4096];
        const ssize_t received = ::recv(fd, chunk, sizeof chunk, 0);
        if (received < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (received <= 0) {
            return;
        }
        request.Body.append(chunk, static_cast<std::size_t>(received));
    }

    THttpRoute route;
    bool known = false;
    bool authorized = true;
    {
        std::lock_guard lock(m_mutex);
        // The request is recorded before routing, so 404 and 407 answers show up in Requests too.
        m_requests.push_back(request);
        const bool absolute = request.Target.find("://") != std::string::npos;
        if (m_proxy) {
            authorized = request.Header("Proxy-Authorization") == m_expectedAuth;
        }
        // A proxy serves only absolute targets and a plain server only paths. A request of the
        // other kind is left unknown and gets a 404.
        if (absolute == m_proxy) {
            const std::string path = PathOf(request.Target);
            auto found = m_routes.find(path);
            if (found == m_routes.end()) {
                // Looks for the exact target first, then for the part before '?'. With only "/a"
                // routed, "/a?x=1" takes that route.
                found = m_routes.find(path.substr(0, path.find('?')));
            }
            if (found != m_routes.end()) {
                route = found->second;
                known = true;
            }
        }
    }
    // Wrong or missing credentials take precedence over routing, so a proxy answers 407 even for a
    // routed path.
    if (!authorized) {
        route = {};
        route.Status = 407;
        route.Body = "proxy credentials wanted";
    } else if (!known) {
        route = {};
        route.Status = 404;
        route.Body = "no such route";
    }

    if (route.Delay.count() > 0 && WaitReadable(fd, route.Delay)) {
        // A GET has no body: anything readable now is the client closing the connection.
        ++m_abandoned;
        return;
    }
    // A stop during the delay makes WaitReadable return false, so the delay loop falls through to
    // this check and no reply is sent.
    if (Stopping()) {
        return;
    }

    std::string reply = "HTTP/1.1 " + std::to_string(route.Status) + " " + Reason(route.Status) + "\r\n";
    reply += "Content-Type: application/xml\r\nConnection: close\r\n";
    if (!route.Location.empty()) {
        reply += "Location: " + route.Location + "\r\n";
    }
    if (route.Status == 407) {
        reply += "Proxy-Authenticate: Basic realm=\"test\"\r\n";
    }
    if (!route.Endless) {
        // Declaring overrides the length sent, so a test can claim more or fewer bytes than the
        // body holds.
        reply += "Content-Length: " + std::to_string(route.ContentLength.value_or(route.Body.size())) + "\r\n";
    }
    reply += "\r\n";
    if (!route.Endless) {
        reply += route.Body;
        if (!SendAll(fd, reply)) {
            ++m_abandoned;
        }
        return;
    }
    if (!SendAll(fd, reply)) {
        ++m_abandoned;
        return;
    }
    // An endless reply has no Content-Length and repeats the body until 256 MiB have been sent, 30
    // s have passed or a send fails.
    const std::string piece = route.Body.empty() ? std::string(65536, 'x') : route.Body;
    const auto endlessDeadline = TClock::now() + kEndlessTime;
    for (std::size_t sent = 0; sent < kEndlessLimit && TClock::now() < endlessDeadline; sent += piece.size()) {
        if (!SendAll(fd, piece)) {
            ++m_abandoned;
            return;
        }
    }
}

} // namespace hm::test
