/*
 * Converts text between raw bytes and XML or HTML entity forms, builds single elements, and pulls
 * a value out of a line by plain search. XmlEscape writes every byte of 128 or more as its own
 * decimal reference, and XmlUnescape turns references below 256 back into single bytes, so a UTF-8
 * text survives the round trip byte for byte. Larger references are written as UTF-8 by
 * AppendCode. HtmlDecode cuts the text into "&...;" candidates and asks HtmlEntityCode for each
 * one.
 */
#include "core/foundation/xml_text.h"

#include "core/foundation/numbers.h"

#include <algorithm>
#include <array>

namespace hm {

namespace {

void AppendDecimalReference(std::string& out, unsigned code)
{
    out.append("&#");
    AppendInt(out, code);
    out.push_back(';');
}

// Characters above 127 are written as UTF-8, the encoding of every text in the program.
void AppendCode(std::string& out, unsigned code)
{
    // One to four bytes, by the code's range: 233 (0xE9) is below 0x800, so it becomes 0xC0|3 =
    // 0xC3 and then 0x80|0x29 = 0xA9.
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// "&#<decimal>;" or "&#x<hex>;" at the start of `text`: answers its length, or 0 when it is not
// one. A value too large for any character reads as 0x110000, so that it cannot wrap around.
std::size_t ReadCharacterReference(std::string_view text, unsigned& code)
{
    constexpr unsigned kTooLarge = 0x110000;
    // The caller has already checked that the text begins with "&#". The digits start at index 3
    // for "&#xE9;" and at index 2 for "&#233;".
    const bool hex = text.size() > 2 && (text[2] == 'x' || text[2] == 'X');
    const unsigned base = hex ? 16 : 10;
    const std::size_t first = hex ? 3 : 2;
    std::size_t end = first;
    code = 0;
    for (; end < text.size(); ++end) {
        const char c = text[end];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            break;
        }
        // Clamping at each step keeps code at most 0x110000, so code * 16 stays far inside the
        // unsigned range however many digits follow. For "&#xE9;", the 'E' gives 14 and then the
        // '9' gives 14*16+9 = 233.
        code = std::min(code * base + digit, kTooLarge);
    }
    // It is not a reference when there are no digits, when the digits run to the end of the text,
    // or when they end in anything but ';'. For "&#233;", end is 5 and the answer is 6.
    if (end == first || end >= text.size() || text[end] != ';') {
        return 0;
    }
    return end + 1;
}

// The Latin-1 entity names, codes 160 to 255 in order.
constexpr std::array<std::string_view, 96> kLatin1Entities = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

} // namespace

std::string XmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (c == '<') {
            out.append("&lt;");
        } else if (c == '&') {
            out.append("&amp;");
        } else if (code >= 128 || code == 9 || code == 10 || code == 13) {
            AppendDecimalReference(out, code);
        } else if (code >= 32) {
            out.push_back(c);
        }
    }
    return out;
}

std::string XmlUnescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("&lt;")) {
            out.push_back('<');
            i += 4;
        } else if (rest.starts_with("&amp;")) {
            out.push_back('&');
            i += 5;
        } else if (rest.starts_with("&#")) {
            unsigned code = 0;
            const std::size_t length = ReadCharacterReference(rest, code);
            // One malformed reference abandons the whole decode, so the input comes back
            // unchanged, including entities already replaced.
            if (length == 0) {
                return std::string(text);
            }
            if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                // No character has that code; the reference stays as written.
                out.append(rest.substr(0, length));
            } else if (code < 256) {
                // Bytes 128 to 255 come from our own escaping of UTF-8 text, byte by byte: restore
                // the byte. Larger codes are characters, written as UTF-8.
                out.push_back(static_cast<char>(code));
            } else {
                AppendCode(out, code);
            }
            i += length;
        } else {
            // Any other byte, including the '&' of an entity such as "&gt;", is copied as it
            // stands.
            out.push_back(text[i]);
            ++i;
        }
    }
    return out;
}

int HtmlEntityCode(std::string_view entity) noexcept
{
    if (entity.size() < 3 || entity.front() != '&' || entity.back() != ';') {
        return 32;
    }
    const std::string_view body = entity.substr(1, entity.size() - 2);
    if (body.starts_with('#')) {
        std::int32_t code = 0;
        const std::string_view digits = body.substr(1);
        // Only a digit may follow '#'. A sign or any other first byte answers 32.
        if (digits.empty() || digits.front() < '0' || digits.front() > '9' || !ParseInt32(digits, code)) {
            return 32;
        }
        // Only the entities of the table, in their canonical decimal form.
        const bool known = code == 34 || code == 38 || code == 60 || code == 62 || (code >= 160 && code <= 255);
        // Comparing with FormatInt accepts only the canonical spelling. "&#233;" gives 233, but
        // "&#0233;" differs from "233" and answers 32.
        return known && digits == FormatInt(code) ? code : 32;
    }
    if (body == "quot") {
        return 34;
    }
    if (body == "amp") {
        return 38;
    }
    if (body == "lt") {
        return 60;
    }
    if (body == "gt") {
        return 62;
    }
    // The position in the table gives the code: "nbsp" at index 0 is 160, and "yuml" at index 95
    // is 255.
    for (std::size_t i = 0; i < kLatin1Entities.size(); ++i) {
        if (kLatin1Entities[i] == body) {
            return 160 + static_cast<int>(i);
        }
    }
    return 32;
}

std::string HtmlDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::string pending;
    for (char c : text) {
        if (c == '&') {
            pending.push_back(c);
        } else if (c == ';') {
            if (pending.empty()) {
                out.push_back(c);
            } else {
                pending.push_back(c);
                // A candidate ended by ';' is replaced by its code written as UTF-8, so 233 gives
                // two bytes here, unlike in XmlUnescape. An unknown candidate becomes a blank.
                AppendCode(out, static_cast<unsigned>(HtmlEntityCode(pending)));
                pending.clear();
            }
        } else if (!pending.empty()) {
            pending.push_back(c);
        } else {
            out.push_back(c);
        }
        // After 8 bytes, no known entity can still be pending, because the longest ones, such as
        // "&frac14;", have 8. The candidate is then written out as text.
        if (pending.size() > 8) {
            out.append(pending);
            pending.clear();
        }
    }
    out.append(pending);
    return out;
}

std::string XmlElement(std::string_view name, std::string_view value)
{
    std::string out;
    out.reserve(2 * name.size() + value.size() + 5);
    out.push_back('<');
    out.append(name);
    // An empty value takes the self-closing form, which the parser's ReadString reads back as an
    // empty value.
    if (value.empty()) {
        out.append("/>");
        return out;
    }
    out.push_back('>');
    out.append(value);
    out.append("</");
    out.append(name);
    out.push_back('>');
    return out;
}

bool ContainsText(std::string_view part, std::string_view whole) noexcept
{
    return whole.find(part) != std::string_view::npos;
}

bool ParseTagValue(std::string_view tag, std::string& value, std::string_view line)
{
    const std::size_t at = line.find(tag);
    if (at == std::string_view::npos) {
        return false;
    }
    std::string_view rest = line.substr(at + tag.size());
    // No closing tag is needed. The value runs to the next '<' or to the end of the line,
    // untrimmed, and an empty value still answers true.
    rest = rest.substr(0, rest.find('<'));
    value.assign(rest);
    return true;
}

bool ParseTagInteger(std::string_view tag, std::int32_t& value, std::string_view line)
{
    std::string text;
    return ParseTagValue(tag, text, line) && ParseInt32(text, value);
}

} // namespace hm
