/*
 * Table-driven checks of the text helpers. Each test lists inputs with their expected outputs,
 * runs every row through one function and streams the input on failure, so a broken row names
 * itself. SafeFileName and IsValidEmail run inside test::InEachLocale, so their byte classes must
 * give the same answer under each locale it sets. ShortenPathToWidth is checked twice: with its
 * default measure, which counts characters, and with a caller-supplied TTextWidth that gives a
 * pixel-like width.
 */
#include "core/foundation/text_utils.h"
#include "each_locale.h"

#include <gtest/gtest.h>

namespace hm {
namespace {

TEST(TextUtils, Ellipsize)
{
    struct Case
    {
        const char* text;
        int length;
        const char* result;
    };
    // A result is never longer than length when length is at least 3. Below 3, "..." comes back
    // whole, and an empty text stays empty even at 0. Worked row: 20 letters at length 10 keep 7
    // letters plus the three dots, exactly 10.
    const Case cases[] = {
        {"abcdefghijklmnopqrst", 10, "abcdefg..."},
        {"abcdefghij", 10, "abcdefghij"},
        {"abcdefghijk", 10, "abcdefg..."},
        {"abcdef", 3, "..."},
        {"abcdef", 2, "..."}, // below 3 the dots alone are longer than asked
        {"abcdef", 0, "..."},
        {"abcdef", -1, "..."},
        {"", 0, ""},
        {"Gr\u00f6\u00dfenanzeige", 8, "Gr\u00f6\u00dfe..."}, // characters, not bytes
        {"Gr\u00f6\u00dfe", 5, "Gr\u00f6\u00dfe"},
    };
    for (const auto& c : cases) {
        // Streaming the text and the length makes gtest name the row that failed, not only the two
        // strings compared.
        EXPECT_EQ(Ellipsize(c.text, c.length), c.result) << c.text << " " << c.length;
    }
}

TEST(TextUtils, CsvSafe)
{
    struct Case
    {
        std::string text;
        std::string result;
    };
    // Each line break becomes the two characters backslash and n. A pair of two different break
    // bytes ("\r\n" or "\n\r") counts once, while "\n\n" counts twice. Double quotes turn into
    // single quotes. Semicolons, tabs, the other control bytes below 0x20 and every byte of 128
    // and above are dropped, but 0x7f stays. The nul row is built with an explicit length of 8, so
    // the zero byte reaches CsvSafe instead of ending the literal.
    const Case cases[] = {
        {"line one;\r\nline two", "line one\\nline two"},
        {"say \"hi\"", "say 'hi'"},
        {"a\nb\rc", "a\\nb\\nc"},
        {"a\n\rb", "a\\nb"},
        {"a\r\n\r\nb", "a\\n\\nb"},
        {"a\n\nb", "a\\n\\nb"},
        {"tab\there", "tabhere"},
        {"caf\xc3\xa9 \xe9t\xe9", "caf t"}, // UTF-8 and Latin-1 letters alike
        {std::string("nul\0byte", 8), "nulbyte"},
        {"\x01\x1f\x7f~ ", "\x7f~ "},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CsvSafe(c.text), c.result) << c.text;
    }
}

TEST(TextUtils, SafeFileName)
{
    struct Case
    {
        const char* text;
        const char* result;
    };
    // Letters, digits, '_', '-' and '.' pass through, and every other byte becomes '_'. That
    // covers '/', '\\', ':', '*', '?' and each byte of a multi-byte character, so two bytes give
    // two underscores. The result of "../../etc/passwd" therefore holds no separator and names a
    // single file.
    const Case cases[] = {
        {"wu_1234-5.6_0", "wu_1234-5.6_0"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"a b\\c:d*e?", "a_b_c_d_e_"},
        {"caf\xc3\xa9", "caf__"},
        {"", ""},
    };
    test::InEachLocale([&] {
        for (const auto& c : cases) {
            EXPECT_EQ(SafeFileName(c.text), c.result) << c.text;
        }
    });
}

TEST(TextUtils, SplitString)
{
    using Fields = std::vector<std::string>;
    struct Case
    {
        const char* text;
        Fields fields;
    };
    // A single trailing separator adds no empty field ("a;" gives one field), but earlier empty
    // fields are kept: "a;;" gives "a" and "". A lone ";" gives one empty field, and an empty text
    // gives none. Blanks around fields are not trimmed.
    const Case cases[] = {
        {"", {}},           {"a", {"a"}}, {"a;b", {"a", "b"}}, {"a;;b", {"a", "", "b"}},    {"a;", {"a"}},
        {"a;;", {"a", ""}}, {";", {""}},  {";a", {"", "a"}},   {" a ; b ", {" a ", " b "}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitString(c.text, ';'), c.fields) << c.text;
    }
}

TEST(TextUtils, CanonicalUrl)
{
    struct Case
    {
        const char* text;
        const char* url;
    };
    const Case cases[] = {
        {"", "http://"},
        {"http://", "http://"},
        {"boinc.example.org", "http://boinc.example.org/"},
        {"boinc.example.org/", "http://boinc.example.org/"},
        {"http://boinc.example.org///project", "http://boinc.example.org/project/"},
        {"https://boinc.example.org/project/", "https://boinc.example.org/project/"},
        {"ftp://files.example.org/x", "http://files.example.org/x/"},
        {"HTTPS://boinc.example.org", "http://boinc.example.org/"},  // the scheme test is case-sensitive
        {"http:///boinc.example.org", "http:///boinc.example.org/"}, // one slash is no run
        {"host//a//b/", "http://host/a/b/"},
        {"https://boinc.example.org:8080/p", "https://boinc.example.org:8080/p/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CanonicalUrl(c.text), c.url) << c.text;
    }
}

TEST(TextUtils, IsValidEmail)
{
    struct Case
    {
        const char* text;
        bool valid;
    };
    // Blanks around the address are ignored. The rows require exactly one '@', a local part that
    // is not empty and does not start with '.', and a domain holding at least one dot, with no
    // empty label and no trailing dot. The last label must be two to six characters: "co" and
    // "museum" pass, while "c" and a seven-letter label fail. Bytes of 128 and above are accepted
    // before the '@' but not in the domain.
    const Case cases[] = {
        {"user@example.com", true},
        {"  user@example.com\t", true},
        {"first.last@mail.example.co", true},
        {"a_b-c@host-1.museum", true},
        {"u@sub.example.x1", true},
        {"j\xc3\xb6rg@example.de", true},
        {"a@b@example.com", false},
        {".user@example.com", false},
        {"@example.com", false},
        {"user name@example.com", false},
        {"user@example.c", false},
        {"user@example.abcdefg", false},
        {"user@localhost", false},
        {"john.doe@mail", false}, // the dot must be in the domain
        {"user@@example.com", false},
        {"user@example..com", false},
        {"user@example.com.", false},
        {"user@.com", false},
        {"<user>@example.com", false},
        {"user?@example.com", false},
        {"user@ex!ample.com", false},
        {"user@-.com", false},
        {"user@example.--", false},
        {"user@example.c\xc3\xb6m", false},
        {"", false},
        {"user", false},
    };
    test::InEachLocale([&] {
        for (const auto& c : cases) {
            EXPECT_EQ(IsValidEmail(c.text), c.valid) << c.text;
        }
    });
}

TEST(TextUtils, ShortenPathToWidth)
{
    const std::string path = "/home/user/boinc/client"; // 23 characters
    struct Case
    {
        int width;
        const char* result;
    };
    // Leading folders turn into "..." one at a time until the text fits. At 22,
    // "/.../user/boinc/client" is 5 + 17 = 22. At 18 and 12 the root slash is still kept. At 10 it
    // goes too, giving ".../client". At 9 even that does not fit, so the bare last name is
    // returned at any width, down to 0.
    const Case cases[] = {
        {100, "/home/user/boinc/client"},
        {23, "/home/user/boinc/client"},
        {22, "/.../user/boinc/client"},
        {18, "/.../boinc/client"},
        {12, "/.../client"},
        {10, ".../client"},
        {9, "client"},
        {0, "client"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShortenPathToWidth(path, c.width), c.result) << c.width;
    }

    struct Other
    {
        const char* path;
        int width;
        const char* result;
    };
    // Relative paths have no root slash to keep, so shortening starts straight at "...". Empty and
    // root-only paths give an empty text. Doubled slashes are collapsed, so "//srv//share/file"
    // keeps one leading slash.
    const Other others[] = {
        {"a/b/c.txt", 9, "a/b/c.txt"},
        {"a/b/c.txt", 8, "c.txt"}, // ".../b/c.txt" and ".../c.txt" are no shorter
        {"a/bbbbbbbb/c.txt", 12, ".../c.txt"},
        {"file.txt", 3, "file.txt"}, // the name itself is never cut
        {"/", 0, ""},
        {"", 0, ""},
        {"//srv//share/file", 16, "/.../share/file"},
    };
    for (const auto& c : others) {
        EXPECT_EQ(ShortenPathToWidth(c.path, c.width), c.result) << c.path << " " << c.width;
    }

    // The desktop measures in pixels; here every "/" is narrow and everything else 10 wide.
    const TTextWidth pixels = [](std::string_view text) {
        // Every '/' counts 3 and every other byte 10, so widths differ from character counts and
        // the function must go by the measure it is given.
        int width = 0;
        for (char ch : text) {
            width += ch == '/' ? 3 : 10;
        }
        return width;
    };
    EXPECT_EQ(ShortenPathToWidth(path, 300, pixels), path);
    // Tracing the measure: the full path is 4 × 3 + 19 × 10 = 202, which fits 300.
    // "/.../user/boinc/client" is 4 × 3 + 18 × 10 = 192, still over 150. "/.../boinc/client" is 3
    // × 3 + 14 × 10 = 149, which is the first that fits.
    EXPECT_EQ(ShortenPathToWidth(path, 150, pixels), "/.../boinc/client"); // 149 wide
    // The default counts characters, not bytes.
    EXPECT_EQ(ShortenPathToWidth("/h\xc3\xb6he/x", 7), "/h\xc3\xb6he/x");
}

} // namespace
} // namespace hm
