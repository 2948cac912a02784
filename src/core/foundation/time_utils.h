#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// The time bases of the program:
// - Unix seconds: what BOINC clients send (seconds since 1970-01-01 00:00 UTC);
// - file seconds: seconds since 1601-01-01 00:00 UTC, used to compare client times;
// - date-time (`TDateTime`): days since 1899-12-30 00:00, the fraction being the time of day; used
//   for display, logs and files. Unix second 0 is date-time 25569.
// All calendar work is integer arithmetic on the proleptic Gregorian calendar; nothing here reads
// the C library's locale. A date-time before 1899-12-30 counts on continuously (-0.25 is
// 1899-12-29 18:00).
namespace hm {

using TDateTime = double;

inline constexpr double kFileSecondsOffset = 11644473600.0; // 1601-01-01 to 1970-01-01
inline constexpr TDateTime kUnixEpochDateTime = 25569.0;    // 1970-01-01 as a date-time
inline constexpr double kSecondsPerDay = 86400.0;

// The parts of a date-time. `Decode` fills every field; `Encode` reads them all.
struct TDateTimeParts
{
    int year = 0;   // 1 to 9999
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to the month's length
    int hour = 0;   // 0 to 23
    int minute = 0; // 0 to 59
    int second = 0; // 0 to 59
    int millisecond = 0;
};

// Splits a date-time, rounded to the millisecond. False (and `parts` untouched) for a value that is
// not finite or lies outside the years 1 to 9999.
[[nodiscard]] bool DecodeDateTime(TDateTime value, TDateTimeParts& parts) noexcept;
// False (and `value` untouched) when a part is out of its range.
[[nodiscard]] bool EncodeDateTime(const TDateTimeParts& parts, TDateTime& value) noexcept;
bool IsLeapYear(int year) noexcept;
int DaysInMonth(int year, int month) noexcept;

// The system clock in UTC as file seconds, at the resolution of 100 ns.
double NowFileSeconds() noexcept;
// The system clock as Unix seconds with their fraction.
double NowUnixSeconds() noexcept;
// The local date and time now.
TDateTime NowLocalDateTime() noexcept;
// `x` itself when it already is file seconds (10^10 or more), else `x` + 11644473600.
double UnixToFileSeconds(double x) noexcept;
// (seconds + offset) / 86400 + 25569; `offset` shifts UTC into some time zone.
TDateTime UnixToDateTime(std::int64_t seconds, std::int32_t offset) noexcept;
TDateTime UnixToDateTimeF(std::int32_t offset, double seconds) noexcept;

// Seconds to add to UTC to get the local time now (daylight saving time included); 0 when the
// system cannot tell.
std::int32_t LocalTimeOffset() noexcept;
// The same at a given moment.
std::int32_t LocalTimeOffsetAt(std::int64_t unixSeconds) noexcept;

// 0 when a and b differ by less than a millisecond, 1 when a is earlier than b, -1 when later.
int CompareTimes(TDateTime a, TDateTime b) noexcept;
// The astronomical Julian date (2000-01-01 12:00 is 2451545.0).
double JulianDate(TDateTime value) noexcept;

// "YYYY-MM-DD hh:mm:ss", whatever the locale; empty for a value DecodeDateTime refuses.
std::string FormatIsoDateTime(TDateTime value);
// "YYYY-MM-DD"; empty for a value DecodeDateTime refuses.
std::string FormatIsoDate(TDateTime value);
// Reads "YYYY-MM-DD", optionally followed by one blank and "hh:mm", "hh:mm:ss" or "hh:mm:ss.zzz"
// (month, day and time parts may have one digit; blanks around the whole are ignored). Answers
// `fallback` when the text does not parse or names no real date or time.
TDateTime ParseIsoDateTime(std::string_view text, TDateTime fallback) noexcept;
// The same, answering whether it parsed; `value` is untouched when not.
[[nodiscard]] bool TryParseIsoDateTime(std::string_view text, TDateTime& value) noexcept;

// The user's short date format, a blank and the user's long time format; the desktop supplies the
// formats (see desktop_hooks.h), the core alone gives FormatIsoDateTime.
std::string FormatLocalDateTime(TDateTime value);
// Reads a date and time in the user's format; the core alone reads ParseIsoDateTime's forms.
TDateTime ParseLocalDateTime(std::string_view text, TDateTime fallback);

// Whole milliseconds from now to `deadline`, rounded up, for poll(): 0 once it has passed, at most
// 2^30.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) noexcept;

} // namespace hm
