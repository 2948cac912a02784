/*
 * Converts between the program's time bases and the proleptic Gregorian calendar using integer day
 * counts, then formats and parses the ISO forms on top of that. A date-time goes out through
 * DecodeDateTime, which rounds it to the millisecond and splits the day count with CivilFromDays.
 * It comes back through EncodeDateTime, which checks every part and joins DaysFromCivil with the
 * time of day. The ISO formatters and TryParseIsoDateTime rest on these two. The clock readers and
 * local offsets call the C library, and the local formatters defer to the desktop hooks when they
 * are set, otherwise to the ISO forms.
 */
#include "core/foundation/time_utils.h"

#include "core/foundation/desktop_hooks.h"
#include "core/foundation/text_utils.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace hm {

namespace {

// Rounding and the split into day and time of day both work in milliseconds, so no fraction of a
// millisecond survives a decode.
constexpr std::int64_t kMsPerDay = 86400000;

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar (H. Hinnant's
// algorithm: eras of 400 years, years starting in March).
constexpr std::int64_t DaysFromCivil(std::int64_t year, int month, int day) noexcept
{
    // Worked case 1970-01-01: January counts in year 1969, so era is 4 and year of era 369. Day of
    // year is (153*10+2)/5 = 306 and day of era 135080, and 4*146097 + 135080 - 719468 gives 0.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // Months are counted from March (March 0, February 11), so the leap day falls at the end of
    // the shifted year and the day of year needs no leap test.
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Inverse of DaysFromCivil: splits a day count since 1970-01-01 into year, month and day on the
// same March-based eras; 0 gives 1970, 1, 1.
constexpr void CivilFromDays(std::int64_t days, int& year, int& month, int& day) noexcept
{
    days += 719468;
    // Floor division for negative counts, so days before an era's start land in the previous era
    // with a non-negative day of era.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    // Shifted months 10 and 11 are January and February, which belong to the next calendar year;
    // hence the year gains 1 for them below.
    month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

constexpr std::int64_t kUnixEpochDays = 25569;
// Pins the date-time origin: 1899-12-30 lies 25569 days before the Unix epoch, so date-time = days
// since 1970 + 25569.
static_assert(DaysFromCivil(1899, 12, 30) == -kUnixEpochDays);
// Date-times of 0001-01-01 00:00 and 10000-01-01 00:00; DecodeDateTime accepts only values from
// the first up to, not including, the second.
constexpr double kFirstDateTime = static_cast<double>(DaysFromCivil(1, 1, 1) + kUnixEpochDays);
constexpr double kEndDateTime = static_cast<double>(DaysFromCivil(10000, 1, 1) + kUnixEpochDays);

// Writes a non-negative value in decimal, padded with leading zeros up to `width` but never cut: 7
// at width 2 gives "07", 12345 at width 4 gives "12345".
void AppendDigits(std::string& out, int value, int width)
{
    char digits[12];
    int count = 0;
    // A do-while, so a value of 0 still writes one "0".
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 11);
    for (int i = count; i < width; ++i) {
        out.push_back('0');
    }
    while (count > 0) {
        out.push_back(digits[--count]);
    }
}

void AppendIsoDate(std::string& out, const TDateTimeParts& parts)
{
    AppendDigits(out, parts.year, 4);
    out.push_back('-');
    AppendDigits(out, parts.month, 2);
    out.push_back('-');
    AppendDigits(out, parts.day, 2);
}

// Reads `minDigits` to `maxDigits` decimal digits at `pos`.
bool ReadNumber(std::string_view text, std::size_t& pos, int minDigits, int maxDigits, int& value) noexcept
{
    int count = 0;
    int parsed = 0;
    // At most maxDigits are consumed, which keeps `parsed` within an int; `value` is set only on
    // success, but `pos` moves past the digits read either way.
    while (pos < text.size() && count < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
        parsed = parsed * 10 + (text[pos] - '0');
        ++pos;
        ++count;
    }
    if (count < minDigits) {
        return false;
    }
    value = parsed;
    return true;
}

bool Expect(std::string_view text, std::size_t& pos, char c) noexcept
{
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

} // namespace

bool IsLeapYear(int year) noexcept
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) noexcept
{
    // February has 28 days here unless IsLeapYear says otherwise; a month outside 1 to 12 gives 0,
    // which makes any day fail EncodeDateTime's check.
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool DecodeDateTime(TDateTime value, TDateTimeParts& parts) noexcept
{
    // NaN fails every comparison and is caught by isfinite; the range test comes before llround,
    // so the product always fits in 64 bits.
    if (!std::isfinite(value) || value < kFirstDateTime || value >= kEndDateTime) {
        return false;
    }
    // Worked case -0.25: ms is -21600000, and the truncating division gives day 0 with remainder
    // -21600000. The correction below turns that into day -1 at 64800000 ms, which is 1899-12-29
    // 18:00.
    const std::int64_t ms = std::llround(value * static_cast<double>(kMsPerDay));
    std::int64_t days = ms / kMsPerDay;
    std::int64_t msOfDay = ms % kMsPerDay;
    if (msOfDay < 0) {
        msOfDay += kMsPerDay;
        --days;
    }
    // Decoded into a local first, so `parts` stays untouched when the year check below refuses.
    TDateTimeParts decoded;
    CivilFromDays(days - kUnixEpochDays, decoded.year, decoded.month, decoded.day);
    if (decoded.year > 9999) {
        return false; // rounded up into the year 10000
    }
    decoded.hour = static_cast<int>(msOfDay / 3600000);
    decoded.minute = static_cast<int>(msOfDay / 60000 % 60);
    decoded.second = static_cast<int>(msOfDay / 1000 % 60);
    decoded.millisecond = static_cast<int>(msOfDay % 1000);
    parts = decoded;
    return true;
}

bool EncodeDateTime(const TDateTimeParts& parts, TDateTime& value) noexcept
{
    // Every part is range-checked, the day against the real month length, so 2023-02-29 or hour 24
    // is refused and `value` stays as it was.
    if (parts.year < 1 || parts.year > 9999 || parts.month < 1 || parts.month > 12 || parts.day < 1 ||
        parts.day > DaysInMonth(parts.year, parts.month) || parts.hour < 0 || parts.hour > 23 || parts.minute < 0 ||
        parts.minute > 59 || parts.second < 0 || parts.second > 59 || parts.millisecond < 0 ||
        parts.millisecond > 999) {
        return false;
    }
    const std::int64_t days = DaysFromCivil(parts.year, parts.month, parts.day) + kUnixEpochDays;
    const std::int64_t msOfDay =
        ((static_cast<std::int64_t>(parts.hour) * 60 + parts.minute) * 60 + parts.second) * 1000 + parts.millisecond;
    // Days before 1899-12-30 still add a positive fraction: 1899-12-29 18:00 is -1 + 0.75 = -0.25,
    // the same value DecodeDateTime splits back.
    value = static_cast<double>(days) + static_cast<double>(msOfDay) / static_cast<double>(kMsPerDay);
    return true;
}

double NowFileSeconds() noexcept
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Seconds and nanoseconds are joined in whole 100 ns ticks in 64 bits, then converted to
    // double once.
    const std::int64_t ticks =
        (static_cast<std::int64_t>(now.tv_sec) + static_cast<std::int64_t>(kFileSecondsOffset)) * 10000000 +
        now.tv_nsec / 100;
    return static_cast<double>(ticks) * 1e-7;
}

double NowUnixSeconds() noexcept
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

TDateTime NowLocalDateTime() noexcept
{
    const double now = NowUnixSeconds();
    // The offset is taken at the whole second of the same clock reading, so a daylight saving
    // change is applied exactly when it happens.
    return UnixToDateTimeF(LocalTimeOffsetAt(static_cast<std::int64_t>(std::floor(now))), now);
}

double UnixToFileSeconds(double x) noexcept
{
    // Any file second after 1970 is at least 11644473600, while Unix seconds of the present lie
    // far below 10^10, so this threshold tells the two apart: 1.7e9 becomes about 1.3344e10.
    return x >= 1e10 ? x : x + kFileSecondsOffset;
}

TDateTime UnixToDateTime(std::int64_t seconds, std::int32_t offset) noexcept
{
    // Worked case: 86400 seconds with offset 0 give 1 + 25569 = 25570, which is 1970-01-02 00:00.
    return static_cast<double>(seconds + offset) / kSecondsPerDay + kUnixEpochDateTime;
}

TDateTime UnixToDateTimeF(std::int32_t offset, double seconds) noexcept
{
    return (offset + seconds) / kSecondsPerDay + kUnixEpochDateTime;
}

std::int32_t LocalTimeOffset() noexcept
{
    return LocalTimeOffsetAt(static_cast<std::int64_t>(std::time(nullptr)));
}

std::int32_t LocalTimeOffsetAt(std::int64_t unixSeconds) noexcept
{
    const auto moment = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    if (::localtime_r(&moment, &local) == nullptr) {
        return 0;
    }
    // tm_gmtoff is seconds east of UTC, e.g. 7200 at UTC+2; a moment that localtime_r cannot
    // convert gives 0 above.
    return static_cast<std::int32_t>(local.tm_gmtoff);
}

int CompareTimes(TDateTime a, TDateTime b) noexcept
{
    // One millisecond expressed in days (about 1.16e-8); a smaller gap counts as equal. The sign
    // is reversed from a subtraction: 1 means a is earlier.
    if (std::fabs(a - b) < 1.0 / static_cast<double>(kMsPerDay)) {
        return 0;
    }
    return a < b ? 1 : -1;
}

double JulianDate(TDateTime value) noexcept
{
    TDateTimeParts parts;
    if (!DecodeDateTime(value, parts)) {
        return value + 2415018.5; // outside the calendar: the same shift, without the calendar
    }
    // Fliegel and Van Flandern (1968); the divisions truncate, as the formula intends.
    const std::int64_t y = parts.year;
    const std::int64_t m = parts.month;
    const std::int64_t d = parts.day;
    // Truncating division makes a equal to -1 for January and February and 0 for the other months.
    const std::int64_t a = (m - 14) / 12;
    const std::int64_t day =
        d - 32075 + 1461 * (y + 4800 + a) / 4 + 367 * (m - 2 - a * 12) / 12 - 3 * ((y + 4900 + a) / 100) / 4;
    const std::int64_t msOfDay =
        ((static_cast<std::int64_t>(parts.hour) * 60 + parts.minute) * 60 + parts.second) * 1000 + parts.millisecond;
    // The formula yields the day number of the noon that starts the Julian day, so midnight lies
    // 0.5 before it. For 2000-01-01 it gives 2451545, so 00:00 is 2451544.5 and 12:00 is
    // 2451545.0.
    return static_cast<double>(day) - 0.5 + static_cast<double>(msOfDay) / static_cast<double>(kMsPerDay);
}

std::string FormatIsoDateTime(TDateTime value)
{
    TDateTimeParts parts;
    if (!DecodeDateTime(value, parts)) {
        return {};
    }
    std::string out;
    // Always nineteen bytes, since DecodeDateTime limits the year to 9999 and AppendDigits pads
    // every field.
    out.reserve(19);
    AppendIsoDate(out, parts);
    out.push_back(' ');
    AppendDigits(out, parts.hour, 2);
    out.push_back(':');
    AppendDigits(out, parts.minute, 2);
    out.push_back(':');
    AppendDigits(out, parts.second, 2);
    return out;
}

std::string FormatIsoDate(TDateTime value)
{
    TDateTimeParts parts;
    if (!DecodeDateTime(value, parts)) {
        return {};
    }
    std::string out;
    out.reserve(10);
    AppendIsoDate(out, parts);
    return out;
}

bool TryParseIsoDateTime(std::string_view text, TDateTime& value) noexcept
{
    text = TrimBlanks(text);
    std::size_t pos = 0;
    TDateTimeParts parts;
    // The year must be exactly four digits: "2024-1-5" passes, while "20245-01-01" fails at the
    // '-' check because only four digits are read.
    if (!ReadNumber(text, pos, 4, 4, parts.year) || !Expect(text, pos, '-') ||
        !ReadNumber(text, pos, 1, 2, parts.month) || !Expect(text, pos, '-') ||
        !ReadNumber(text, pos, 1, 2, parts.day)) {
        return false;
    }
    // A date alone leaves hour, minute, second and millisecond at 0, i.e. midnight.
    if (pos < text.size()) {
        if (!Expect(text, pos, ' ') || !ReadNumber(text, pos, 1, 2, parts.hour) || !Expect(text, pos, ':') ||
            !ReadNumber(text, pos, 1, 2, parts.minute)) {
            return false;
        }
        if (Expect(text, pos, ':')) {
            if (!ReadNumber(text, pos, 1, 2, parts.second)) {
                return false;
            }
            if (Expect(text, pos, '.')) {
                const std::size_t start = pos;
                if (!ReadNumber(text, pos, 1, 3, parts.millisecond)) {
                    return false;
                }
                // ".05" reads 5 from two digits and becomes 50 ms; ".123" needs no scaling.
                for (std::size_t digits = pos - start; digits < 3; ++digits) {
                    parts.millisecond *= 10; // ".5" is half a second
                }
            }
        }
        // Any byte left after the time, other than the trimmed blanks, makes the whole text fail.
        if (pos != text.size()) {
            return false;
        }
    }
    return EncodeDateTime(parts, value);
}

TDateTime ParseIsoDateTime(std::string_view text, TDateTime fallback) noexcept
{
    TDateTime value = fallback;
    return TryParseIsoDateTime(text, value) ? value : fallback;
}

std::string FormatLocalDateTime(TDateTime value)
{
    if (const auto& format = DesktopHooks().formatLocalDateTime) {
        try {
            return format(value);
        } catch (...) {
            // a broken hook must not take a view down; the ISO form is always readable
        }
    }
    return FormatIsoDateTime(value);
}

TDateTime ParseLocalDateTime(std::string_view text, TDateTime fallback)
{
    TDateTime value = fallback;
    // With a hook set, its answer is final: a refusal or an exception gives `fallback`, and the
    // ISO forms are not tried.
    if (const auto& parse = DesktopHooks().parseLocalDateTime) {
        try {
            return parse(text, value) ? value : fallback;
        } catch (...) {
            return fallback;
        }
    }
    return ParseIsoDateTime(text, fallback);
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) noexcept
{
    // Rounded up, so a deadline 0.2 ms ahead gives 1 rather than 0; the 2^30 cap keeps any far
    // deadline within an int.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

} // namespace hm
