#include "core/foundation/numbers.h"

#include <charconv>
#include <cmath>

namespace hm {

namespace {

// Strips leading blanks (bytes below 33) and one "+"; answers false for text that cannot be a
// decimal number at all.
bool PrepareNumber(std::string_view& text) noexcept
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) < 33) {
        text.remove_prefix(1);
    }
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return false;
        }
    }
    return !text.empty();
}

template <typename Int>
bool ParseInteger(std::string_view text, Int& value) noexcept
{
    if (!PrepareNumber(text)) {
        return false;
    }
    Int parsed{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, 10);
    if (error != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    value = parsed;
    return true;
}

} // namespace

bool ParseInt32(std::string_view text, std::int32_t& value) noexcept
{
    return ParseInteger(text, value);
}

bool ParseInt64(std::string_view text, std::int64_t& value) noexcept
{
    return ParseInteger(text, value);
}

bool ParseDouble(std::string_view text, double& value) noexcept
{
    if (!PrepareNumber(text)) {
        return false;
    }
    // from_chars would take "inf", "nan" and, with some formats, hex digits: allow only what a
    // decimal number can hold.
    for (char c : text) {
        const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
        if (!allowed) {
            return false;
        }
    }
    double parsed = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::general);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

void AppendFixed(std::string& out, double value, int precision)
{
    char buffer[400]; // the longest fixed form of a double with a few decimals fits
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    if (error == std::errc()) {
        out.append(buffer, end);
    } else {
        out.append("0");
    }
}

std::string FormatFixed(double value, int precision)
{
    std::string out;
    AppendFixed(out, value, precision);
    return out;
}

void AppendInt(std::string& out, std::int64_t value)
{
    char buffer[24];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, error == std::errc() ? end : buffer);
}

std::string FormatInt(std::int64_t value)
{
    std::string out;
    AppendInt(out, value);
    return out;
}

} // namespace hm
