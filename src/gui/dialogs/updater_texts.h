#pragma once

#include "core/model/boinc_version.h"
#include "core/model/proxy_info.h"

#include <string>
#include <string_view>
#include <vector>

namespace hm {

struct TNumberFormat;

// The versions of one family, in the order the list holds them.
struct TVersionGroup
{
    std::string Family;
    std::string Caption;    // the family, translated, with "(USE AT YOUR OWN RISK)" for development
    std::vector<int> Items; // indexes into the version list
};

// One group per family (exact names), in the order of their first version.
std::vector<TVersionGroup> GroupVersions(const TBoincVersionList& list);

// A download source as the window takes it: an http or https address with a dot in it.
bool AcceptedSite(std::string_view text);

// The proxy as "server:port" (port 80 when it has none); the placeholder "server:port" without a
// server.
std::string ProxyText(const TProxyInfo& proxy);
// Takes "server:port": the server before the first ":", the port after it when it is a whole
// number from 1 to 65535. False (and nothing changed) for a text without ":".
bool ReadProxyText(std::string_view text, TProxyInfo& proxy);

// The status line under the versions: a fetch running, just finished (2 seconds), the time to
// the next automatic one, or the age of the list when fetching is manual. Times in seconds since
// 1601 (the cache file's time base).
std::string NextUpdateText(bool updating, double lastUpdate, double now, bool automatic, double interval,
                           const TNumberFormat& numbers);

// "dbplatform - version" of each platform of the family (ignoring case), the first item of each
// platform only.
std::vector<std::string> PlatformLines(const TBoincVersionList& list, std::string_view family);

} // namespace hm
