#pragma once

#include <string>
#include <string_view>

// Numbers for people: parsing what a user or an old file wrote, and the SI-prefixed form of the
// views. Nothing here reads or changes the C library's locale; where the user's decimal separator
// matters the caller passes it in (captured once at start-up).
namespace hm {

// A decimal number with a full stop (blanks around it allowed). Throws std::invalid_argument when
// the text is not a finite decimal number.
double StrToFloatDot(std::string_view text);
// A decimal number with a full stop or a comma as decimal separator; `fallback` when it does not
// convert (thousands separators are not understood: "1.234,5" does not convert).
double StrToFloatAny(std::string_view text, double fallback) noexcept;

// "%.4g %s%s" of the value scaled to an SI prefix (k, M, ... Y; m, mi, n, ... y), the prefix and
// the unit; the value's decimal point is written as `decimalSeparator`. 1234567 "B" gives
// "1.235 MB"; 0.000002 "s" gives "0.002 ms".
std::string FormatSI(std::string_view unit, double value, std::string_view decimalSeparator);
// The same with the prefix table of SIPrefixes(), for callers that format many values at once
// (the translation is looked up once).
std::string FormatSI(std::string_view unit, double value, std::string_view decimalSeparator,
                     std::string_view prefixes);
// The translated prefix table FormatSI uses.
std::string_view SIPrefixes() noexcept;
// The same with binary steps: the value is divided by 1024 while it is above 1024 and gets k, M,
// G... for each step. 1536 "iB" gives "1.5 kiB"; exactly 1024 stays "1024 iB".
std::string FormatBinary(std::string_view unit, double value, std::string_view decimalSeparator);
// The prefix of 1000^exponent for exponent -8 to 8 ("k" for 1, "mi" for -2, "" for 0 and outside),
// from the translated prefix table.
std::string SIPrefix(int exponent);

// The field `index` (from 0) of the text split at `delimiter`; empty when there are fewer fields.
std::string NthField(std::string_view text, char delimiter, int index);

} // namespace hm
