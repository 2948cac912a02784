#include "core/foundation/number_format.h"

#include "core/foundation/numbers.h"
#include "core/foundation/text_utils.h"
#include "core/foundation/translate.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace hm {

namespace {

// Two characters per exponent from -8 (yocto) to 8 (yotta), blank-padded; "mi" is micro.
constexpr std::string_view kPrefixTable = " y z a f p nmi m   k M G T P E Z Y";
static_assert(kPrefixTable.size() == 34);
constexpr std::size_t kPrefixTableLength = 34;

bool IsUtf8Continuation(char c) noexcept
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The translated table when it keeps the layout of 34 characters (a translation may use a
// multi-byte "µ"), else the original.
std::string_view PrefixTable() noexcept
{
    // TRANSLATORS: SI prefixes yocto to yotta, two characters for each (blank-padded, micro is
    // "mi"), with three blanks in the middle. Keep exactly 34 characters or it is not used.
    const char* translated = _(" y z a f p nmi m   k M G T P E Z Y");
    const std::string_view table = translated != nullptr ? std::string_view(translated) : std::string_view();
    std::size_t characters = 0;
    for (char c : table) {
        characters += IsUtf8Continuation(c) ? 0 : 1;
    }
    return characters == kPrefixTableLength ? table : kPrefixTable;
}

// The prefix of 1000^exponent in a prefix table; empty for 0 and outside -8 to 8.
std::string_view PrefixIn(std::string_view table, int exponent) noexcept
{
    if (exponent == 0 || exponent < -8 || exponent > 8) {
        return {};
    }
    // Two characters from character 2e + 16 (counting from 0), found by walking the UTF-8 text.
    const std::size_t first = static_cast<std::size_t>(2 * exponent + 16);
    std::size_t character = 0;
    std::size_t begin = table.size();
    std::size_t end = table.size();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (IsUtf8Continuation(table[i])) {
            continue;
        }
        if (character == first) {
            begin = i;
        } else if (character == first + 2) {
            end = i;
            break;
        }
        ++character;
    }
    return TrimBlanks(table.substr(begin, end - begin));
}

// "%.4g %s%s" with the decimal point replaced.
std::string FormatScaled(double value, std::string_view prefix, std::string_view unit,
                         std::string_view decimalSeparator)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 4);
    const std::string_view number = error == std::errc() ? std::string_view(buffer, end - buffer) : "0";
    std::string out;
    out.reserve(number.size() + decimalSeparator.size() + 1 + prefix.size() + unit.size());
    const std::size_t point = number.find('.');
    if (point == std::string_view::npos) {
        out.append(number);
    } else {
        out.append(number.substr(0, point)).append(decimalSeparator).append(number.substr(point + 1));
    }
    out.push_back(' ');
    out.append(prefix).append(unit);
    return out;
}

} // namespace

double StrToFloatDot(std::string_view text)
{
    double value = 0;
    if (!ParseDouble(TrimBlanks(text), value)) {
        throw std::invalid_argument("\"" + std::string(text) + "\" is not a valid floating point value");
    }
    return value;
}

double StrToFloatAny(std::string_view text, double fallback) noexcept
{
    text = TrimBlanks(text);
    char buffer[128];
    if (text.empty() || text.size() > sizeof buffer) {
        return fallback;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        buffer[i] = text[i] == ',' ? '.' : text[i];
    }
    double value = fallback;
    return ParseDouble(std::string_view(buffer, text.size()), value) ? value : fallback;
}

std::string_view SIPrefixes() noexcept
{
    return PrefixTable();
}

std::string SIPrefix(int exponent)
{
    return std::string(PrefixIn(SIPrefixes(), exponent));
}

std::string FormatSI(std::string_view unit, double value, std::string_view decimalSeparator)
{
    return FormatSI(unit, value, decimalSeparator, SIPrefixes());
}

std::string FormatSI(std::string_view unit, double value, std::string_view decimalSeparator, std::string_view prefixes)
{
    int exponent = 0;
    if (value > 0 && std::isfinite(value)) {
        exponent = static_cast<int>(std::trunc(std::log10(value) / 3));
    }
    if (exponent == 0 || exponent < -8 || exponent > 8) {
        return FormatScaled(value, {}, unit, decimalSeparator);
    }
    // Scaling by an exact power of ten keeps 0.002 from becoming 0.0020000000000000005.
    const double scale = std::pow(10.0, 3 * std::abs(exponent));
    const double scaled = exponent > 0 ? value / scale : value * scale;
    return FormatScaled(scaled, PrefixIn(prefixes, exponent), unit, decimalSeparator);
}

std::string FormatBinary(std::string_view unit, double value, std::string_view decimalSeparator)
{
    // Division stops at the largest prefix (Y), so a huge value keeps its size and an infinite one
    // does not loop.
    int steps = 0;
    while (value > 1024 && steps < 8) {
        value /= 1024;
        ++steps;
    }
    return FormatScaled(value, SIPrefix(steps), unit, decimalSeparator);
}

std::string NthField(std::string_view text, char delimiter, int index)
{
    if (index < 0) {
        return {};
    }
    for (int field = 0;; ++field) {
        const std::size_t end = text.find(delimiter);
        if (field == index) {
            return std::string(text.substr(0, end));
        }
        if (end == std::string_view::npos) {
            return {};
        }
        text.remove_prefix(end + 1);
    }
}

} // namespace hm
