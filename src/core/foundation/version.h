#pragma once

#include <string>
#include <string_view>

// Version numbers as the clients and the version feeds use them: a float major + minor/100 +
// release/10000 (+ beta/1000000), so 5.10.45 is 5.1045 and 6.2.14 is 6.0214. Numbers compare as
// versions do.
namespace hm {

// The program's own version, 1.4.2.
inline constexpr double kProgramVersion = 1.0402;

// "5.10.45" for 5.1045, "5.8" for 5.08 (no release part when it is 0); a beta of 1 to 72 gives
// " beta N", 73 to 99 a letter from "a" ("5.10.2a" for 5.100273). Empty when the number is not
// above 0.
std::string FormatVersion(double version);
// "5.10.45" gives 5.1045; a text with at most one full stop is a plain number ("5.10" gives 5.1).
// Parts that do not convert count as 0; a plain number that does not convert gives 0.
double ParseVersion(std::string_view text) noexcept;
// FormatVersion(kProgramVersion): "1.4.2".
std::string ProgramVersion();

} // namespace hm
