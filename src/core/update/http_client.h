#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace hm {

// An HTTP proxy; the password is for the proxy's basic authentication and is never logged.
struct THttpProxy
{
    std::string Host; // empty: no proxy
    int Port = 80;
    bool UseAuth = false;
    std::string User;
    std::string Password;
};

struct THttpOptions
{
    std::string UserAgent;
    THttpProxy Proxy;
    // For the whole request, redirects included.
    std::chrono::milliseconds Timeout{30000};
    // A body that grows beyond this fails the request (feeds are small; a server that streams
    // without end must not fill the memory).
    std::size_t BodyLimit = 4u << 20;
    int MaxRedirects = 10;
    // Extra trusted certificates in PEM form (a private test server); empty: the system's only.
    std::string CaFile;
};

struct THttpReply
{
    bool Ok = false;   // a complete 2xx reply
    long Status = 0;   // the last HTTP status, 0 when none came
    std::string Body;  // only when Ok
    std::string Error; // what went wrong, for the log
    std::string Url;   // the address that answered last (after redirects)
};

// HTTP GET through libcurl, for http and https addresses only. Redirects are followed by hand so
// that each hop is checked: once a request has gone over https, no hop may fall back to http.
// Proxies from the environment are not used; only the configured one is. Cancel() may be called
// from any thread and ends a running Get at once; a cancelled client stays cancelled.
class THttpClient
{
public:
    explicit THttpClient(THttpOptions options = {});
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    void SetOptions(THttpOptions options);
    const THttpOptions& Options() const { return m_options; }

    [[nodiscard]] THttpReply Get(const std::string& url);

    void Cancel() noexcept;
    bool Cancelled() const noexcept { return m_cancelled.load(); }

private:
    struct THop;
    bool RunHop(THop& hop, std::chrono::steady_clock::time_point deadline);

    THttpOptions m_options;
    std::atomic<bool> m_cancelled{false};
    std::mutex m_multiMutex; // guards the wake-up of a running transfer against its end
    void* m_multi = nullptr; // CURLM* while a transfer runs
};

// "http" or "https" (lower case) of an absolute address; empty for anything else.
std::string UrlScheme(std::string_view url);
// May a request that is at `from` follow a redirect to `to`? Both must be http or https, and an
// https address never leads to http.
bool RedirectAllowed(std::string_view from, std::string_view to);

// "Hivemeter/1.04 (<home page>) <distribution>", the distribution from /etc/os-release.
std::string HttpUserAgent(std::string_view homePage);
// PRETTY_NAME of an os-release text, else NAME and VERSION; "Linux" when it names nothing.
std::string DistributionName(std::string_view osRelease);

} // namespace hm
