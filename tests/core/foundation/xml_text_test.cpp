/*
 * Checks the text helpers that escape and unescape XML, decode HTML entities and read single tags,
 * then the XML line writer and the text file class. The escape cases run both ways, so each
 * escaped form must unescape back to its plain text exactly. The writer test runs under a German
 * locale, where the decimal separator is a comma, so the number format is tested independently of
 * the locale. The file tests work on real files in a sandbox folder and read the bytes back to see
 * what was written and when.
 */
#include "core/foundation/text_file.h"
#include "core/foundation/xml_text.h"
#include "core/foundation/xml_writer.h"

#include "core/foundation/file_io.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

namespace hm {
namespace {

TEST(XmlText, EscapeAndUnescape)
{
    struct Case
    {
        std::string plain;
        std::string escaped;
    };
    // Only '<', '&', tab, CR, LF and bytes of 0x80 and above are escaped, each byte as its own
    // decimal reference; '>' and both quote marks stay as they are. So the UTF-8 'é' (0xC3 0xA9)
    // becomes "&#195;&#169;" and not "&#233;".
    const Case cases[] = {
        {"<&\xE9\n", "&lt;&amp;&#233;&#10;"},
        {"a > b \"q\" 'a'", "a > b \"q\" 'a'"},
        {"tab\tcr\r", "tab&#9;cr&#13;"},
        {"\xC3\xA9t\xC3\xA9", "&#195;&#169;t&#195;&#169;"},
        {"", ""},
    };
    // Every case is checked in both directions, so XmlUnescape must undo exactly what XmlEscape
    // writes, including the empty string.
    for (const auto& c : cases) {
        EXPECT_EQ(XmlEscape(c.plain), c.escaped);
        EXPECT_EQ(XmlUnescape(c.escaped), c.plain);
    }
    // other control bytes are dropped
    EXPECT_EQ(XmlEscape(std::string("a\x01\x1f\0b", 5)), "ab");
    // other named entities stay; decimal references are read
    EXPECT_EQ(XmlUnescape("&gt;&#65;&quot;"), "&gt;A&quot;");
    // a broken reference leaves the whole text alone
    EXPECT_EQ(XmlUnescape("&lt;&#12x;"), "&lt;&#12x;");
    // A reference with no digits is broken, and so is one cut off by the end of the text with no
    // closing semicolon.
    EXPECT_EQ(XmlUnescape("&#;"), "&#;");
    EXPECT_EQ(XmlUnescape("end&#65"), "end&#65");
    // characters beyond one byte come out as UTF-8
    EXPECT_EQ(XmlUnescape("&#8364;"), "\xE2\x82\xAC");
}

// References to no character stay as written; no value wraps around into a real character.
TEST(XmlText, CharacterReferences)
{
    const struct
    {
        std::string_view escaped;
        std::string_view plain;
    } cases[] = {
        {"&#x41;&#X42;&#x20AC;", "AB\xE2\x82\xAC"},
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
        {"&#1114111;", "\xF4\x8F\xBF\xBF"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#xD7FF;&#xE000;", "\xED\x9F\xBF\xEE\x80\x80"},
        {"&#00000000065;", "A"},
        // 2^32 + 60 and 2^64 + 60 would wrap around to '<'
        {"&#4294967356;", "&#4294967356;"},
        {"&#18446744073709551676;", "&#18446744073709551676;"},
        {"&#x10000003C;", "&#x10000003C;"},
        {"&#1114112;&#x110000;", "&#1114112;&#x110000;"},
        // UTF-16 surrogates are no characters of their own
        {"a&#55357;b&#xD83D;&#xdfff;&#56320;&lt;", "a&#55357;b&#xD83D;&#xdfff;&#56320;<"},
        // a broken reference still leaves the whole text alone
        {"&lt;&#x;", "&lt;&#x;"},
        {"&lt;&#xG1;", "&lt;&#xG1;"},
        {"&lt;&#x41", "&lt;&#x41"},
        {"&lt;&#12a;", "&lt;&#12a;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XmlUnescape(c.escaped), c.plain) << c.escaped;
    }
}

TEST(XmlText, HtmlEntities)
{
    struct Case
    {
        const char* entity;
        int code;
    };
    // Names are case-sensitive, so "&EACUTE;" is unknown. Of the decimal forms only "&#62;" and
    // "&#160;" are known; "&#65;" and the zero-padded "&#062;" are not. Every unknown or empty
    // name gives 32, the code of a space.
    const Case codes[] = {
        {"&quot;", 34}, {"&amp;", 38}, {"&lt;", 60},     {"&gt;", 62},    {"&#62;", 62},  {"&nbsp;", 160},
        {"&#160;", 160}, {"&eacute;", 233}, {"&yuml;", 255}, {"&Eacute;", 201}, {"&EACUTE;", 32}, {"&#65;", 32},
        {"&#062;", 32}, {"&bogus;", 32},  {"&;", 32},
    };
    for (const auto& c : codes) {
        EXPECT_EQ(HtmlEntityCode(c.entity), c.code) << c.entity;
    }
    EXPECT_EQ(HtmlDecode("caf&eacute; &lt;b&gt; &#60;i&#62;"), "caf\xC3\xA9 <b> <i>");
    // An unknown entity is replaced by a single space, which matches the 32 that HtmlEntityCode
    // gives for it.
    EXPECT_EQ(HtmlDecode("x &unknown; y"), "x   y");
    // an ampersand that starts no entity stays once the pending text passes 8 bytes
    EXPECT_EQ(HtmlDecode("Smith & Sons Ltd; x"), "Smith & Sons Ltd; x");
    // With no ';' after the ampersand, nothing is taken as an entity. A lone ';' with no '&'
    // before it is plain text too.
    EXPECT_EQ(HtmlDecode("AT&T"), "AT&T");
    EXPECT_EQ(HtmlDecode("a;b"), "a;b");
}

TEST(XmlText, SmallHelpers)
{
    // An empty value gives the self-closing form instead of an empty pair of tags.
    EXPECT_EQ(XmlElement("name", "v"), "<name>v</name>");
    EXPECT_EQ(XmlElement("name", ""), "<name/>");
    // The first argument is searched for in the second, and case must match.
    EXPECT_TRUE(ContainsText("Ab", "xAby"));
    EXPECT_FALSE(ContainsText("ab", "xAby"));

    std::string value = "?";
    // The tag may appear anywhere in the text. The value runs up to the next '<', or to the end of
    // the text when no closing tag follows, as the "rest" case shows.
    EXPECT_TRUE(ParseTagValue("<status>", value, "  <status>12</status>"));
    EXPECT_EQ(value, "12");
    EXPECT_TRUE(ParseTagValue("<s>", value, "<s>rest"));
    EXPECT_EQ(value, "rest");
    EXPECT_FALSE(ParseTagValue("<t>", value, "<s>rest"));
    std::int32_t number = 5;
    EXPECT_TRUE(ParseTagInteger("<status>", number, "<status>-3</status>"));
    EXPECT_EQ(number, -3);
    // A value that is not a number makes the call fail and leaves the target as it was.
    EXPECT_FALSE(ParseTagInteger("<status>", number, "<status>x</status>"));
    EXPECT_EQ(number, -3);
}

TEST(XmlWriter, WritesOneElementPerLineWithFullStops)
{
    // Under this locale printf-style formatting would write "0,5". The expected "0.500000" shows
    // that the writer uses full stops whatever the locale is.
    test::TScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Ok());
    TStringList lines;
    xml::Open(lines, "  ", "result");
    xml::String(lines, "    ", "name", "a&amp;b");
    xml::Int(lines, "    ", "state", -2);
    xml::Float(lines, "    ", "fraction_done", 0.5);
    // The last argument is the number of decimals; with 0 the deadline is written with no
    // fractional part.
    xml::Float(lines, "    ", "deadline", 1797120000.0, 0);
    xml::Flag(lines, "    ", "ready_to_report", true);
    // A false flag writes no line at all, while a true one writes an empty self-closing element.
    // Bool01 writes 1 or 0 as text instead.
    xml::Flag(lines, "    ", "suspended_via_gui", false);
    xml::Bool01(lines, "    ", "active", true);
    xml::Close(lines, "  ", "result");
    // Each element is one line ending in CR LF, indented by the prefix it was given.
    EXPECT_EQ(JoinLines(lines), "  <result>\r\n    <name>a&amp;b</name>\r\n    <state>-2</state>\r\n"
                                "    <fraction_done>0.500000</fraction_done>\r\n    <deadline>1797120000</deadline>\r\n"
                                "    <ready_to_report/>\r\n    <active>1</active>\r\n  </result>\r\n");
}

TEST(TextFile, ReadsAnyLineEndAndWritesCrLf)
{
    test::TSandbox box;
    const auto path = box.File("list.txt");
    // The file mixes LF, CR LF and a lone CR, and its last line has no line end.
    ASSERT_TRUE(WriteFileAtomic(path, "a\nb\r\nc\rd"));
    {
        TTextfile file(path);
        EXPECT_EQ(file.Lines(), (TStringList{"a", "b", "c", "d"}));
        // The file already exists, so it is not new. Without tfWrite, the line added below is
        // never written.
        EXPECT_EQ(file.options() & tfNew, 0u);
        file.Add("e");
        // neither new nor writable: freeing it does not write
    }
    EXPECT_EQ(ReadWholeFile(path).value(), "a\nb\r\nc\rd");
    {
        // Opened with tfWrite, the file still loads its four existing lines. Lines from WriteLine
        // end up ahead of them, as the expected bytes show.
        TTextfile file(path, tfWrite);
        EXPECT_TRUE(file.WriteLine("first"));
        EXPECT_TRUE(file.WriteLine("second"));
        // Save writes every line ending in CR LF and then empties the in-memory list.
        ASSERT_TRUE(file.Save());
        EXPECT_TRUE(file.Lines().empty());
    }
    EXPECT_EQ(ReadWholeFile(path).value(), "first\r\nsecond\r\na\r\nb\r\nc\r\nd\r\n");
}

TEST(TextFile, NewFileIsWrittenWhenFreedWithLines)
{
    test::TSandbox box;
    const auto path = box.File("new.txt");
    {
        TTextfile file(path);
        // The path does not exist yet, so the file is marked new. Freeing a new file that has
        // lines writes it.
        EXPECT_NE(file.options() & tfNew, 0u);
        file.Add("only");
    }
    EXPECT_EQ(ReadWholeFile(path).value(), "only\r\n");
    // "only" plus CR LF is 6 bytes. A missing file reports a size of -1.
    EXPECT_EQ(FileSizeOf(path), 6);
    EXPECT_EQ(FileSizeOf(box.File("missing")), -1);
    {
        // A new file freed with no lines is never created, so its size stays -1.
        TTextfile empty(box.File("empty.txt"));
    }
    EXPECT_EQ(FileSizeOf(box.File("empty.txt")), -1);
}

} // namespace
} // namespace hm
