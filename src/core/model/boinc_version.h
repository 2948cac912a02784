#pragma once

#include "core/foundation/text_file.h"
#include "core/foundation/xml_parser.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hm {

// One downloadable version from a version feed or from the "versions.xml" cache.
class TBoincVersionItem
{
public:
    // `source`: the address of the feed the item comes from.
    explicit TBoincVersionItem(std::string source = {});

    // Reads up to </version>; false when the text ends first. A relative `url` is completed from
    // the source's scheme and host.
    bool Parse(TXMLParser& parser);
    // "<version>", one element per line without indentation, "</version>".
    void Write(TStringList& lines) const;
    void Assign(const TBoincVersionItem& source) { *this = source; }

    const std::string& source() const noexcept { return m_source; }
    // `version_num`, or when that is not above 0 the version in the file name
    // ("boinc_7.20.2_x86_64-pc-linux-gnu.sh" gives 7.2002); -1 when there is none.
    double VersionNumber() const;
    // "7.20.2"; empty without a version number.
    std::string version_str() const;

    friend bool operator==(const TBoincVersionItem&, const TBoincVersionItem&) = default;

    std::string platform;
    std::string dbplatform;
    std::string description; // the version family ("Recommended version", ...)
    std::string date;
    double version_num = -1; // major + minor/100 + release/10000 + beta/1000000
    std::string url;
    std::string filename;
    double size_mb = 0;
    std::string md5;
    std::string installer;
    std::string issues;   // raw, trimmed
    std::string features; // raw, trimmed
    bool updated = true;

private:
    std::string m_source;
};

// Makes a download address absolute: one that starts with a scheme ("https://") stays; anything
// else gets the scheme and host of `source` in front ("https://host/"), or the whole source when
// that has no scheme.
std::string AbsoluteVersionUrl(std::string_view url, std::string_view source);

// The versions of one or more feeds, in the order read.
class TBoincVersionList
{
public:
    // Reads from the parser's position up to </versions>, appending each complete `version` with
    // the given source; an item cut off by the end of the text is dropped. False when </versions>
    // is never reached.
    bool Parse(TXMLParser& parser, const std::string& source);
    // "<versions>", the items, "</versions>"; an empty list is "<versions/>".
    void Write(TStringList& lines) const;

    std::size_t Count() const noexcept { return m_items.size(); }
    TBoincVersionItem& operator[](std::size_t index) { return m_items[index]; }
    const TBoincVersionItem& operator[](std::size_t index) const { return m_items[index]; }
    auto begin() const noexcept { return m_items.begin(); }
    auto end() const noexcept { return m_items.end(); }
    void Clear() { m_items.clear(); }
    void Add(TBoincVersionItem item) { m_items.push_back(std::move(item)); }

private:
    std::vector<TBoincVersionItem> m_items;
};

} // namespace hm
