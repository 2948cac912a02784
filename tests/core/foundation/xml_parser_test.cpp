/*
 * Checks the pull tokenizer TXMLParser. NextItem returns false while it delivers a tag or a run of
 * character data, and true once no further item can be read. The typed readers take the tag just
 * delivered; on a match they consume the value and its closing tag, and on a mismatch they leave
 * the position alone. Position counts consumed bytes, and the skip helpers and FindText work from
 * the same position. Tokens and ReadFirst drive a fresh parser and record every item, or one read
 * plus the token that follows it.
 */
#include "core/foundation/xml_parser.h"
#include "support/sandbox.h"

#include <random>

#include <gtest/gtest.h>

namespace hm {
namespace {

// Token owns its strings, so the recorded items outlive the parser, which Tokens destroys on
// return.
struct Token
{
    bool tag;
    std::string text;
    std::string attributes;
    bool operator==(const Token&) const = default;
};

// Lets gtest print mismatching tokens readably, marking tags and text apart.
std::ostream& operator<<(std::ostream& out, const Token& t)
{
    return out << (t.tag ? "tag[" : "text[") << t.text << "|" << t.attributes << "]";
}

std::vector<Token> Tokens(std::string text)
{
    TXMLParser parser(std::move(text));
    std::vector<Token> tokens;
    TXMLItem item;
    // NextItem's true means the end, so the loop collects items while it returns false.
    while (!parser.NextItem(item)) {
        tokens.push_back({item.IsTag, std::string(item.Text), std::string(item.Attributes)});
    }
    return tokens;
}

TEST(XmlParser, Tokenizes)
{
    struct Case
    {
        const char* text;
        std::vector<Token> tokens;
    };
    // Character data is trimmed, and a run of blanks gives no token. A tag's name ends at its
    // first blank, so leading blanks leave the name empty and put "spaced" into the attributes.
    const Case cases[] = {
        {"<project>\n  <name> Demo </name>\n</project>\n",
         {{true, "project", ""}, {true, "name", ""}, {false, "Demo", ""}, {true, "/name", ""}, {true, "/project", ""}}},
        {"<authorized/>", {{true, "authorized/", ""}}},
        {"<venue name=\"home\">", {{true, "venue", "name=\"home\""}}},
        {"<venue name=\"home\"/>", {{true, "venue/", "name=\"home\""}}},
        // every slash of a tag goes to the name, so an attribute value never holds one
        {"<a href=\"http://x/y\">", {{true, "a///", "href=\"http:xy\""}}},
        {"<  spaced  >", {{true, "", "spaced"}}},
        // character data after the last tag is never delivered
        {"<a>text after", {{true, "a", ""}}},
        {"  \t\r\n ", {}},
        {"", {}},
        // a '<' without '>' ends the text
        {"<a><b", {{true, "a", ""}}},
        // bytes of 128 and above are never blanks
        {"<x>\xC3\xA9t\xC3\xA9 \xA0</x>", {{true, "x", ""}, {false, "\xC3\xA9t\xC3\xA9 \xA0", ""}, {true, "/x", ""}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
    }
    // The explicit length of 10 keeps the zero byte, and the text token must carry it through.
    EXPECT_EQ(Tokens(std::string("<x>a\0b</x>", 10)),
              (std::vector<Token>{{true, "x", ""}, {false, std::string("a\0b", 3), ""}, {true, "/x", ""}}));
}

TEST(XmlParser, MatchesIsExactOrPrefixWithSpace)
{
    // Matches holds when the item text is the name exactly or starts with the name plus a space. A
    // tab does not count, and IsTag is not consulted, so a text item matches too.
    const auto item = [](std::string_view text) { return TXMLItem{true, text, {}}; };
    EXPECT_TRUE(TXMLParser::Matches(item("msg"), "msg"));
    EXPECT_FALSE(TXMLParser::Matches(item("msgs"), "msg"));
    EXPECT_FALSE(TXMLParser::Matches(item("ms"), "msg"));
    EXPECT_TRUE(TXMLParser::Matches(TXMLItem{false, "msg and more", {}}, "msg"));
    EXPECT_FALSE(TXMLParser::Matches(item("msg\tx"), "msg"));
    EXPECT_TRUE(TXMLParser::Matches(item("/project"), "/project"));
}

// Runs one typed read on the first token of `text`; reports the result, the value and the token
// that follows the read.
template <typename Value, typename Read>
std::tuple<bool, Value, std::string> ReadFirst(const std::string& text, Value initial, Read read)
{
    TXMLParser parser(text);
    TXMLItem item;
    // Every caller passes text that starts with a tag, so the first NextItem must deliver one.
    EXPECT_FALSE(parser.NextItem(item));
    Value value = initial;
    const bool ok = read(parser, item, value);
    TXMLItem next;
    // "<end>" marks that no token follows the read.
    const std::string after = parser.NextItem(next) ? "<end>" : std::string(next.Text);
    return {ok, value, after};
}

TEST(XmlParser, ReadString)
{
    // The value is trimmed, and "<name/>" gives an empty string. An empty element consumes both
    // tags but reports false and keeps "?". A wrong closing tag is consumed through itself, and an
    // unclosed element is consumed to the end.
    const auto read = [](TXMLParser& p, const TXMLItem& i, std::string& v) { return p.ReadString(i, "name", v); };
    using R = std::tuple<bool, std::string, std::string>;
    EXPECT_EQ(ReadFirst<std::string>("<name>  Einstein@Home </name><x>", "?", read), R(true, "Einstein@Home", "x"));
    EXPECT_EQ(ReadFirst<std::string>("<name/><x>", "?", read), R(true, "", "x"));
    // nothing between the tags is no value, and both tags are consumed
    EXPECT_EQ(ReadFirst<std::string>("<name></name><x>", "?", read), R(false, "?", "x"));
    // not this element: nothing consumed
    EXPECT_EQ(ReadFirst<std::string>("<names>a</names>", "?", read), R(false, "?", "a"));
    EXPECT_EQ(ReadFirst<std::string>("<name>a</other><x>", "?", read), R(false, "?", "x"));
    EXPECT_EQ(ReadFirst<std::string>("<name>a", "?", read), R(false, "?", "<end>"));
    // values are not unescaped
    EXPECT_EQ(ReadFirst<std::string>("<name>a &amp; b</name>", "?", read), R(true, "a &amp; b", "<end>"));
}

TEST(XmlParser, ReadIntegerAndFloatInAnyLocale)
{
    // A German locale uses a decimal comma, and the readers must still accept only '.'.
    test::TScopedLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Ok()) << "the de_DE.UTF-8 locale is missing (./test installs it)";
    struct Case
    {
        const char* text;
        bool intOk;
        std::int32_t intValue;
        bool floatOk;
        double floatValue;
    };
    // Integers must be plain decimal within int32, with an optional sign and blanks. Floats also
    // accept fractions and exponents. A comma, trailing letters, "inf", "nan", hex and an empty
    // element all fail and leave 99 in place. 2147483648 is one past the int32 maximum, so only
    // the float read takes it.
    const Case cases[] = {
        {"<v>42</v>", true, 42, true, 42.0},
        {"<v> -7 </v>", true, -7, true, -7.0},
        {"<v>+3</v>", true, 3, true, 3.0},
        {"<v>1.5</v>", false, 99, true, 1.5},
        {"<v>1,5</v>", false, 99, false, 99.0},
        {"<v>12abc</v>", false, 99, false, 99.0},
        {"<v>2147483647</v>", true, 2147483647, true, 2147483647.0},
        {"<v>2147483648</v>", false, 99, true, 2147483648.0},
        {"<v>1797120000.123456</v>", false, 99, true, 1797120000.123456},
        {"<v>1e3</v>", false, 99, true, 1000.0},
        {"<v>inf</v>", false, 99, false, 99.0},
        {"<v>nan</v>", false, 99, false, 99.0},
        {"<v>0x1A</v>", false, 99, false, 99.0},
        {"<v/>", false, 99, false, 99.0},
    };
    for (const auto& c : cases) {
        // Each read gets its own parser over the same text, so the integer and float results do
        // not affect each other.
        auto [intOk, intValue, a] = ReadFirst<std::int32_t>(
            c.text, 99, [](TXMLParser& p, const TXMLItem& i, std::int32_t& v) { return p.ReadInteger(i, "v", v); });
        EXPECT_EQ(intOk, c.intOk) << c.text;
        EXPECT_EQ(intValue, c.intValue) << c.text;
        auto [floatOk, floatValue, b] = ReadFirst<double>(
            c.text, 99.0, [](TXMLParser& p, const TXMLItem& i, double& v) { return p.ReadFloat(i, "v", v); });
        EXPECT_EQ(floatOk, c.floatOk) << c.text;
        EXPECT_DOUBLE_EQ(floatValue, c.floatValue) << c.text;
    }
}

TEST(XmlParser, ReadBool)
{
    const auto read = [](TXMLParser& p, const TXMLItem& i, bool& v) { return p.ReadBool(i, "flag", v); };
    using R = std::tuple<bool, bool, std::string>;
    // An empty element means true, and "false" also reads as true, so among these rows only 0
    // gives false.
    EXPECT_EQ(ReadFirst<bool>("<flag/><x>", false, read), R(true, true, "x"));
    EXPECT_EQ(ReadFirst<bool>("<flag>1</flag>", false, read), R(true, true, "<end>"));
    EXPECT_EQ(ReadFirst<bool>("<flag> 0 </flag>", true, read), R(true, false, "<end>"));
    EXPECT_EQ(ReadFirst<bool>("<flag>false</flag>", false, read), R(true, true, "<end>"));
    // the value is set before the missing closing tag shows
    EXPECT_EQ(ReadFirst<bool>("<flag>0<x>", true, read), R(false, false, "<end>"));
    // A tag of another name is refused without consuming anything, so nothing is left to follow.
    EXPECT_EQ(ReadFirst<bool>("<flags/>", false, read), R(false, false, "<end>"));
}

TEST(XmlParser, ReadRawKeepsNestedTags)
{
    const auto read = [](TXMLParser& p, const TXMLItem& i, std::string& v) { return p.ReadRaw(i, "body", v); };
    using R = std::tuple<bool, std::string, std::string>;
    // The value keeps its blanks and nested tags as they stand. Only an exact closing tag ends it,
    // and a nested opening tag of the same name is not counted.
    EXPECT_EQ(ReadFirst<std::string>("<body>\n <b>x</b> y\n</body><n>", "?", read), R(true, "\n <b>x</b> y\n", "n"));
    EXPECT_EQ(ReadFirst<std::string>("<body/><n>", "?", read), R(true, "", "n"));
    // a nested element of the same name ends the value at its own closing tag
    EXPECT_EQ(ReadFirst<std::string>("<body>a<body>b</body>c</body>", "?", read), R(true, "a<body>b", "c"));
    EXPECT_EQ(ReadFirst<std::string>("<body>a</bodyx>b</body>", "?", read), R(true, "a</bodyx>b", "<end>"));
    EXPECT_EQ(std::get<0>(ReadFirst<std::string>("<body>never closed", "?", read)), false);
}

TEST(XmlParser, GetAttribute)
{
    // The first tag holds two attributes, the second one with an empty value, and the third none.
    TXMLParser parser("<venue name=\"home\" other=\"x\"><v2 name=\"\"><v3>");
    TXMLItem item;
    std::string value = "?";
    ASSERT_FALSE(parser.NextItem(item));
    EXPECT_TRUE(TXMLParser::GetAttribute(item, "name", value));
    EXPECT_EQ(value, "home");
    EXPECT_TRUE(TXMLParser::GetAttribute(item, "other", value));
    EXPECT_EQ(value, "x");
    ASSERT_FALSE(parser.NextItem(item));
    EXPECT_TRUE(TXMLParser::GetAttribute(item, "name", value));
    EXPECT_EQ(value, "");
    ASSERT_FALSE(parser.NextItem(item));
    value = "?";
    EXPECT_FALSE(TXMLParser::GetAttribute(item, "name", value));
    // A missing attribute returns false and also clears the output to empty.
    EXPECT_EQ(value, "");
}

TEST(XmlParser, PositionCountsConsumedBytes)
{
    TXMLParser parser("<a>\n<b>x</b>");
    TXMLItem item;
    // "<a>" is 3 bytes. "\n<b>x</b>" brings the total to 12, the whole text, once ReadString has
    // consumed "</b>". SetText starts over at 0.
    EXPECT_EQ(parser.Position(), 0);
    ASSERT_FALSE(parser.NextItem(item));
    EXPECT_EQ(parser.Position(), 3);
    std::string value;
    ASSERT_FALSE(parser.NextItem(item));
    ASSERT_TRUE(parser.ReadString(item, "b", value));
    EXPECT_EQ(parser.Position(), 12);
    parser.SetText("<c>");
    EXPECT_EQ(parser.Position(), 0);
}

// No input may crash the parser or make it read past its text (run under the sanitizers too).
TEST(XmlParser, SurvivesArbitraryBytes)
{
    // The fixed seed gives the same 2000 random texts on every run.
    std::mt19937 random(12345);
    const std::string alphabet = "<>/ =\"ab\x03\x00\xff\n0.1";
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 64, ' ');
        for (auto& c : text) {
            c = alphabet[random() % alphabet.size()];
        }
        TXMLParser parser(text);
        TXMLItem item;
        std::string s;
        std::int32_t i = 0;
        double d = 0;
        bool b = false;
        // At most 200 items per text bound the loop, even if a read were to stop advancing. The
        // chained readers stop at the first one that reports true.
        for (int steps = 0; steps < 200 && !parser.NextItem(item); ++steps) {
            (void)(parser.ReadString(item, "a", s) || parser.ReadInteger(item, "b", i) ||
                   parser.ReadFloat(item, "ab", d) || parser.ReadBool(item, "a/", b) || parser.ReadRaw(item, "b", s));
            (void)TXMLParser::GetAttribute(item, "a", s);
            // Whatever the reads did, the position must stay within the text.
            ASSERT_LE(parser.Position(), static_cast<std::int64_t>(text.size()));
        }
    }
    // 50 MB without a tag is one pass and one unterminated text.
    TXMLParser big(std::string(50u << 20, 'x'));
    TXMLItem item;
    EXPECT_TRUE(big.NextItem(item));
}

} // namespace
} // namespace hm

namespace hm {
namespace {

TEST(XmlParser, BorrowedAndMovedParsersReadTheSameTokens)
{
    const std::string text = "<a><b>x</b></a>";
    // Both parsers must give the same tokens and report the same text through GetText.
    auto borrowed = TXMLParser::Over(text);
    TXMLParser owning(std::string("<a><b>x</b></a>"));
    TXMLParser moved(std::move(owning)); // short texts live inside the string: the view must follow
    for (TXMLParser* parser : {&borrowed, &moved}) {
        TXMLItem item;
        std::string value;
        ASSERT_FALSE(parser->NextItem(item));
        ASSERT_FALSE(parser->NextItem(item));
        EXPECT_TRUE(parser->ReadString(item, "b", value));
        EXPECT_EQ(value, "x");
        EXPECT_EQ(parser->GetText(), text);
    }
}

TEST(XmlParser, LongTagNamesSplitAtTheirFirstBlank)
{
    struct Case
    {
        const char* text;
        const char* name;
        const char* attributes;
    };
    // The first blank ends the name, and bytes of 128 and above belong to it. In the last row the
    // byte 0x01 acts as the blank and is dropped, which is why the expected attributes skip their
    // first character.
    const Case cases[] = {
        {"<estimated_cpu_time_remaining>", "estimated_cpu_time_remaining", ""},
        {"<estimated_cpu_time_remaining\tattr=\"1\">", "estimated_cpu_time_remaining", "attr=\"1\""},
        {"<abcdefg h>", "abcdefg", "h"},
        {"<abcdefgh i>", "abcdefgh", "i"},
        {"<abcdefgh\xC3\xA9\xFFxyz k>", "abcdefgh\xC3\xA9\xFFxyz", "k"},
        {"<a\x01z>", "a", "\x01z"},
    };
    for (const auto& c : cases) {
        TXMLParser parser(c.text);
        TXMLItem item;
        ASSERT_FALSE(parser.NextItem(item)) << c.text;
        EXPECT_EQ(item.Text, c.name) << c.text;
        EXPECT_EQ(item.Attributes, std::string_view(c.attributes).substr(c.attributes[0] == '\x01' ? 1 : 0)) << c.text;
    }
    // Bare names of every length up to past two words, with the '>' or the first blank at each
    // place of a word, slashes and high bytes in the name, and the text ending inside the tag.
    for (std::size_t length = 0; length < 20; ++length) {
        std::string name;
        for (std::size_t i = 0; i < length; ++i) {
            // Names mix letters with '/' at positions 3, 10 and 17 and a high byte at positions
            // where i % 5 is 4, over lengths 0 to 19.
            name += i % 7 == 3 ? '/' : (i % 5 == 4 ? '\xE9' : static_cast<char>('a' + i));
        }
        EXPECT_EQ(Tokens("<" + name + ">x"), (std::vector<Token>{{true, name, ""}})) << name;
        EXPECT_EQ(Tokens("<" + name + " k=\"v\">"), (std::vector<Token>{{true, name, "k=\"v\""}})) << name;
        EXPECT_EQ(Tokens("<" + name + "\n>"), (std::vector<Token>{{true, name, ""}})) << name;
        // A tag cut off before its '>' gives no token at all.
        EXPECT_EQ(Tokens("<" + name), std::vector<Token>{}) << name;
    }
}

TEST(XmlParser, ClosingTagsAreSkippedOnlyAsTheyStand)
{
    struct Case
    {
        const char* rest; // after "<a>1"
        bool skipped;
    };
    // Only "</a>" standing exactly at the position is skipped. A blank before '>', a longer or
    // different name, a self-closing tag and a cut-off text are all refused.
    const Case cases[] = {
        {"</a><b>", true},   {"</a>", true}, {"</ab><b>", false}, {"</b><b>", false},
        {"</a ><b>", false}, {"</a", false}, {"<a/><b>", false},  {"<", false},
    };
    for (const auto& c : cases) {
        TXMLParser parser(std::string("<a>1") + c.rest);
        TXMLItem item;
        ASSERT_FALSE(parser.NextItem(item));
        ASSERT_FALSE(parser.NextItem(item));
        EXPECT_EQ(parser.SkipClosingTag("a"), c.skipped) << c.rest;
        // Skipped or not, the next token is the one NextItem reads after the closing tag.
        const bool ended = parser.NextItem(item);
        if (c.skipped) {
            // After a skip, the next item is "b", or the end when "</a>" closed the text.
            EXPECT_TRUE(std::string_view(c.rest) == "</a>" ? ended : !ended && item.Text == "b") << c.rest;
        } else if (!ended) {
            EXPECT_NE(item.Text, "b") << c.rest;
        }
    }
}

// An unwanted value goes with its closing tag only when nothing but character data stands between;
// otherwise nothing is read and the tokens come as they would have.
TEST(XmlParser, UnwantedValuesGoWithTheirClosingTagOnly)
{
    struct Case
    {
        const char* rest; // after "<a>"
        bool skipped;
    };
    // A value of character data, even empty or several words, is skipped together with an exact
    // "</a>". A nested element, a comment, a near-miss closing tag or a missing end all leave the
    // parser where it was.
    const Case cases[] = {
        {"1</a><b>", true},
        {"</a><b>", true},
        {" x y\n</a><b>", true},
        {"1</a>", true},
        {"1<c/></a><b>", false},
        {"<c>1</c></a><b>", false},
        {"1</ab><b>", false},
        {"1</a ><b>", false},
        {"1</a", false},
        {"1", false},
        {"", false},
        {"1<!-- c --></a><b>", false},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("<a>") + c.rest;
        TXMLParser parser(text);
        // The reference reads the same first item and then stops, so equal positions show that a
        // refused skip consumed nothing.
        TXMLParser reference(text);
        TXMLItem item;
        ASSERT_FALSE(parser.NextItem(item));
        ASSERT_FALSE(reference.NextItem(item));
        EXPECT_EQ(parser.SkipValueAndClose("a"), c.skipped) << c.rest;
        if (c.skipped) {
            const bool ended = parser.NextItem(item);
            EXPECT_TRUE(std::string_view(c.rest).ends_with("</a>") ? ended : !ended && item.Text == "b") << c.rest;
            continue;
        }
        // Not skipped: the same tokens as a parser that was never asked.
        EXPECT_EQ(parser.Position(), reference.Position()) << c.rest;
    }
}

// The closing-tag search finds what std::string_view::find finds: at every distance from the start
// and the end of a text (across the 32-byte steps), next to near misses, and nowhere.
TEST(XmlParser, FindTextAgreesWithFind)
{
    // The filler holds near misses of the needle, such as "</resul" and "</result ", plus a
    // multi-byte character. Prefix lengths 0 to 79 place the needle at every offset around the
    // 32-byte steps.
    const std::string filler = "<a>1</a><result_x>2</result_x></resul></result <ｒ>\n";
    for (std::size_t prefix = 0; prefix < 80; ++prefix) {
        for (std::size_t suffix : {0, 1, 5, 31, 32, 33}) {
            std::string text;
            while (text.size() < prefix) {
                text += filler;
            }
            text.resize(prefix);
            text += "</result>";
            text += std::string(suffix, 'x');
            for (const std::string_view needle : {"</result>", "</workunit>", "</r", "<a"}) {
                // The start offsets fall before, at and just past the needle, and at the very end.
                for (const std::size_t from : {std::size_t{0}, prefix / 2, prefix, prefix + 1, text.size()}) {
                    const std::size_t expected = std::string_view(text).find(needle, from);
                    EXPECT_EQ(TXMLParser::FindText(text, needle, from), expected) << prefix << " " << suffix;
                    // With the fourth argument false, the result must not change.
                    EXPECT_EQ(TXMLParser::FindText(text, needle, from, false), expected);
                }
            }
        }
    }
    // A start beyond the end gives npos.
    EXPECT_EQ(TXMLParser::FindText("abc", "</result>", 7), std::string_view::npos);
}

} // namespace
} // namespace hm
