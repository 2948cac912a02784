/*
 * Text helpers for display, CSV fields, file names, URLs, e-mail checks and comparison that
 * ignores case. Widths for display count UTF-8 characters by skipping continuation bytes.
 * Ellipsize cuts on a character boundary found by PrefixBytes, and ShortenPathToWidth drops whole
 * folders through CutFirstDirectory. Every comparison that ignores case lowers one byte at a time
 * with the one-character LowerAscii.
 */
#include "core/foundation/text_utils.h"

#include <algorithm>
#include <utility>

namespace hm {

namespace {

bool IsUtf8Continuation(char c) noexcept
{
    // Bytes of the form 10xxxxxx continue a UTF-8 character; every other byte starts one.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t CharacterCount(std::string_view text) noexcept
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !IsUtf8Continuation(c); }));
}

// Byte length of the first `count` characters.
std::size_t PrefixBytes(std::string_view text, std::size_t count) noexcept
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!IsUtf8Continuation(text[i])) {
            // Answers the byte offset where character number count (counted from 0) starts;
            // "héllo" with count 2 gives 3, since "é" takes two bytes.
            if (characters == count) {
                return i;
            }
            ++characters;
        }
    }
    return text.size();
}

bool IsAsciiAlnum(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A domain label: letters, digits, "-" and "_", with at least one letter or digit.
bool IsDomainLabel(std::string_view part) noexcept
{
    bool alnum = false;
    for (char c : part) {
        if (IsAsciiAlnum(c)) {
            alnum = true;
        } else if (c != '-' && c != '_') {
            return false;
        }
    }
    // An empty label, or one such as "--", has no letter or digit and fails.
    return alnum;
}

// Drops the first folder level of `dir` (which ends with "/"), marking the cut with ".../" and
// keeping a leading "/". Runs of slashes count as one.
void CutFirstDirectory(std::string& dir)
{
    std::string_view rest(dir);
    const bool root = rest.starts_with('/');
    while (rest.starts_with('/')) {
        rest.remove_prefix(1);
    }
    // Skipping an earlier mark keeps a single ".../": "/.../b/c/" becomes "/.../c/".
    if (rest.starts_with(".../")) {
        rest.remove_prefix(4); // the mark of an earlier cut
    }
    std::string cut;
    if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
        rest.remove_prefix(slash);
        while (rest.starts_with('/')) {
            rest.remove_prefix(1);
        }
        cut = ".../" + std::string(rest);
    }
    // A dir with nothing left after an earlier mark, such as ".../", becomes empty, which ends the
    // loop in ShortenPathToWidth.
    dir = root && !cut.empty() ? "/" + cut : std::move(cut);
}

} // namespace

std::string Ellipsize(std::string_view text, int length)
{
    // A negative length acts as 0. A text that fits is kept whole; otherwise the first length - 3
    // characters are kept and "..." is added, so "abcdefgh" with length 6 gives "abc...".
    if (CharacterCount(text) <= static_cast<std::size_t>(std::max(length, 0))) {
        return std::string(text);
    }
    const std::size_t keep = PrefixBytes(text, static_cast<std::size_t>(std::max(length - 3, 0)));
    std::string out(text.substr(0, keep));
    out.append("...");
    return out;
}

std::string CsvSafe(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto code = static_cast<unsigned char>(c);
        // Double quotes become single quotes and each line break becomes the two characters \n,
        // while ";", control bytes and bytes above 127 are dropped, so the result holds no ";" and
        // no line break.
        if (c == '"') {
            out.push_back('\'');
        } else if (c == '\n' || c == '\r') {
            out.append("\\n");
            const char partner = c == '\n' ? '\r' : '\n';
            if (i + 1 < text.size() && text[i + 1] == partner) {
                ++i; // CR LF and LF CR are one line break
            }
        } else if (c != ';' && code >= 32 && code <= 127) {
            out.push_back(c);
        }
    }
    return out;
}

std::string SafeFileName(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        // Each byte is replaced one for one, so a two-byte UTF-8 character becomes "__".
        if (!IsAsciiAlnum(c) && c != '-' && c != '.' && c != '_') {
            c = '_';
        }
    }
    return out;
}

std::vector<std::string> SplitString(std::string_view text, char delimiter)
{
    std::vector<std::string> fields;
    // An empty text gives no fields, and a trailing delimiter gives no empty last field: "a,,b,"
    // gives "a", "" and "b".
    while (!text.empty()) {
        const std::size_t end = text.find(delimiter);
        fields.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return fields;
}

std::string CanonicalUrl(std::string_view text)
{
    std::string_view rest = text;
    bool https = false;
    if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos) {
        https = text.starts_with("https:");
        rest = text.substr(scheme + 3);
    }
    std::string out = https ? "https://" : "http://";
    const std::size_t start = out.size();
    for (char c : rest) {
        if (c == '/' && out.size() > start && out.back() == '/') {
            continue;
        }
        out.push_back(c);
    }
    if (out.size() > start && out.back() != '/') {
        out.push_back('/');
    }
    return out;
}

bool IsValidEmail(std::string_view text)
{
    text = TrimBlanks(text);
    int atCount = 0;
    int parts = 0;
    int partsBeforeAt = 0;
    std::string_view previous;
    std::size_t partStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Control bytes, blanks, "<", ">" and "?" anywhere in the text reject the address.
        if (static_cast<unsigned char>(c) < '!' || c == '<' || c == '>' || c == '?') {
            return false;
        }
        if (c == '.' || c == '@') {
            if (i == partStart) {
                return false; // two separators in a row, or one at the start
            }
            previous = text.substr(partStart, i - partStart);
            ++parts;
            if (c == '@') {
                ++atCount;
                partsBeforeAt = parts;
            }
            partStart = i + 1;
        }
    }
    const std::string_view last = text.substr(std::min(partStart, text.size()));
    ++parts;
    // Two parts after the "@" at least: "john.doe@mail" has three parts, but no domain with a dot.
    return atCount == 1 && parts > 2 && parts - partsBeforeAt >= 2 && last.size() >= 2 && last.size() <= 6 &&
           IsDomainLabel(last) && IsDomainLabel(previous);
}

std::string ShortenPathToWidth(std::string_view path, int width, const TTextWidth& measure)
{
    // Without a measure, the width is the count of UTF-8 characters.
    const auto widthOf = [&measure](std::string_view text) {
        return measure ? measure(text) : static_cast<int>(CharacterCount(text));
    };
    const std::size_t slash = path.rfind('/');
    std::string dir(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::string result(path);
    // Folders are cut from the front one at a time until the path fits or none is left, and the
    // file name is never shortened: "/home/u/docs/a.txt" goes to "/.../u/docs/a.txt",
    // "/.../docs/a.txt", "/.../a.txt", ".../a.txt" and finally "a.txt".
    while (!dir.empty() && widthOf(result) > width) {
        if (dir == "/.../") {
            dir = ".../";
        } else {
            CutFirstDirectory(dir);
        }
        result = dir;
        result.append(name);
    }
    return result;
}

std::string LowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        c = LowerAscii(c);
    }
    return lower;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept
{
    // The sizes are compared first, so std::equal never reads past the end of b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) noexcept
{
    return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) noexcept
{
    // An empty part is found in any non-empty text, but not in an empty one, where search returns
    // the end.
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](char x, char y) { return LowerAscii(x) == LowerAscii(y); }) != text.end();
}

bool LessIgnoringCase(std::string_view a, std::string_view b) noexcept
{
    // Bytes are compared as unsigned after lowering, so bytes above 127 sort after ASCII, and a
    // text that is a prefix of the other sorts first.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(LowerAscii(x)) < static_cast<unsigned char>(LowerAscii(y));
    });
}

} // namespace hm
