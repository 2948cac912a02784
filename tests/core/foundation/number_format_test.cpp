/*
 * Checks the number conversions: strict and lenient decimal parsing, SI and binary prefix
 * formatting with a separator given by the caller, the prefix table and its translated form, and
 * field splitting. Most checks run under both the C locale and a German one, so no result may
 * change with the C library's decimal comma.
 */
#include "core/foundation/file_io.h"
#include "core/foundation/number_format.h"
#include "core/foundation/translate.h"
#include "each_locale.h"
#include "support/sandbox.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace hm {
namespace {

TEST(NumberFormat, StrToFloatDotTakesOnlyAFullStop)
{
    struct Case
    {
        const char* text;
        double value;
    };
    const Case good[] = {{"1.5", 1.5}, {" -2.25 ", -2.25}, {"1e3", 1000}, {"0", 0}, {"+7", 7}, {".5", 0.5}};
    // Comma, blank, inf, nan, hex, trailing text, a second point and a grouping space are all
    // refused with std::invalid_argument.
    const char* bad[] = {"1,5", "", " ", "abc", "inf", "nan", "0x10", "1.5x", "1.2.3", "1 000"};
    test::InEachLocale([&] {
        for (const auto& c : good) {
            EXPECT_EQ(StrToFloatDot(c.text), c.value) << c.text;
        }
        for (const char* text : bad) {
            EXPECT_THROW(StrToFloatDot(text), std::invalid_argument) << text;
        }
    });
}

TEST(NumberFormat, StrToFloatAnyTakesStopOrComma)
{
    struct Case
    {
        const char* text;
        double value;
    };
    // StrToFloatAny answers this value instead of throwing for any text it cannot read.
    const double fallback = -99;
    const Case cases[] = {
        {"1.5", 1.5},        {"1,5", 1.5},          {" -0,25 ", -0.25}, {"42", 42},
        {"1e2", 100},        {"", fallback},        {"x", fallback},    {"inf", fallback},
        {"1,2,3", fallback}, {"1.234,5", fallback}, // thousands separators are not understood
    };
    test::InEachLocale([&] {
        for (const auto& c : cases) {
            EXPECT_EQ(StrToFloatAny(c.text, fallback), c.value) << c.text;
        }
    });
}

TEST(NumberFormat, FormatSI)
{
    struct Case
    {
        const char* unit;
        double value;
        const char* stop;  // with "." as decimal separator
        const char* comma; // with ","
    };
    // The prefix comes from the decimal exponent divided by three and cut toward zero, and about
    // four significant digits follow. 1234567 has exponent 6, giving M and 1.235. 0.0005 has a
    // logarithm of -3.3, giving -1 and 0.5 mB. 999999 picks k, and 999.999 then rounds to 1000.
    const Case cases[] = {
        {"B", 1234567, "1.235 MB", "1,235 MB"},
        {"B", 999, "999 B", "999 B"},
        {"B", 1000, "1 kB", "1 kB"},
        {"B", 12345678, "12.35 MB", "12,35 MB"},
        {"B", 0.0005, "0.5 mB", "0,5 mB"},
        {"B", 0, "0 B", "0 B"},
        {"s", 0.000002, "0.002 ms", "0,002 ms"}, // the exponent is cut toward zero
        {"s", 0.0000001, "0.1 mis", "0,1 mis"},
        {"s", 1e-24, "1 ys", "1 ys"},
        {"s", 1e-27, "1e-27 s", "1e-27 s"}, // beyond the table: no prefix
        {"B", 1e26, "100 YB", "100 YB"},
        {"B", 1e27, "1e+27 B", "1e+27 B"},
        {"B", 999999, "1000 kB", "1000 kB"},             // rounding happens after the prefix is chosen
        {"B", -1234567, "-1.235e+06 B", "-1,235e+06 B"}, // only positive values get a prefix
        {"", 2500, "2.5 k", "2,5 k"},
        {"B", std::numeric_limits<double>::infinity(), "inf B", "inf B"},
    };
    test::InEachLocale([&] {
        for (const auto& c : cases) {
            EXPECT_EQ(FormatSI(c.unit, c.value, "."), c.stop) << c.value;
            EXPECT_EQ(FormatSI(c.unit, c.value, ","), c.comma) << c.value;
        }
    });
}

TEST(NumberFormat, FormatBinary)
{
    const double ki = 1024;
    struct Case
    {
        double value;
        const char* text;
    };
    // Each step divides by 1024 only while the value is above 1024. 1048576 stops after one step
    // at exactly 1024, and infinity runs through all eight steps to Y.
    const Case cases[] = {
        {1536, "1.5 kiB"},
        {1024, "1024 iB"}, // only values above 1024 are divided
        {1048576, "1024 kiB"},
        {1025, "1.001 kiB"},
        {0, "0 iB"},
        {-5000, "-5000 iB"},
        {2 * std::pow(ki, 8), "2 YiB"},
        {2 * std::pow(ki, 9), "2048 YiB"}, // there is no prefix beyond Y
        {std::numeric_limits<double>::infinity(), "inf YiB"},
    };
    test::InEachLocale([&] {
        for (const auto& c : cases) {
            EXPECT_EQ(FormatBinary("iB", c.value, "."), c.text) << c.value;
        }
        EXPECT_EQ(FormatBinary("iB", 1536, ","), "1,5 kiB");
        EXPECT_EQ(FormatBinary("iB", 1536, "\u066b"), "1\u066b5 kiB"); // a multi-byte separator
    });
}

TEST(NumberFormat, SIPrefixTable)
{
    // Index e + 8 holds the prefix for 10^(3e), and micro is spelled "mi". Exponents beyond ±8
    // give no prefix.
    const char* expected[] = {"y", "z", "a", "f", "p", "n", "mi", "m", "", "k", "M", "G", "T", "P", "E", "Z", "Y"};
    for (int e = -8; e <= 8; ++e) {
        EXPECT_EQ(SIPrefix(e), expected[e + 8]) << e;
    }
    EXPECT_EQ(SIPrefix(-9), "");
    EXPECT_EQ(SIPrefix(9), "");
}

// A catalogue in the GNU .mo layout: header, two offset tables, the strings (sorted originals).
std::string MoFile(std::vector<std::pair<std::string, std::string>> entries)
{
    // The empty original carries the catalogue header with the charset. Sorting puts it first,
    // since the layout keeps the originals sorted.
    entries.emplace_back("", "Content-Type: text/plain; charset=UTF-8\n");
    std::sort(entries.begin(), entries.end());
    const auto n = static_cast<std::uint32_t>(entries.size());
    // Seven header words (28 bytes) come first: magic, revision 0, string count, offsets of the
    // original and translation tables, hash table size 0 and its offset. Each table entry is a
    // length and an offset, 8 bytes, so the strings start at 28 + 16n.
    std::vector<std::uint32_t> words = {0x950412de, 0, n, 28, 28 + 8 * n, 0, 28 + 16 * n};
    std::string strings;
    const std::uint32_t stringsStart = 28 + 16 * n;
    std::vector<std::uint32_t> originals;
    std::vector<std::uint32_t> translations;
    for (const auto& [original, translation] : entries) {
        originals.push_back(static_cast<std::uint32_t>(original.size()));
        originals.push_back(stringsStart + static_cast<std::uint32_t>(strings.size()));
        strings += original + '\0';
    }
    for (const auto& [original, translation] : entries) {
        translations.push_back(static_cast<std::uint32_t>(translation.size()));
        translations.push_back(stringsStart + static_cast<std::uint32_t>(strings.size()));
        strings += translation + '\0';
    }
    words.insert(words.end(), originals.begin(), originals.end());
    words.insert(words.end(), translations.begin(), translations.end());
    // The words are written in host byte order, and the magic tells a reader which order that is.
    std::string file(reinterpret_cast<const char*>(words.data()), words.size() * 4);
    return file + strings;
}

TEST(NumberFormat, TranslatedPrefixTableMustKeepItsLayout)
{
    // There are seventeen two-character slots, one per exponent from -8 to 8. A translation is
    // used only when it keeps 34 characters, counted as characters rather than bytes.
    const std::string original = " y z a f p nmi m   k M G T P E Z Y";
    struct Case
    {
        std::string table;
        const char* micro;
        const char* kilo;
    };
    const Case cases[] = {
        {" y z a f p n \xc2\xb5 m   k M G T P E Z Y", "0.5 \xc2\xb5s", "2 ks"}, // 34 characters, 35 bytes
        {" y z a f p n \xc2\xb5 m   K M G T P E Z", "0.5 mis", "2 ks"},         // 32 characters: not used
        {" y z a f p n \xc2\xb5 m   k M G T P E Z Y ", "0.5 mis", "2 ks"},      // 35 characters: not used
    };
    // The German locale and LANGUAGE=de make the message lookup pick the de catalogue written
    // below.
    test::TScopedLocale locale("de_DE.UTF-8");
    ASSERT_TRUE(locale.Ok());
    test::TScopedEnv language("LANGUAGE", "de");
    for (const auto& c : cases) {
        test::TSandbox box;
        ASSERT_TRUE(WriteFileAtomic(box.File("de/LC_MESSAGES/hivemeter.mo"), MoFile({{original, c.table}})));
        // Each case loads the catalogue from its own sandbox folder, which is gone after the
        // iteration. The call without an argument after the loop sets translations up without it.
        InitTranslations(box.Path());
        ASSERT_STREQ(_(original.c_str()), c.table.c_str()); // the catalogue is in use
        EXPECT_EQ(FormatSI("s", 5e-7, "."), c.micro);
        EXPECT_EQ(FormatSI("s", 2000, "."), c.kilo);
    }
    InitTranslations();
}

TEST(NumberFormat, NthField)
{
    struct Case
    {
        const char* text;
        int index;
        const char* field;
    };
    // A missing field, an empty field between separators and a negative index all give an empty
    // string.
    const Case cases[] = {
        {"a;b;c", 0, "a"}, {"a;b;c", 2, "c"}, {"a;b;c", 3, ""}, {"a;;c", 1, ""}, {"a;;c", 2, "c"}, {"", 0, ""},
        {"abc", 0, "abc"}, {"abc", 1, ""},    {"a;b;", 2, ""},  {"a;b", -1, ""}, {";b", 0, ""},    {";b", 1, "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NthField(c.text, ';', c.index), c.field) << c.text << " " << c.index;
    }
}

} // namespace
} // namespace hm
