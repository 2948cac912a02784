#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Escaping and small text tests for XML and HTML. Texts are bytes (UTF-8 in practice).
namespace hm {

// '<' and '&' become entities; tab, LF, CR and every byte of 128 or more become "&#<code>;";
// other control bytes are dropped; everything else (also '>' and quotes) stays.
std::string XmlEscape(std::string_view text);
// "&lt;", "&amp;" and character references ("&#233;", "&#xE9;"); other entities stay as they stand.
// A reference to no character (above 0x10FFFF, or a UTF-16 surrogate) stays as written. A "&#"
// that does not start a decimal or hex number ended by ';' gives the input unchanged.
std::string XmlUnescape(std::string_view text);

// The code of an HTML entity written with its '&' and ';' (quot, amp, lt, gt and the Latin-1
// entities 160 to 255, by name or as a decimal reference); 32 (a blank) for anything else.
int HtmlEntityCode(std::string_view entity) noexcept;
// Replaces the entities of a web or template text by their characters (UTF-8); an unknown entity
// becomes a blank; an ampersand that starts no entity stays.
std::string HtmlDecode(std::string_view text);

// "<name>value</name>", or "<name/>" for an empty value.
std::string XmlElement(std::string_view name, std::string_view value);
bool ContainsText(std::string_view part, std::string_view whole) noexcept;

// The rest of `line` after the first occurrence of `tag` (such as "<status>"), cut before the
// next '<'. False when the tag does not occur.
bool ParseTagValue(std::string_view tag, std::string& value, std::string_view line);
bool ParseTagInteger(std::string_view tag, std::int32_t& value, std::string_view line);

} // namespace hm
