#include "core/update/update_thread.h"

#include "core/foundation/process.h"
#include "core/foundation/time_utils.h"
#include "core/foundation/translate.h"
#include "core/foundation/version.h"
#include "core/foundation/xml_parser.h"
#include "core/log/log.h"
#include "core/log/logging.h"
#include "core/update/boinc_versions.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

namespace hm {

namespace {

// The longest wait between two looks at the clock and the settings.
constexpr auto kRoundWait = std::chrono::seconds(60);

// Linux keeps a nice value per thread; raising it needs no privilege.
void LowerThisThreadsPriority()
{
    const pid_t thread = ::gettid();
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (errno == 0) {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), std::min(current + 5, 19));
    }
}

} // namespace

THttpOptions PassHttpOptions(THttpOptions base, const TProxyInfo& proxy)
{
    base.Proxy = {};
    if (proxy.use_http_proxy() && !proxy.http_server_name.empty()) {
        base.Proxy.Host = proxy.http_server_name;
        base.Proxy.Port = proxy.http_server_port > 0 ? proxy.http_server_port : 80;
        base.Proxy.UseAuth = proxy.use_http_auth;
        if (proxy.use_http_auth) {
            base.Proxy.User = proxy.http_user_name;
            base.Proxy.Password = proxy.http_user_passwd;
        }
    }
    return base;
}

std::optional<TBoincVersionList> FetchVersionFeeds(THttpClient& client, const std::vector<std::string>& sources)
{
    TBoincVersionList list;
    bool answered = false;
    for (const std::string& source : sources) {
        if (source.empty()) {
            continue;
        }
        THttpReply reply = client.Get(source);
        if (client.Cancelled()) {
            return std::nullopt;
        }
        if (!reply.Ok) {
            LogAdd({},
                   TranslatedFormat(N_("Failed to get version information from %s"), source.c_str()) + " (" +
                       reply.Error + ")",
                   llError);
            continue;
        }
        answered = true;
        if (!reply.Body.empty()) {
            // Every complete `version` up to </versions> or the end of the body; the return value
            // only tells which of the two came first.
            TXMLParser parser(std::move(reply.Body));
            (void)list.Parse(parser, source);
        }
    }
    if (!answered) {
        return std::nullopt;
    }
    return list;
}

TUpdateThread::TUpdateThread(std::string cacheFile, THttpOptions http, TSettingsSnapshot settings)
    : m_cacheFile(std::move(cacheFile)), m_http(std::move(http)), m_settings(std::move(settings)), m_client(m_http)
{
    m_thread = std::thread([this] { Run(); });
}

TUpdateThread::~TUpdateThread()
{
    Stop();
}

void TUpdateThread::RequestUpdate()
{
    {
        std::lock_guard lock(m_mutex);
        m_updateNow = true;
    }
    m_wake.notify_all();
}

bool TUpdateThread::Busy() const
{
    // Both under the lock: the pass takes the request and turns busy under it, so the two are
    // never seen in between (a look at m_busy before the lock could miss both).
    std::lock_guard lock(m_mutex);
    return m_busy.load() || (m_updateNow && !m_stop);
}

void TUpdateThread::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_client.Cancel();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void TUpdateThread::Run()
{
    NameThisThread("hm-versions");
    LowerThisThreadsPriority();
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        // Taken before the pass: a request that comes while it runs gets a pass of its own. Busy
        // from the moment the request is taken, so that Busy never answers false in between.
        const bool asked = std::exchange(m_updateNow, false);
        m_busy.store(asked);
        lock.unlock();
        const TVersionFetchSettings settings = m_settings();
        if (asked || Due(settings)) {
            m_busy.store(true);
            Pass(settings);
        }
        m_busy.store(false);
        lock.lock();
        m_wake.wait_for(lock, kRoundWait, [this] { return m_stop || m_updateNow; });
    }
}

bool TUpdateThread::Due(const TVersionFetchSettings& settings) const
{
    if (!settings.Automatic) {
        return false;
    }
    const double last = std::max(VersionCacheTime(m_cacheFile), m_lastFailedPass);
    return last + settings.Interval <= NowFileSeconds();
}

void TUpdateThread::Pass(const TVersionFetchSettings& settings)
{
    LogAdd({}, _("Checking download sources for new versions"), llNormal);
    m_client.SetOptions(PassHttpOptions(m_http, settings.Proxy));
    const std::optional<TBoincVersionList> list = FetchVersionFeeds(m_client, settings.Sources);
    if (m_client.Cancelled()) {
        return;
    }
    if (!list) {
        // An outage must not erase what is known: the cache stays as it is.
        LogAdd({}, _("No download source answered; the versions known so far are kept"), llError);
        m_lastFailedPass = NowFileSeconds();
        return;
    }
    if (!WriteVersionCache(m_cacheFile, *list)) {
        LogAdd({}, _("Couldn't save versions information"), llError);
        m_lastFailedPass = NowFileSeconds();
        return;
    }
    if (hm::CompareVersion(*list, {}, kProgramVersionFamily, kProgramVersion) < 0) {
        LogAdd({}, _("There is a newer Hivemeter version available"), llError);
    }
}

} // namespace hm
