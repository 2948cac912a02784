/*
 * Helpers behind the BOINC versions window. They group the version list by family, check
 * download-site and proxy texts, and compose the status line and platform lines. They keep no
 * state of their own; the window calls them on each rebuild or edit.
 */
#include "gui/dialogs/updater_texts.h"

#include "core/foundation/str_format.h"
#include "core/foundation/text_utils.h"
#include "core/foundation/translate.h"
#include "gui/grid/grid_format.h"

#include <algorithm>
#include <charconv>

namespace hm {

namespace {

// The version families of BOINC's version list and of ours, named here for the catalogue.
[[maybe_unused]] constexpr const char* kKnownFamilies[] = {
    N_("Recommended version"),
    N_("Development version"),
    N_("Older version"),
    N_("Hivemeter version"),
};

} // namespace

std::vector<TVersionGroup> GroupVersions(const TBoincVersionList& list)
{
    std::vector<TVersionGroup> groups;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const std::string& family = list[i].description;
        // A linear search over the groups found so far keeps them in order of first appearance.
        // For example, families A, B, A give group A with items 0 and 2, then group B with item 1.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&family](const TVersionGroup& candidate) { return candidate.Family == family; });
        if (group == groups.end()) {
            TVersionGroup added;
            added.Family = family;
            added.Caption = Translate(family.c_str()); // one of kKnownFamilies, or as it stands
            // Any family whose name contains "development", in any case, gets the warning appended
            // after its translated caption.
            if (ContainsIgnoringCase(family, "development")) {
                added.Caption.append(" ").append(_("(USE AT YOUR OWN RISK)"));
            }
            groups.push_back(std::move(added));
            group = std::prev(groups.end());
        }
        group->Items.push_back(static_cast<int>(i));
    }
    return groups;
}

bool AcceptedSite(std::string_view text)
{
    // Both conditions must hold. A text with the scheme but no dot anywhere is refused, and so is
    // a dotted text with any other scheme.
    return (StartsWithIgnoringCase(text, "http://") || StartsWithIgnoringCase(text, "https://")) &&
           text.find('.') != std::string_view::npos;
}

std::string ProxyText(const TProxyInfo& proxy)
{
    if (proxy.http_server_name.empty()) {
        return "server:port";
    }
    // A port of zero or below shows as 80. For example, server gate with port 0 gives "gate:80".
    return StrFormat("%s:%d", proxy.http_server_name.c_str(),
                     proxy.http_server_port > 0 ? static_cast<int>(proxy.http_server_port) : 80);
}

bool ReadProxyText(std::string_view text, TProxyInfo& proxy)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    // The server name is taken even when the port part is bad. "gate:abc" sets the name to gate,
    // keeps the old port and still returns true.
    proxy.http_server_name = std::string(text.substr(0, colon));
    const std::string_view port = text.substr(colon + 1);
    int value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars must consume the whole remainder, so "8080x" or a second colon leaves the port
    // unchanged.
    if (error == std::errc() && end == port.data() + port.size() && value >= 1 && value <= 65535) {
        proxy.http_server_port = value;
    }
    return true;
}

std::string NextUpdateText(bool updating, double lastUpdate, double now, bool automatic, double interval,
                           const TNumberFormat& numbers)
{
    if (updating) {
        return _("Update in progress ...");
    }
    // For 2 seconds after the last update the line reads "finished" instead of showing a
    // countdown.
    if (now - lastUpdate < 2) {
        return _("Update finished");
    }
    if (automatic) {
        // The remaining time is clamped to zero once the interval has passed, so an overdue check
        // never shows a negative duration.
        return StrFormat(_("Next update in %s hours"),
                         FormatDuration(2, std::max(0.0, lastUpdate + interval - now), numbers).c_str());
    }
    return StrFormat(_("Last update %s hours ago. Auto-update disabled."),
                     FormatDuration(2, std::max(0.0, now - lastUpdate), numbers).c_str());
}

std::vector<std::string> PlatformLines(const TBoincVersionList& list, std::string_view family)
{
    std::vector<std::string> lines;
    std::vector<std::string> seen;
    // seen keeps only the first item of each dbplatform, in list order. Items without a dbplatform
    // are skipped.
    for (const TBoincVersionItem& item : list) {
        if (!EqualsIgnoringCase(item.description, family) || item.dbplatform.empty() ||
            std::find(seen.begin(), seen.end(), item.dbplatform) != seen.end()) {
            continue;
        }
        seen.push_back(item.dbplatform);
        lines.push_back(item.dbplatform + " - " + item.version_str());
    }
    return lines;
}

} // namespace hm
