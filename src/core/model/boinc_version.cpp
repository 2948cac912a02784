/*
 * Reads and writes lists of BOINC client versions. TBoincVersionList::Parse creates one
 * TBoincVersionItem per version element and seeds it with the list's source. Each item reads its
 * fields and resolves a relative download URL against that source. VersionNumber falls back to the
 * number in the installer's file name when version_num is not positive. Write emits each field as
 * one element.
 */
#include "core/model/boinc_version.h"

#include "core/foundation/numbers.h"
#include "core/foundation/text_utils.h"
#include "core/foundation/version.h"
#include "core/foundation/xml_text.h"
#include "core/model/read_helpers.h"

namespace hm {

namespace {

bool IsSchemeChar(char c, bool first) noexcept
{
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Follows the URI scheme rule: a letter first, then letters, digits, '+', '-' or '.'.
    return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

bool HasScheme(std::string_view url) noexcept
{
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    for (std::size_t i = 0; i < colon; ++i) {
        if (!IsSchemeChar(url[i], i == 0)) {
            return false;
        }
    }
    return true;
}

void AddLine(TStringList& lines, std::string_view name, std::string_view value)
{
    lines.push_back(XmlElement(name, value));
}

} // namespace

std::string AbsoluteVersionUrl(std::string_view url, std::string_view source)
{
    // An empty URL, or one with its own scheme, is returned unchanged.
    if (url.empty() || HasScheme(url)) {
        return std::string(url);
    }
    // "scheme:", "", host, path...
    const std::size_t firstSlash = source.find('/');
    const std::string_view first = source.substr(0, firstSlash);
    std::string prefix;
    if (!first.empty() && first.back() == ':') {
        std::string_view host;
        if (firstSlash != std::string_view::npos) {
            const std::size_t secondSlash = source.find('/', firstSlash + 1);
            if (secondSlash != std::string_view::npos) {
                const std::size_t hostEnd = source.find('/', secondSlash + 1);
                host = source.substr(secondSlash + 1,
                                     hostEnd == std::string_view::npos ? hostEnd : hostEnd - secondSlash - 1);
            }
        }
        prefix.append(first).append("//").append(host).append("/");
    } else {
        // A source without a scheme is used as a plain prefix with no slash added: "files/" and
        // "a.exe" give "files/a.exe".
        prefix.assign(source);
    }
    return prefix.append(url);
}

TBoincVersionItem::TBoincVersionItem(std::string source) : m_source(std::move(source))
{}

bool TBoincVersionItem::Parse(TXMLParser& parser)
{
    TXMLItem item;
    std::string text;
    while (!parser.NextItem(item)) {
        if (MatchesJoined(item, "/", "version", {})) {
            return true;
        }
        if (parser.ReadString(item, "source", text)) {
            // The source is taken as it stands when each tag is read. A url that comes before the
            // source element resolves against the list's source.
            m_source = XmlUnescape(text);
        } else if (parser.ReadString(item, "version_num", text)) {
            version_num = ParseVersion(text);
        } else if (parser.ReadString(item, "url", text)) {
            url = AbsoluteVersionUrl(text, m_source);
        } else if (parser.ReadRaw(item, "issues", text)) {
            issues = TrimBlanks(text);
        } else if (parser.ReadRaw(item, "features", text)) {
            features = TrimBlanks(text);
        } else {
            parser.ReadString(item, "platform", platform) || parser.ReadString(item, "dbplatform", dbplatform) ||
                parser.ReadString(item, "description", description) || parser.ReadString(item, "date", date) ||
                parser.ReadString(item, "filename", filename) || parser.ReadFloat(item, "size_mb", size_mb) ||
                parser.ReadString(item, "md5", md5) || parser.ReadString(item, "installer", installer);
        }
    }
    return false;
}

void TBoincVersionItem::Write(TStringList& lines) const
{
    lines.emplace_back("<version>");
    // The source is escaped here because Parse unescapes it on reading.
    AddLine(lines, "source", XmlEscape(m_source));
    AddLine(lines, "platform", platform);
    AddLine(lines, "dbplatform", dbplatform);
    AddLine(lines, "description", description);
    AddLine(lines, "date", date);
    // version_num is written with six decimals and size_mb with three.
    AddLine(lines, "version_num", FormatFixed(version_num, 6));
    AddLine(lines, "url", url);
    AddLine(lines, "filename", filename);
    AddLine(lines, "size_mb", FormatFixed(size_mb, 3));
    AddLine(lines, "md5", md5);
    AddLine(lines, "installer", installer);
    AddLine(lines, "issues", issues);
    AddLine(lines, "features", features);
    lines.emplace_back("</version>");
}

double TBoincVersionItem::VersionNumber() const
{
    if (version_num > 0) {
        return version_num;
    }
    // "boinc_7.20.2_windows_x86_64.exe": the version stands between the first two underscores.
    const std::size_t first = filename.find('_');
    // A file name without an underscore has no version. With only one underscore, everything after
    // it, extension included, is parsed.
    if (first == std::string::npos) {
        return -1;
    }
    const std::size_t second = filename.find('_', first + 1);
    const std::string_view part = std::string_view(filename).substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    const double number = ParseVersion(part);
    // A part that does not parse to a positive number also yields -1.
    return number > 0 ? number : -1;
}

std::string TBoincVersionItem::version_str() const
{
    return FormatVersion(VersionNumber());
}

bool TBoincVersionList::Parse(TXMLParser& parser, const std::string& source)
{
    TXMLItem item;
    while (!parser.NextItem(item)) {
        if (MatchesJoined(item, "/", "versions", {})) {
            return true;
        }
        // Only an opening version tag starts an item, and other items are passed over. An item
        // that ends before its closing tag fails the whole list, and the items already added stay.
        if (item.IsTag && TXMLParser::Matches(item, "version")) {
            TBoincVersionItem version(source);
            if (!version.Parse(parser)) {
                return false;
            }
            m_items.push_back(std::move(version));
        }
    }
    return false;
}

void TBoincVersionList::Write(TStringList& lines) const
{
    // An empty list is written in the self-closing form.
    if (m_items.empty()) {
        lines.emplace_back("<versions/>");
        return;
    }
    lines.emplace_back("<versions>");
    for (const TBoincVersionItem& item : m_items) {
        item.Write(lines);
    }
    lines.emplace_back("</versions>");
}

} // namespace hm
