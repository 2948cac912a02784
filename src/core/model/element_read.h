#pragma once

#include "core/foundation/numbers.h"
#include "core/foundation/xml_parser.h"

#include <cstdint>
#include <cstring>
#include <string_view>

// Reading one element whose opening tag the caller has already recognised. The results are those
// of TXMLParser's typed reads; the tests are cheaper because the tokenizer never puts a blank into
// a tag's name, so its name tests come down to plain comparisons.
namespace hm::model {

// The common form of a client's number, "-123.456" with at most 15 or so significant digits, read
// exactly as ParseDouble would (correctly rounded); false for anything else, which the caller
// then hands to ParseDouble.
bool ParsePlainDecimal(std::string_view text, double& value) noexcept;

// a == b, byte for byte, for the short names of elements, without a call into the C library.
[[gnu::always_inline]] inline bool SameBytes(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size()) {
        return false;
    }
    const char* x = a.data();
    const char* y = b.data();
    const std::size_t n = a.size();
    const auto load8 = [](const char* p) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, 8);
        return word;
    };
    const auto load4 = [](const char* p) {
        std::uint32_t word = 0;
        std::memcpy(&word, p, 4);
        return word;
    };
    if (n >= 8) {
        // Whole words, the last one overlapping the one before.
        for (std::size_t at = 0; at + 8 < n; at += 8) {
            if (load8(x + at) != load8(y + at)) {
                return false;
            }
        }
        return load8(x + n - 8) == load8(y + n - 8);
    }
    if (n >= 4) {
        return load4(x) == load4(y) && load4(x + n - 4) == load4(y + n - 4);
    }
    for (std::size_t at = 0; at < n; ++at) {
        if (x[at] != y[at]) {
            return false;
        }
    }
    return true;
}

struct TElementText
{
    bool hasText = false; // an empty element, or character data after the opening tag
    bool closed = false;  // and the closing tag after it
    std::string_view text;
};

// The content of the element named `name` whose opening tag (or empty form) was just read, by the
// typed reads' rules of TXMLParser: one text token and the closing tag must follow. The tokenizer
// never puts a blank into a tag's name, so the name tests come down to plain comparisons.
[[gnu::always_inline]] inline TElementText ReadElementText(TXMLParser& parser, std::string_view name, bool emptyForm)
{
    if (emptyForm) {
        return {true, true, {}};
    }
    TXMLItem token;
    if (parser.NextItem(token) || token.IsTag) {
        return {};
    }
    const std::string_view text = token.Text; // character data is a view into the parser's text
    if (parser.SkipClosingTag(name)) {
        return {true, true, text};
    }
    TXMLItem close;
    const bool closed = !parser.NextItem(close) && close.IsTag && close.Text.size() == name.size() + 1 &&
                        close.Text.front() == '/' && SameBytes(close.Text.substr(1), name);
    return {true, closed, text};
}

// TXMLParser::ReadView for a tag token already known to open `name` (or to be its empty form).
inline bool ReadKnownView(TXMLParser& parser, const TXMLItem& item, std::string_view name, std::string_view& value)
{
    const TElementText element = ReadElementText(parser, name, item.Text.size() > name.size());
    if (element.hasText && element.closed) {
        value = element.text;
        return true;
    }
    return false;
}

// TXMLParser::ReadFloat for a tag token already known to open `name`, with the quick path for
// plain decimals.
inline bool ReadNumber(TXMLParser& parser, const TXMLItem& item, std::string_view name, double& value)
{
    std::string_view text;
    return ReadKnownView(parser, item, name, text) && (ParsePlainDecimal(text, value) || ParseDouble(text, value));
}

} // namespace hm::model
