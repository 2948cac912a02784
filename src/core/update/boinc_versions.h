#pragma once

#include "core/model/boinc_version.h"
#include "core/model/proxy_info.h"
#include "core/update/http_client.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hm {

class TIniFile;
class TUpdateThread;

inline constexpr std::string_view kVersionsSection = "Versions";
inline constexpr std::string_view kVersionCacheName = "versions.xml";
// The BOINC project's own listing of its client downloads, development versions included.
inline constexpr std::string_view kBoincDownloadListing = "https://boinc.berkeley.edu/download.php?xml=1&dev=1";
// The program's own version feed; the "program_feed" key of the settings replaces it. Empty: none.
inline constexpr std::string_view kDefaultProgramFeed = "";
inline constexpr std::string_view kHivemeterHomePage = "https://hivemeter.org/";
// The version family under which the program's own feed lists its versions.
inline constexpr std::string_view kProgramVersionFamily = "Hivemeter version";

// The HTTP options of the fetch passes: the program's user agent, 30 s, 4 MiB.
THttpOptions VersionHttpOptions();

// Over the items whose description equals `family` (ignoring case) and, when `platform` is not
// empty, whose file name contains it (ignoring case): the smallest or largest version; -1 when
// none matches.
double OldestVersion(const TBoincVersionList& list, std::string_view platform, std::string_view family);
double NewestVersion(const TBoincVersionList& list, std::string_view platform, std::string_view family);
// -1 when a listed version is newer than `version`, 0 when `version` is the newest listed, 1
// when it is newer than all or nothing matches. Versions count as equal to the millionth.
int CompareVersion(const TBoincVersionList& list, std::string_view platform, std::string_view family, double version);

// "versions.xml": the declaration and the list, CR LF lines, replaced in one rename.
[[nodiscard]] bool WriteVersionCache(const std::string& path, const TBoincVersionList& list);
// Appends the items of every `versions` element; false when there is none or one is cut off.
[[nodiscard]] bool ReadVersionCache(const std::string& path, TBoincVersionList& list);
// The file's last change in seconds since 1601-01-01 UTC; 0 when it does not exist.
double VersionCacheTime(const std::string& path);

// Which client versions exist: the list read from a configurable set of web sources by a fetch
// thread, which hands it over only through the cache file "versions.xml" in the settings folder.
// Everything but the settings is for the window thread; the settings may be edited while the
// thread runs, which works on copies of them.
class TBoincVersions
{
public:
    // `configDir`: the settings folder. No thread runs before the first Check.
    explicit TBoincVersions(const std::string& configDir, THttpOptions http = VersionHttpOptions());
    // Stops the fetch thread (a running pass is abandoned) and joins it.
    ~TBoincVersions();
    TBoincVersions(const TBoincVersions&) = delete;
    TBoincVersions& operator=(const TBoincVersions&) = delete;

    void LoadSettings(const TIniFile& ini);
    // Replaces the whole section (the file is written by its owner).
    void SaveSettings(TIniFile& ini) const;

    // Starts the thread if needed, asks it for a pass when `updateNow`, and reloads the list when
    // the cache file changed since the last reload.
    void Check(bool updateNow);

    bool updating() const;
    double last_update() const { return VersionCacheTime(m_cacheFile); }
    // Whether the list was reloaded since the last call; the call clears it.
    bool updated();

    std::int32_t interval() const;
    void SetInterval(std::int32_t seconds);
    std::vector<std::string> download_urls() const;
    void SetDownloadUrls(std::vector<std::string> urls);
    TProxyInfo proxy() const;
    void SetProxy(const TProxyInfo& proxy);
    std::string pref_check() const;
    void SetPrefCheck(std::string family);
    bool pref_update() const;
    void SetPrefUpdate(bool automatic);
    // The program's own feed among the default sources; empty: left out.
    std::string ProgramFeed() const;
    void SetProgramFeed(std::string url);
    // The program's feed (when set) and the BOINC download listing.
    std::vector<std::string> DefaultSources() const;

    const std::string& CacheFile() const { return m_cacheFile; }
    const TBoincVersionList& Versions() const { return m_list; }

    double OldestVersion(std::string_view platform, std::string_view family) const;
    double NewestVersion(std::string_view platform, std::string_view family) const;
    int CompareVersion(std::string_view platform, std::string_view family, double version) const;
    // Whether a client of this platform and version is older than the newest of the family chosen
    // in pref_check; never when none is chosen.
    bool IsOlderClient(std::string_view platformName, double version) const;

private:
    void Reload(double cacheTime);

    const std::string m_cacheFile;
    const THttpOptions m_http;

    mutable std::mutex m_settingsMutex;
    std::int32_t m_interval = 86400;
    std::vector<std::string> m_downloadUrls;
    TProxyInfo m_proxy;
    std::string m_prefCheck;
    bool m_prefUpdate = false;
    std::string m_programFeed{kDefaultProgramFeed};

    TBoincVersionList m_list;
    double m_loadedTime = 0;
    bool m_updated = false;
    // Last member: destroyed (stopped and joined) first.
    std::unique_ptr<TUpdateThread> m_thread;
};

} // namespace hm
