/*
 * Keeps the list of known client versions and answers how a given client version ranks within one
 * family of it. A fetch thread, started lazily by Check, writes the cache file. Check then
 * compares the file's change time with the time last loaded and calls Reload, which swaps in the
 * parsed list only when the whole file reads. The free functions pick and compare versions over
 * any list, and the class methods apply them to the loaded list. Settings sit under
 * m_settingsMutex because the thread copies them through the lambda given in Check, while the list
 * and its flags are left unlocked.
 */
#include "core/update/boinc_versions.h"

#include "core/foundation/file_io.h"
#include "core/foundation/text_file.h"
#include "core/foundation/text_utils.h"
#include "core/foundation/time_utils.h"
#include "core/foundation/translate.h"
#include "core/foundation/xml_parser.h"
#include "core/log/logging.h"
#include "core/settings/ini_file.h"
#include "core/update/update_thread.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include <sys/stat.h>

namespace hm {

namespace {

// Versions are stored to the millionth; sums such as 7 + 20 * 0.01 + 2 * 0.0001 may land one bit
// beside the parsed 7.2002, so they are compared in millionths.
long long Millionths(double version) noexcept
{
    // Rounds to the nearest millionth. For example, 7.2002 becomes 7200200 whichever neighbouring
    // double the sum produced.
    return std::llround(version * 1e6);
}

// Skips items of another family, and of another platform when one is given. It keeps the version
// that `better` prefers over the best so far. `found` makes the first match win regardless of
// `better`, so the -1 start never competes.
template <typename TPick>
double PickVersion(const TBoincVersionList& list, std::string_view platform, std::string_view family, TPick better)
{
    bool found = false;
    double result = -1;
    for (const TBoincVersionItem& item : list) {
        if (!EqualsIgnoringCase(item.description, family) ||
            (!platform.empty() && !ContainsIgnoringCase(item.filename, platform))) {
            continue;
        }
        const double version = item.VersionNumber();
        if (!found || better(version, result)) {
            result = version;
            found = true;
        }
    }
    // Still -1 when no item matched.
    return result;
}

constexpr std::string_view kKeyInterval = "interval";
constexpr std::string_view kKeyAutomatic = "update_automatic";
constexpr std::string_view kKeyMarkClients = "mark_clients";
constexpr std::string_view kKeyProxyUse = "proxy_use_http";
constexpr std::string_view kKeyProxyServer = "proxy_http_server";
constexpr std::string_view kKeyProxyPort = "proxy_http_port";
constexpr std::string_view kKeyProgramFeed = "program_feed";

std::string UrlKey(std::size_t index)
{
    return "url" + std::to_string(index);
}

} // namespace

THttpOptions VersionHttpOptions()
{
    THttpOptions options;
    options.UserAgent = HttpUserAgent(kHivemeterHomePage);
    options.Timeout = std::chrono::seconds(30);
    options.BodyLimit = 4u << 20;
    return options;
}

double OldestVersion(const TBoincVersionList& list, std::string_view platform, std::string_view family)
{
    return PickVersion(list, platform, family, [](double a, double b) { return a < b; });
}

double NewestVersion(const TBoincVersionList& list, std::string_view platform, std::string_view family)
{
    return PickVersion(list, platform, family, [](double a, double b) { return a > b; });
}

// First test: with listed versions 7.16 to 7.24, 7.10 gives -1 because it is below the oldest.
// Second test: 7.20 gives -1 because the newest is larger. 7.24 gives 0, and 7.30 gives 1. With no
// match both picks are -1, so any non-negative version ends at 1.
int CompareVersion(const TBoincVersionList& list, std::string_view platform, std::string_view family, double version)
{
    const long long mine = Millionths(version);
    if (Millionths(OldestVersion(list, platform, family)) > mine) {
        return -1;
    }
    const long long newest = Millionths(NewestVersion(list, platform, family));
    if (newest > mine) {
        return -1;
    }
    return newest != mine ? 1 : 0;
}

bool WriteVersionCache(const std::string& path, const TBoincVersionList& list)
{
    TStringList lines;
    // The declaration goes first; the list writes its own lines after it.
    lines.emplace_back("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>");
    list.Write(lines);
    // Per the header, the text replaces the file in one rename, so a reader never sees a
    // half-written cache.
    return WriteFileAtomic(path, JoinLines(lines));
}

bool ReadVersionCache(const std::string& path, TBoincVersionList& list)
{
    std::optional<std::string> text = ReadWholeFile(path);
    if (!text) {
        return false;
    }
    TXMLParser parser(std::move(*text));
    TXMLItem item;
    bool found = false;
    // Reads items until NextItem returns true. Text between tags is skipped.
    while (!parser.NextItem(item)) {
        if (!item.IsTag) {
            continue;
        }
        // This tag, matched with "versions" and "/", marks the file as found without any items
        // being parsed.
        if (MatchesJoined(item, {}, "versions", "/")) {
            found = true;
        } else if (TXMLParser::Matches(item, "versions")) {
            // Each item brings its own source.
            if (!list.Parse(parser, {})) {
                return false;
            }
            found = true;
        }
    }
    return found;
}

double VersionCacheTime(const std::string& path)
{
    struct stat info
    {};
    if (::stat(path.c_str(), &info) != 0) {
        // A missing file gives 0, which Check treats as "no cache yet".
        return 0;
    }
    // In 100 ns steps, as a file time counts.
    return static_cast<double>(info.st_mtim.tv_sec) + kFileSecondsOffset +
           static_cast<double>(info.st_mtim.tv_nsec / 100) * 1e-7;
}

TBoincVersions::TBoincVersions(const std::string& configDir, THttpOptions http)
    : m_cacheFile(configDir + "/" + std::string(kVersionCacheName)), m_http(std::move(http))
{
    // Built from m_programFeed's initial value; a later LoadSettings may replace it.
    m_downloadUrls = DefaultSources();
}

TBoincVersions::~TBoincVersions()
{
    // Before anything the thread might reach goes away.
    m_thread.reset();
}

std::vector<std::string> TBoincVersions::DefaultSources() const
{
    std::vector<std::string> sources;
    std::string feed;
    {
        std::lock_guard lock(m_settingsMutex);
        feed = m_programFeed;
    }
    if (!feed.empty()) {
        sources.push_back(std::move(feed));
    }
    sources.emplace_back(kBoincDownloadListing);
    return sources;
}

void TBoincVersions::LoadSettings(const TIniFile& ini)
{
    // Read first, so that the DefaultSources fallback below already uses the feed from the file.
    SetProgramFeed(ini.ReadString(kVersionsSection, kKeyProgramFeed, ProgramFeed()));
    std::vector<std::string> urls;
    // Reads url0, url1, … and stops at the first missing key. Empty values and duplicates are
    // dropped. For example, url0=A, url1="", url2=A, url3=B gives [A, B]. If url1 were missing,
    // the result would be only [A].
    for (std::size_t index = 0;; ++index) {
        const std::string* value = ini.FindValue(kVersionsSection, UrlKey(index));
        if (value == nullptr) {
            break;
        }
        if (!value->empty() && std::find(urls.begin(), urls.end(), *value) == urls.end()) {
            urls.push_back(*value);
        }
    }
    if (urls.empty()) {
        urls = DefaultSources();
    }

    std::lock_guard lock(m_settingsMutex);
    m_downloadUrls = std::move(urls);
    // Unlike the keys below, which default to the current value, a missing interval falls back to
    // 86400 s.
    m_interval = ini.ReadInteger(kVersionsSection, kKeyInterval, 86400);
    m_prefUpdate = ini.ReadBool(kVersionsSection, kKeyAutomatic, m_prefUpdate);
    m_prefCheck = ini.ReadString(kVersionsSection, kKeyMarkClients, m_prefCheck);
    m_proxy.SetUseHttpProxy(ini.ReadBool(kVersionsSection, kKeyProxyUse, m_proxy.use_http_proxy()));
    m_proxy.http_server_name = ini.ReadString(kVersionsSection, kKeyProxyServer, m_proxy.http_server_name);
    m_proxy.http_server_port = ini.ReadInteger(kVersionsSection, kKeyProxyPort, m_proxy.http_server_port);
}

void TBoincVersions::SaveSettings(TIniFile& ini) const
{
    {
        std::lock_guard lock(m_settingsMutex);
        // Erasing first removes urlN keys beyond the current count. Otherwise a shorter list would
        // leave old keys that LoadSettings reads back.
        ini.EraseSection(kVersionsSection);
        for (std::size_t index = 0; index < m_downloadUrls.size(); ++index) {
            ini.WriteString(kVersionsSection, UrlKey(index), m_downloadUrls[index]);
        }
        ini.WriteInteger(kVersionsSection, kKeyInterval, m_interval);
        ini.WriteBool(kVersionsSection, kKeyAutomatic, m_prefUpdate);
        ini.WriteString(kVersionsSection, kKeyMarkClients, m_prefCheck);
        ini.WriteBool(kVersionsSection, kKeyProxyUse, m_proxy.use_http_proxy());
        ini.WriteString(kVersionsSection, kKeyProxyServer, m_proxy.http_server_name);
        ini.WriteInteger(kVersionsSection, kKeyProxyPort, m_proxy.http_server_port);
        ini.WriteString(kVersionsSection, kKeyProgramFeed, m_programFeed);
    }
}

void TBoincVersions::Check(bool updateNow)
{
    if (!m_thread) {
        // Created once. The lambda hands the thread copies of the fetch settings taken under the
        // mutex, so later edits reach its next pass.
        m_thread = std::make_unique<TUpdateThread>(m_cacheFile, m_http, [this] {
            std::lock_guard lock(m_settingsMutex);
            return TVersionFetchSettings{m_downloadUrls, m_proxy, m_interval, m_prefUpdate};
        });
    }
    if (updateNow) {
        m_thread->RequestUpdate();
    }
    const double cacheTime = last_update();
    // Reloads only when a cache file exists and its time differs from the last one loaded.
    // Repeated calls therefore do not reread an unchanged file.
    if (cacheTime != 0 && cacheTime != m_loadedTime) {
        Reload(cacheTime);
    }
}

void TBoincVersions::Reload(double cacheTime)
{
    // Read into a list of its own: a cache that does not read leaves the known list alone.
    TBoincVersionList fresh;
    if (ReadVersionCache(m_cacheFile, fresh)) {
        m_list = std::move(fresh);
        m_updated = true;
        // m_updated stays set until updated() is called.
        LogAdd({}, _("Found information about client versions"), llNormal);
    } else {
        LogAdd({}, _("Couldn't read versions information"), llError);
    }
    // Either way the same file is not read again until it changes.
    m_loadedTime = cacheTime;
}

bool TBoincVersions::updating() const
{
    // False before the first Check, since no thread exists yet.
    return m_thread && m_thread->Busy();
}

bool TBoincVersions::updated()
{
    // Returns the flag and resets it in one step, so each reload is reported once.
    return std::exchange(m_updated, false);
}

std::int32_t TBoincVersions::interval() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_interval;
}

void TBoincVersions::SetInterval(std::int32_t seconds)
{
    std::lock_guard lock(m_settingsMutex);
    m_interval = seconds;
}

std::vector<std::string> TBoincVersions::download_urls() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_downloadUrls;
}

void TBoincVersions::SetDownloadUrls(std::vector<std::string> urls)
{
    std::lock_guard lock(m_settingsMutex);
    m_downloadUrls = std::move(urls);
}

TProxyInfo TBoincVersions::proxy() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_proxy;
}

void TBoincVersions::SetProxy(const TProxyInfo& proxy)
{
    std::lock_guard lock(m_settingsMutex);
    m_proxy = proxy;
}

std::string TBoincVersions::pref_check() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_prefCheck;
}

void TBoincVersions::SetPrefCheck(std::string family)
{
    std::lock_guard lock(m_settingsMutex);
    m_prefCheck = std::move(family);
}

bool TBoincVersions::pref_update() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_prefUpdate;
}

void TBoincVersions::SetPrefUpdate(bool automatic)
{
    std::lock_guard lock(m_settingsMutex);
    m_prefUpdate = automatic;
}

std::string TBoincVersions::ProgramFeed() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_programFeed;
}

void TBoincVersions::SetProgramFeed(std::string url)
{
    std::lock_guard lock(m_settingsMutex);
    m_programFeed = std::move(url);
}

double TBoincVersions::OldestVersion(std::string_view platform, std::string_view family) const
{
    return hm::OldestVersion(m_list, platform, family);
}

double TBoincVersions::NewestVersion(std::string_view platform, std::string_view family) const
{
    return hm::NewestVersion(m_list, platform, family);
}

int TBoincVersions::CompareVersion(std::string_view platform, std::string_view family, double version) const
{
    return hm::CompareVersion(m_list, platform, family, version);
}

// Without a chosen family, no client is marked. Otherwise the result is true only when
// CompareVersion returns -1, meaning a listed version of that family and platform is newer than
// `version`, or `version` is older than all of them.
bool TBoincVersions::IsOlderClient(std::string_view platformName, double version) const
{
    const std::string family = pref_check();
    return !family.empty() && CompareVersion(platformName, family, version) < 0;
}

} // namespace hm
