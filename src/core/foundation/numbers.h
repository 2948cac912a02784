#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Locale-free number conversions for XML, INI and CSV. A number is decimal with a full stop;
// "inf", "nan" and hexadecimal forms are not numbers.
namespace hm {

// The whole text must be a signed decimal integer that fits 32 bits; leading blanks and a leading
// "+" are allowed. `value` is left alone on failure.
[[nodiscard]] bool ParseInt32(std::string_view text, std::int32_t& value) noexcept;
[[nodiscard]] bool ParseInt64(std::string_view text, std::int64_t& value) noexcept;
// The whole text must be a finite decimal number (full stop, optional exponent); leading blanks and
// a leading "+" are allowed. `value` is left alone on failure.
[[nodiscard]] bool ParseDouble(std::string_view text, double& value) noexcept;

// "%.*f" with a full stop whatever the locale (precision 6 is the XML default).
std::string FormatFixed(double value, int precision = 6);
// Appends "%.*f" to `out` without a temporary string.
void AppendFixed(std::string& out, double value, int precision = 6);
// "%d"
std::string FormatInt(std::int64_t value);
void AppendInt(std::string& out, std::int64_t value);

} // namespace hm
