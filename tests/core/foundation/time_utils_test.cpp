/*
 * Checks the date-time helpers. A value is a day serial from day 0, with the time of day as its
 * fraction. Unix seconds map to serials by adding day 25569, and file seconds are Unix seconds
 * plus 11644473600. Parsing, formatting, decoding and encoding must agree to within half a
 * millisecond, in each locale test::InEachLocale sets. The zone tests change TZ through
 * test::TScopedEnv for a scope only. The hook test replaces the process-wide desktop hooks and
 * ends by setting an empty set, so later tests see the built-in behaviour.
 */
#include "core/foundation/desktop_hooks.h"
#include "core/foundation/time_utils.h"
#include "each_locale.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

namespace hm {
namespace {

// A day has 86,400,000 ms, so a tolerance of kMs / 2 accepts exactly the values that round to the
// same millisecond.
constexpr double kMs = 1.0 / 86400000.0; // one millisecond as a date-time

// Builds a serial from a day number and a time of day. For example, At(39203, 13, 45, 7) = 39203 +
// 49507 / 86400, about 39203.573. The seconds sum stays far inside int, since the largest used is
// 86399.
double At(int days, int h, int m, int s)
{
    return days + ((h * 60 + m) * 60 + s) / 86400.0;
}

TEST(TimeUtils, TimeBases)
{
    // The switch lies exactly at 1e10. From 1e10 up the value passes unchanged; below it
    // 11644473600 seconds are added, as the rows either side of it show.
    EXPECT_EQ(UnixToFileSeconds(0), 11644473600.0);
    EXPECT_EQ(UnixToFileSeconds(1.2e10), 1.2e10); // already file seconds
    EXPECT_EQ(UnixToFileSeconds(1e10), 1e10);
    EXPECT_EQ(UnixToFileSeconds(1e10 - 1), 1e10 - 1 + 11644473600.0);
    EXPECT_EQ(UnixToFileSeconds(1.7e9), 1.7e9 + 11644473600.0);

    struct Case
    {
        std::int64_t seconds;
        std::int32_t offset;
        double dateTime;
    };
    // The offset in seconds is added before dividing by 86400: -12600 s moves day 25569 back by
    // 0.1458 days. UnixToDateTimeF takes the offset first and the seconds second, the reverse of
    // UnixToDateTime, and both must give the same serial.
    const Case cases[] = {
        {0, 0, 25569},
        {86400, 0, 25570},
        {-86400, 0, 25568},
        {0, 3600, 25569 + 1.0 / 24},
        {0, -12600, 25569 - 12600 / 86400.0},
        {1178027107, 0, At(39203, 13, 45, 7)}, // 2007-05-01 13:45:07 UTC
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(UnixToDateTime(c.seconds, c.offset), c.dateTime) << c.seconds << " " << c.offset;
        EXPECT_DOUBLE_EQ(UnixToDateTimeF(c.offset, static_cast<double>(c.seconds)), c.dateTime);
    }
    // 43200.5 s is half a day plus half a second, so the fractional second must survive into the
    // serial.
    EXPECT_DOUBLE_EQ(UnixToDateTimeF(0, 43200.5), 25569.5 + 0.5 / 86400);

    // The two clocks are the same clock on two bases.
    const double unix = NowUnixSeconds();
    const double file = NowFileSeconds();
    EXPECT_NEAR(file - 11644473600.0, unix, 1.0);
    EXPECT_GT(unix, 1.6e9);
}

TEST(TimeUtils, IsoFormatsRoundTrip)
{
    struct Case
    {
        const char* text;
        double dateTime;
    };
    // The lowest and highest rows are the ends of the four-digit year range, which the
    // out-of-range test probes one day past. Negative serials keep the time as a forward fraction:
    // -0.25 is the day before the origin at 18:00, not 06:00 on the origin day.
    const Case cases[] = {
        {"1899-12-30 00:00:00", 0},
        {"1970-01-01 00:00:00", 25569},
        {"2007-05-01 13:45:07", At(39203, 13, 45, 7)},
        {"2000-02-29 12:00:00", 36585.5},
        {"1900-03-01 00:00:00", 61},
        {"2024-02-29 23:59:59", At(45351, 23, 59, 59)},
        {"0001-01-01 00:00:00", -693593},
        {"9999-12-31 23:59:59", At(2958465, 23, 59, 59)},
        {"1899-12-29 18:00:00", -0.25}, // before the origin the time still runs forward
    };
    test::InEachLocale([&] {
        for (const auto& c : cases) {
            EXPECT_EQ(FormatIsoDateTime(c.dateTime), c.text);
            EXPECT_EQ(FormatIsoDate(c.dateTime), std::string(c.text).substr(0, 10));
            // The fallback of -1e9 lies below every row, so returning it can never pass as a
            // parsed value.
            EXPECT_NEAR(ParseIsoDateTime(c.text, -1e9), c.dateTime, kMs / 2) << c.text;
            TDateTimeParts parts;
            ASSERT_TRUE(DecodeDateTime(c.dateTime, parts)) << c.text;
            // Starting at -1, a value no row expects, catches an EncodeDateTime that returns true
            // without writing.
            TDateTime encoded = -1;
            ASSERT_TRUE(EncodeDateTime(parts, encoded));
            EXPECT_NEAR(encoded, c.dateTime, kMs / 2);
        }
    });
}

TEST(TimeUtils, DecodeRoundsToTheMillisecond)
{
    const double day = 39203;
    struct Case
    {
        double dateTime;
        const char* text;
        int millisecond;
    };
    // Decoding first rounds to the nearest millisecond and then splits the value. 0.4 ms below a
    // second rounds up to .000 of that second. 1.4 ms below :08 becomes :07.999, which formats as
    // :07 because the text shows no milliseconds. The rounding may carry into the next day, and -1
    // + 0.3 ms rounds to -1 exactly.
    const Case cases[] = {
        {At(39203, 13, 45, 7) - 0.4 * kMs, "2007-05-01 13:45:07", 0},   // just below a second
        {At(39203, 13, 45, 8) - 1.4 * kMs, "2007-05-01 13:45:07", 999}, // seconds are cut, not rounded
        {day + 1 - 0.3 * kMs, "2007-05-02 00:00:00", 0},                // into the next day
        {-1 + 0.3 * kMs, "1899-12-29 00:00:00", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatIsoDateTime(c.dateTime), c.text);
        TDateTimeParts parts;
        ASSERT_TRUE(DecodeDateTime(c.dateTime, parts));
        EXPECT_EQ(parts.millisecond, c.millisecond) << c.text;
    }
}

TEST(TimeUtils, ValuesOutsideTheCalendarFormatEmpty)
{
    // -693594 is one day before the lowest round-trip row and 2958466 is the day after the
    // highest. Even 0.1 ms below 2958466 is refused, since rounding to the millisecond lifts it to
    // 2958466.
    const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -693594,
                             2958466,
                             2958466 - 0.1 * kMs,
                             1e300};
    for (double value : values) {
        EXPECT_EQ(FormatIsoDateTime(value), "") << value;
        EXPECT_EQ(FormatIsoDate(value), "") << value;
        TDateTimeParts parts;
        // 42 is a sentinel: a failed decode must leave the parts as they were.
        parts.year = 42;
        EXPECT_FALSE(DecodeDateTime(value, parts));
        EXPECT_EQ(parts.year, 42); // untouched
    }
    TDateTime value = 7;
    // Refused here are a 29th in month 2 of a common year, a 31st in month 4, year 10000, 24 in
    // the fourth field and 60 in the sixth. None of them may change value. Day 29 of month 2 is
    // then accepted in a year divisible by 400 and refused in a century year that is not.
    EXPECT_FALSE(EncodeDateTime({2023, 2, 29, 0, 0, 0, 0}, value));
    EXPECT_FALSE(EncodeDateTime({2024, 4, 31, 0, 0, 0, 0}, value));
    EXPECT_FALSE(EncodeDateTime({10000, 1, 1, 0, 0, 0, 0}, value));
    EXPECT_FALSE(EncodeDateTime({2024, 1, 1, 24, 0, 0, 0}, value));
    EXPECT_FALSE(EncodeDateTime({2024, 1, 1, 0, 0, 60, 0}, value));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(EncodeDateTime({2000, 2, 29, 0, 0, 0, 0}, value));
    EXPECT_FALSE(EncodeDateTime({1900, 2, 29, 0, 0, 0, 0}, value));
}

TEST(TimeUtils, ParseIsoDateTimeForms)
{
    struct Case
    {
        const char* text;
        double expected; // -1 for "does not parse"
    };
    // Accepted: surrounding blanks, one-digit fields, a date alone, minutes without seconds, and
    // one to three fraction digits after '.'. Refused: any other separator ('T', two spaces, ','
    // or '/'), a two-digit year, another field order, an hour without minutes, a field out of
    // range, a fourth fraction digit, a sign and quotes.
    const Case cases[] = {
        {"2007-05-01 13:45:07", At(39203, 13, 45, 7)},
        {"  2007-05-01 13:45:07\r\n", At(39203, 13, 45, 7)},
        {"2007-05-01", 39203},
        {"2007-5-1 1:2:3", At(39203, 1, 2, 3)},
        {"2007-05-01 13:45", At(39203, 13, 45, 0)},
        {"2007-05-01 13:45:07.5", At(39203, 13, 45, 7) + 500 * kMs},
        {"2007-05-01 13:45:07.125", At(39203, 13, 45, 7) + 125 * kMs},
        {"", -1},
        {"date", -1},
        {"07-05-01", -1},
        {"2007/05/01", -1},
        {"01.05.2007 13:45:07", -1},
        {"2007-13-01", -1},
        {"2007-02-29", -1},
        {"2007-05-01 24:00:00", -1},
        {"2007-05-01 13:60:00", -1},
        {"2007-05-01 13:45:60", -1},
        {"2007-05-01 13", -1},
        {"2007-05-01T13:45:07", -1},
        {"2007-05-01  13:45:07", -1},
        {"2007-05-01 13:45:07x", -1},
        {"2007-05-01 13:45:07,5", -1},
        {"2007-05-01 13:45:07.1234", -1},
        {"-2007-05-01", -1},
        {"\"2007-05-01 13:45:07\"", -1},
    };
    test::InEachLocale([&] {
        for (const auto& c : cases) {
            // -1 serves as the marker for "not parsed". Every accepted row lies far above it, so
            // EXPECT_NEAR separates the two outcomes.
            const double fallback = -1;
            EXPECT_NEAR(ParseIsoDateTime(c.text, fallback), c.expected, kMs / 2) << c.text;
            // 99 is a sentinel: a failed TryParseIsoDateTime must not write its output.
            TDateTime value = 99;
            EXPECT_EQ(TryParseIsoDateTime(c.text, value), c.expected != -1) << c.text;
            if (c.expected == -1) {
                EXPECT_EQ(value, 99) << c.text;
            }
        }
    });
}

TEST(TimeUtils, CompareTimesWithinAMillisecondIsEqual)
{
    struct Case
    {
        double a;
        double b;
        int expected;
    };
    // The sign is 1 when a is the earlier time and -1 when it is later. Values within half a
    // millisecond count as equal, while 2 ms apart do not.
    const Case cases[] = {
        {39203.5, 39203.5, 0},
        {39203.5, 39203.5 + 0.5 * kMs, 0},
        {39203.5 + 0.5 * kMs, 39203.5, 0},
        {39203.5, 39203.5 + 2 * kMs, 1}, // a earlier
        {39203.5 + 2 * kMs, 39203.5, -1},
        {0, 1, 1},
        {1, 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareTimes(c.a, c.b), c.expected) << c.a << " " << c.b;
    }
}

TEST(TimeUtils, JulianDate)
{
    struct Case
    {
        double dateTime;
        double julian;
    };
    // Each serial maps to its Julian date by adding 2415018.5; for example, 25569 gives 2440587.5.
    // The 1e-7 day tolerance is about 8.6 ms.
    const Case cases[] = {
        {At(36526, 12, 0, 0), 2451545.0}, // 2000-01-01 12:00, the J2000 epoch
        {25569, 2440587.5},               // 1970-01-01
        {0, 2415018.5},                   // 1899-12-30
        {-115858, 2299160.5},             // 1582-10-15, the first Gregorian day
        {At(45351, 18, 0, 0), 2460370.25},
        {-0.25, 2415018.25},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(JulianDate(c.dateTime), c.julian, 1e-7) << c.dateTime;
    }
    // The calendar formula agrees with the plain shift on every kind of day.
    for (double value = -700000; value < 2958000; value += 12345.678) {
        EXPECT_NEAR(JulianDate(value), value + 2415018.5, 1e-6) << value;
    }
}

TEST(TimeUtils, LocalTimeOffsetFollowsTheZone)
{
    const std::int64_t winter = 1610000000; // 2021-01-07
    const std::int64_t summer = 1625000000; // 2021-06-29
    struct Case
    {
        const char* zone;
        std::int32_t winter;
        std::int32_t summer;
    };
    // The zones are POSIX TZ strings, whose sign is the reverse of the returned offset: "CET-1"
    // yields +3600. The half-hour zones show that offsets are not rounded to whole hours: -3:30
    // standard gives -12600, and -2:30 daylight gives -9000.
    const Case cases[] = {
        {"UTC0", 0, 0},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 3600, 7200},
        {"<+0530>-5:30", 19800, 19800},
        {"NST3:30NDT,M3.2.0,M11.1.0", -12600, -9000},
    };
    for (const auto& c : cases) {
        // TZ changes on each pass, so each call must follow the zone set just before it.
        test::TScopedEnv zone("TZ", c.zone);
        EXPECT_EQ(LocalTimeOffsetAt(winter), c.winter) << c.zone;
        EXPECT_EQ(LocalTimeOffsetAt(summer), c.summer) << c.zone;
    }
    test::TScopedEnv zone("TZ", "<+0530>-5:30");
    EXPECT_EQ(LocalTimeOffset(), 19800);
    // The local serial minus the UTC serial must be 19800 / 86400 days. The 2 s tolerance absorbs
    // the time between the two clock reads.
    EXPECT_NEAR(NowLocalDateTime() - UnixToDateTimeF(0, NowUnixSeconds()), 19800 / 86400.0, 2 / 86400.0);
}

TEST(TimeUtils, LocalFormatsGoThroughTheDesktopHooks)
{
    const double moment = At(39203, 13, 45, 7);
    // With no hooks set, the local forms are the ISO forms, and a text in another layout gives the
    // fallback.
    EXPECT_EQ(FormatLocalDateTime(moment), "2007-05-01 13:45:07");
    EXPECT_EQ(ParseLocalDateTime("2007-05-01 13:45:07", -1), moment);
    EXPECT_EQ(ParseLocalDateTime("01.05.2007 13:45:07", -1), -1);

    TDesktopHooks hooks;
    hooks.formatLocalDateTime = [](TDateTime value) { return "local " + FormatIsoDate(value); };
    hooks.parseLocalDateTime = [](std::string_view text, TDateTime& value) {
        if (text != "01.05.2007 13:45:07") {
            return false;
        }
        value = 39203.25;
        return true;
    };
    // Once set, the hooks replace the built-in forms entirely. ISO text that the parse hook
    // refuses yields the fallback rather than an ISO parse.
    SetDesktopHooks(hooks);
    EXPECT_EQ(FormatLocalDateTime(moment), "local 2007-05-01");
    EXPECT_EQ(ParseLocalDateTime("01.05.2007 13:45:07", -1), 39203.25);
    EXPECT_EQ(ParseLocalDateTime("2007-05-01", -1), -1);

    // A hook that throws does not take the caller down.
    hooks.formatLocalDateTime = [](TDateTime) -> std::string { throw std::runtime_error("broken"); };
    hooks.parseLocalDateTime = [](std::string_view, TDateTime&) -> bool { throw std::runtime_error("broken"); };
    SetDesktopHooks(hooks);
    // A throwing format hook falls back to the ISO text. A throwing parse hook yields the
    // fallback, even for ISO text the built-in parser would have read.
    EXPECT_EQ(FormatLocalDateTime(moment), "2007-05-01 13:45:07");
    EXPECT_EQ(ParseLocalDateTime("2007-05-01", -1), -1);

    // An empty hook set brings back the built-in forms for the tests that follow.
    SetDesktopHooks({});
    EXPECT_EQ(FormatLocalDateTime(moment), "2007-05-01 13:45:07");
}

} // namespace
} // namespace hm
