/*
 * Fetches one URL over HTTP or HTTPS with libcurl, using the client's options (user agent,
 * deadline, body limit, CA file, proxy). Get follows redirects itself, one transfer per hop, and
 * checks each new address with RedirectAllowed. RunHop drives a single transfer through a multi
 * handle that it publishes in m_multi. This lets Cancel, called from another thread, set
 * m_cancelled and wake the poll. THop holds the state of a single transfer, and its static
 * callbacks receive it as their user pointer. DistributionName and HttpUserAgent build the agent
 * string from the os-release file.
 */
#include "core/update/http_client.h"

#include "core/foundation/file_io.h"
#include "core/foundation/numbers.h"
#include "core/foundation/text_file.h"
#include "core/foundation/text_utils.h"
#include "core/foundation/time_utils.h"
#include "core/foundation/version.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

#include <curl/curl.h>

namespace hm {

namespace {

using TClock = std::chrono::steady_clock;

void GlobalInit()
{
    static std::once_flag once;
    // Runs libcurl's global setup once per process, however many clients are constructed.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Unquote(std::string_view value)
{
    // Strips only a matching pair: "Fedora" becomes Fedora. 'x" and a lone " are kept as they are.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

} // namespace

struct THttpClient::THop
{
    CURL* easy = nullptr;
    std::string body;
    std::size_t limit = 0;
    bool overLimit = false;
    const std::atomic<bool>* cancelled = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    CURLcode result = CURLE_OK;

    static std::size_t Write(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* hop = static_cast<THop*>(user);
        const std::size_t bytes = size * count;
        // Comparing against the room left rather than the sum cannot overflow. Since body.size()
        // never exceeds limit, the subtraction stays non-negative and the body stays within the
        // limit.
        if (bytes > hop->limit - hop->body.size()) {
            hop->overLimit = true;
            return 0; // makes libcurl end the transfer with a write error
        }
        hop->body.append(data, bytes);
        return bytes;
    }

    static int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        // Returning nonzero makes libcurl abort the transfer, so a Cancel ends it at the next
        // progress call.
        return static_cast<THop*>(user)->cancelled->load() ? 1 : 0;
    }
};

std::string UrlScheme(std::string_view url)
{
    if (StartsWithIgnoringCase(url, "https://")) {
        return "https";
    }
    if (StartsWithIgnoringCase(url, "http://")) {
        return "http";
    }
    return {};
}

bool RedirectAllowed(std::string_view from, std::string_view to)
{
    const std::string source = UrlScheme(from);
    const std::string target = UrlScheme(to);
    if (source.empty() || target.empty()) {
        return false;
    }
    // Moving from http to https, or between the same schemes, is allowed. https to http is
    // refused, as is any target that is not http or https.
    return !(source == "https" && target == "http");
}

std::string DistributionName(std::string_view osRelease)
{
    std::string pretty, name, version;
    // A key that appears again overrides the earlier value. Lines without '=' are ignored.
    for (const std::string& line : SplitLines(osRelease)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string_view key = std::string_view(line).substr(0, equals);
        std::string value = Unquote(std::string_view(line).substr(equals + 1));
        if (key == "PRETTY_NAME") {
            pretty = std::move(value);
        } else if (key == "NAME") {
            name = std::move(value);
        } else if (key == "VERSION") {
            version = std::move(value);
        }
    }
    // PRETTY_NAME wins. After that comes NAME plus VERSION (for example "Debian" and "12" give
    // "Debian 12"), then NAME alone, and finally "Linux".
    if (!pretty.empty()) {
        return pretty;
    }
    if (!name.empty()) {
        return version.empty() ? name : name + " " + version;
    }
    return "Linux";
}

std::string HttpUserAgent(std::string_view homePage)
{
    // Looked up once per process; later calls reuse the string.
    static const std::string distribution = [] {
        for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
            if (const auto text = ReadWholeFile(path)) {
                return DistributionName(*text);
            }
        }
        return std::string("Linux");
    }();
    // Major and minor only: 1.0402 is "1.04".
    const double shortVersion = std::floor(kProgramVersion * 100.0 + 1e-6) / 100.0;
    // The result reads "Hivemeter/1.04 (<home page>) <distribution>".
    std::string agent = "Hivemeter/" + FormatFixed(shortVersion, 2);
    agent.append(" (").append(homePage).append(") ").append(distribution);
    return agent;
}

THttpClient::THttpClient(THttpOptions options) : m_options(std::move(options))
{
    GlobalInit();
}

THttpClient::~THttpClient() = default;

void THttpClient::SetOptions(THttpOptions options)
{
    m_options = std::move(options);
}

void THttpClient::Cancel() noexcept
{
    // The flag is set before the lock, so a RunHop that has not yet published its handle still
    // sees it when its loop starts.
    m_cancelled.store(true);
    std::lock_guard lock(m_multiMutex);
    if (m_multi != nullptr) {
        curl_multi_wakeup(static_cast<CURLM*>(m_multi));
    }
}

THttpReply THttpClient::Get(const std::string& url)
{
    THttpReply reply;
    reply.Url = url;
    if (UrlScheme(url).empty()) {
        reply.Error = "not an http or https address";
        return reply;
    }
    // A single deadline covers all hops, so redirects share one time budget instead of each
    // getting the full timeout.
    const auto deadline = TClock::now() + m_options.Timeout;
    for (int redirects = 0;; ++redirects) {
        THop hop;
        hop.limit = m_options.BodyLimit;
        hop.cancelled = &m_cancelled;
        hop.easy = curl_easy_init();
        if (hop.easy == nullptr) {
            reply.Error = "cannot create a transfer";
            return reply;
        }
        CURL* easy = hop.easy;
        curl_easy_setopt(easy, CURLOPT_URL, reply.Url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed here instead of by libcurl, so every target passes
        // RedirectAllowed and the redirect limit.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        // Keeps libcurl from using signals for its time-outs, which matters off the main thread.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, hop.error);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, m_options.UserAgent.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &THop::Write);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &THop::Progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &hop);
        // Lets libcurl refuse early when the server announces a larger length. The write callback
        // catches the rest.
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_options.BodyLimit));
        // At least 1 ms, because a time-out of 0 would mean no time-out to libcurl.
        const long left = std::max<long>(MillisecondsLeft(deadline), 1);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, left);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, left);
        if (!m_options.CaFile.empty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, m_options.CaFile.c_str());
        }
        const THttpProxy& proxy = m_options.Proxy;
        if (proxy.Host.empty()) {
            // An empty proxy keeps libcurl from taking one from the environment.
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
        } else {
            curl_easy_setopt(easy, CURLOPT_PROXY, proxy.Host.c_str());
            curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
            curl_easy_setopt(easy, CURLOPT_PROXYPORT, static_cast<long>(proxy.Port > 0 ? proxy.Port : 80));
            if (proxy.UseAuth) {
                curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
                curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy.User.c_str());
                curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy.Password.c_str());
            }
        }

        const bool finished = RunHop(hop, deadline);
        // The status and redirect target are read before cleanup frees the handle.
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        const char* next = nullptr;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &next);
        const std::string redirect = next != nullptr ? next : "";
        curl_easy_cleanup(easy);
        reply.Status = status;

        // The checks run in this order: cancellation, size, transfer error, redirect, status. A
        // cancelled or oversized hop therefore reports that cause rather than the libcurl error it
        // produced.
        if (m_cancelled.load()) {
            reply.Error = "cancelled";
            return reply;
        }
        if (hop.overLimit || hop.result == CURLE_FILESIZE_EXCEEDED) {
            reply.Error =
                "the reply is larger than " + FormatInt(static_cast<std::int64_t>(m_options.BodyLimit)) + " bytes";
            return reply;
        }
        if (!finished || hop.result != CURLE_OK) {
            reply.Error = hop.error[0] != '\0' ? hop.error : curl_easy_strerror(hop.result);
            return reply;
        }
        if (status >= 300 && status < 400 && !redirect.empty()) {
            // With MaxRedirects 2, hops 0 and 1 may redirect; a third redirect fails.
            if (redirects >= m_options.MaxRedirects) {
                reply.Error = "too many redirects";
                return reply;
            }
            if (!RedirectAllowed(reply.Url, redirect)) {
                reply.Error = "refused redirect to " + redirect;
                return reply;
            }
            reply.Url = redirect;
            continue;
        }
        // A 3xx reply with no target ends up here as a status error.
        if (status < 200 || status >= 300) {
            reply.Error = "HTTP status " + FormatInt(status);
            return reply;
        }
        reply.Ok = true;
        reply.Body = std::move(hop.body);
        return reply;
    }
}

bool THttpClient::RunHop(THop& hop, TClock::time_point deadline)
{
    // Uses a new multi handle per hop, published under m_multiMutex so Cancel can wake its poll.
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) {
        hop.result = CURLE_OUT_OF_MEMORY;
        return false;
    }
    curl_multi_add_handle(multi, hop.easy);
    {
        std::lock_guard lock(m_multiMutex);
        m_multi = multi;
    }
    bool finished = false;
    // The checked flag is read after m_multi is set, so a Cancel either is seen here or wakes
    // the poll below.
    while (!m_cancelled.load()) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            break;
        }
        if (running == 0) {
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                // `finished` becomes true only for the DONE message of this handle. A failed
                // perform or a cancel leaves it false.
                if (message->msg == CURLMSG_DONE && message->easy_handle == hop.easy) {
                    hop.result = message->data.result;
                    finished = true;
                }
            }
            break;
        }
        // libcurl ends the transfer at its own time-out; the deadline here is only a backstop.
        if (TClock::now() > deadline + std::chrono::seconds(5)) {
            hop.result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        // Waits up to 1 s for activity or for curl_multi_wakeup from Cancel, then loops to recheck
        // the flag.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    {
        std::lock_guard lock(m_multiMutex);
        // Cleared under the lock before cleanup, so Cancel never wakes a handle that is already
        // freed.
        m_multi = nullptr;
    }
    curl_multi_remove_handle(multi, hop.easy);
    curl_multi_cleanup(multi);
    // A hop that stopped for another reason without setting a code gets a failing result, so
    // callers never see CURLE_OK paired with an unfinished transfer.
    if (!finished && hop.result == CURLE_OK) {
        hop.result = CURLE_ABORTED_BY_CALLBACK;
    }
    return finished;
}

} // namespace hm
