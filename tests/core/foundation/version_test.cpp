/*
 * Checks the version number packed in a double. The integer part is the major, the next two
 * decimal digits are the minor, the next two the release and the last two a beta number. Betas 1
 * to 72 print as "beta n" and 73 to 98 as a letter from a to z. Formatting drops a zero release
 * and a minor's leading zero, and gives an empty text for zero, negative and non-finite values.
 */
#include "core/foundation/version.h"
#include "each_locale.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace hm {
namespace {

TEST(Version, FormatVersion)
{
    struct Case
    {
        double version;
        const char* text;
    };
    const Case cases[] = {
        {5.1045, "5.10.45"},
        {6.0214, "6.2.14"},
        {5.08, "5.8"},
        {7.2, "7.20"},
        {7.2401, "7.24.1"},
        {10.0001, "10.0.1"},
        {0.5, "0.50"},
        {1.0402, "1.4.2"},
        {5.100202, "5.10.2 beta 2"},
        {5.100272, "5.10.2 beta 72"},
        {5.100273, "5.10.2a"},
        {5.100298, "5.10.2z"},
        {7.000001, "7.0 beta 1"},
        {0, ""},
        {-1, ""},
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {std::numeric_limits<double>::infinity(), ""},
    };
    // Repeated per locale, so a decimal comma from the C library cannot reach the text.
    test::InEachLocale([&] {
        for (const auto& c : cases) {
            EXPECT_EQ(FormatVersion(c.version), c.text) << c.version;
        }
    });
}

TEST(Version, ParseVersion)
{
    struct Case
    {
        const char* text;
        double version;
    };
    // Three fields give major + minor / 100 + release / 10000. A four-digit third field also holds
    // the beta: "0245" is release 2, beta 45. A field that is not a number counts as 0 ("7.x.4"
    // gives 7.0004), and so does a release with a letter. A text that is not a number at all gives
    // 0.
    const Case cases[] = {
        {"5.10.45", 5.1045},
        {"6.2.4", 6.0204},
        {"6.2.14", 6.0214},
        {"7.20.4", 7.2004},
        {"5.10", 5.1}, // one full stop: a plain number
        {"7", 7},
        {" 7.5 ", 7.5},
        {"5.10.0245", 5.100245}, // release and beta are two characters each
        {"5.10.2a", 5.1},        // "2a" is no release
        {"7.x.4", 7.0004},
        {"x.y.z", 0},
        {"", 0},
        {"abc", 0},
        {"5,10", 0},
        {"inf", 0},
    };
    test::InEachLocale([&] {
        for (const auto& c : cases) {
            // Exact: a parsed version equals the number written in the source or a feed.
            EXPECT_EQ(ParseVersion(c.text), c.version) << c.text;
        }
        // Minor steps of 7 and release steps of 11 cover one- and two-digit fields. The 1e-9
        // tolerance absorbs the binary rounding of the sum.
        for (int major : {0, 1, 7, 12}) {
            for (int minor = 0; minor < 100; minor += 7) {
                for (int release = 1; release < 100; release += 11) {
                    const double version = major + minor / 100.0 + release / 10000.0;
                    EXPECT_NEAR(ParseVersion(FormatVersion(version)), version, 1e-9) << version;
                }
            }
        }
    });
}

TEST(Version, ProgramVersion)
{
    // Ties the version text to the numeric constant, so the two cannot drift apart.
    EXPECT_EQ(ProgramVersion(), "1.4.2");
    EXPECT_EQ(ParseVersion(ProgramVersion()), kProgramVersion);
}

} // namespace
} // namespace hm
