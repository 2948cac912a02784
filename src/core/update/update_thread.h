#pragma once

#include "core/model/boinc_version.h"
#include "core/model/proxy_info.h"
#include "core/update/http_client.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hm {

// What one fetch pass works with: a copy taken from the service at the start of each round, so
// the window may edit the settings while a pass runs.
struct TVersionFetchSettings
{
    std::vector<std::string> Sources;
    TProxyInfo Proxy;
    std::int32_t Interval = 86400; // seconds
    bool Automatic = false;
};

// THttpOptions for a pass: the base options with the proxy's HTTP settings when it is switched on.
THttpOptions PassHttpOptions(THttpOptions base, const TProxyInfo& proxy);

// Fetches every non-empty source in order into one list. A source that fails is logged and
// skipped. Nothing when no source answered at all, or when the client was cancelled.
std::optional<TBoincVersionList> FetchVersionFeeds(THttpClient& client, const std::vector<std::string>& sources);

// The fetch thread of the version service. It starts at once (at a lower priority), fetches when
// asked to or when the cache is older than the interval and automatic fetching is on, writes the
// result to the cache file and otherwise waits, up to a minute at a time. Its waits and a running
// fetch end at once on RequestUpdate or Stop.
class TUpdateThread
{
public:
    using TSettingsSnapshot = std::function<TVersionFetchSettings()>;

    // `settings` is called on the thread at the start of every round.
    TUpdateThread(std::string cacheFile, THttpOptions http, TSettingsSnapshot settings);
    ~TUpdateThread();
    TUpdateThread(const TUpdateThread&) = delete;
    TUpdateThread& operator=(const TUpdateThread&) = delete;

    // A fetch pass as soon as the thread is free ("update now").
    void RequestUpdate();
    // True while a pass runs or a requested one has not begun yet.
    bool Busy() const;
    // Ends the wait or the running pass (its sources are abandoned and the cache left alone) and
    // joins the thread. Idempotent.
    void Stop();

private:
    void Run();
    bool Due(const TVersionFetchSettings& settings) const;
    void Pass(const TVersionFetchSettings& settings);

    const std::string m_cacheFile;
    const THttpOptions m_http;
    const TSettingsSnapshot m_settings;
    THttpClient m_client;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_updateNow = false;
    bool m_stop = false;
    std::atomic<bool> m_busy{false};
    // The last pass that left the cache as it was (file seconds; thread only): the next automatic
    // pass waits an interval from then, as it would after a successful one.
    double m_lastFailedPass = 0;
    std::thread m_thread;
};

} // namespace hm
