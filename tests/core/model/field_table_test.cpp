#include "core/foundation/numbers.h"
#include "core/model/field_table.h"

#include <cstring>
#include <random>

#include <gtest/gtest.h>

namespace hm {
namespace {

struct TProbe
{
    std::string text;
    std::int32_t number = 7;
    double real = 7;
    bool flag = false;
    TSharedString shared;
};

using TTable = model::TFieldTable<TProbe>;

const TTable& Table()
{
    static const TTable table{
        TTable::String("s", &TProbe::text), TTable::Skip("k"),
        TTable::Int("i", &TProbe::number),  TTable::Float("f", &TProbe::real),
        TTable::Flag("b", &TProbe::flag),   TTable::Shared("u", &TProbe::shared),
    };
    return table;
}

// `<rec>fields</rec>` read through the table: the record's closing tag ends the read, and the
// token after it is left for the next one.
TProbe ReadRecord(const std::string& fields)
{
    const std::string text = "<rec>" + fields + "</rec><after/>";
    SCOPED_TRACE(text);
    TXMLParser parser(text);
    TXMLItem item;
    TProbe probe;
    EXPECT_FALSE(parser.NextItem(item));
    EXPECT_TRUE(model::ReadFields(parser, "rec", Table(), probe));
    EXPECT_FALSE(parser.NextItem(item));
    EXPECT_EQ(item.Text, "after/");
    return probe;
}

// The table's reads follow the parser's typed reads exactly: same value, same answer for the
// fields that follow, same tokens consumed.
TEST(FieldTable, ReadsLikeTheParsersTypedReads)
{
    const char* const contents[] = {
        "<N>12</N>",    "<N/>",       "<N></N>",           "<N> 1.5 </N>",       "<N>1.5",
        "<N>1<x/></N>", "<N>0</N>",   "<N>1e3</N>",        "<N>-0.000</N>",      "<N>+5</N>",
        "<N>0x10</N>",  "<N>1</NN>",  "<N a=\"v\">3</N>",  "<N>3</N a>",         "<N>3</N/>",
        "<N>yes</N>",   "<N>",        "<N>-12.5e-3</N>",   "<N>99999999999</N>", "<N>1.</N>",
        "<N>.5</N>",    "<N>inf</N>", "<N a/b=\"\">4</N>",
    };
    for (const char* name : {"s", "i", "f", "b", "u"}) {
        for (std::string text : contents) {
            for (std::size_t at; (at = text.find('N')) != std::string::npos;) {
                text.replace(at, 1, name);
            }
            text += "<after>1</after>";
            SCOPED_TRACE(text);

            TXMLParser ours(text);
            TXMLItem item;
            ASSERT_FALSE(ours.NextItem(item));
            TProbe probe;
            std::size_t next = 0;
            const int code = Table().Read(ours, item, probe, next);

            TXMLParser theirs(text);
            ASSERT_FALSE(theirs.NextItem(item));
            TProbe expected;
            std::string shared;
            bool known = true;
            switch (name[0]) {
            case 's':
                theirs.ReadString(item, "s", expected.text);
                break;
            case 'i':
                theirs.ReadInteger(item, "i", expected.number);
                break;
            case 'f':
                theirs.ReadFloat(item, "f", expected.real);
                break;
            case 'b':
                theirs.ReadBool(item, "b", expected.flag);
                break;
            default:
                known = theirs.ReadString(item, "u", shared);
                expected.shared = shared;
                break;
            }
            (void)known;
            EXPECT_EQ(code == -1, !item.IsTag || (item.Text != name && item.Text != std::string(name) + "/"));
            EXPECT_EQ(probe.text, expected.text);
            EXPECT_EQ(probe.number, expected.number);
            EXPECT_EQ(std::memcmp(&probe.real, &expected.real, sizeof(double)), 0)
                << probe.real << " " << expected.real;
            EXPECT_EQ(probe.flag, expected.flag);
            EXPECT_EQ(probe.shared, expected.shared);
            EXPECT_EQ(ours.Position(), theirs.Position());
        }
    }
}

// Elements the table does not name are stepped over, whatever they hold, and the fields around
// them read as they would without them; a field inside an unknown element is read as before.
TEST(FieldTable, ElementsItDoesNotNameAreSteppedOver)
{
    const char* const unknowns[] = {
        "",
        "<x>1</x>",
        "<x></x><y/><z a=\"1\">2</z>",
        "<x> a b\n</x>",
        "<x><y>1</y></x>",
        "<x><s>inner</s></x>",
        "<x><i>9</i></x>",
        "<x>1<y/></x>",
        "<x>1</xx><y>2</y>",
        "<k>1</k>",
        "<k/><k a=\"1\">1</k>",
        "<k><i>9</i></k>",
    };
    for (const std::string unknown : unknowns) {
        for (const bool before : {true, false}) {
            // the unknown elements in front of the fields, or between them
            SCOPED_TRACE(testing::Message() << unknown << (before ? " before" : " between"));
            const TProbe probe = ReadRecord(before ? unknown + "<s>t</s><i>3</i>" : "<s>t</s>" + unknown + "<i>3</i>");
            // A field inside an element that is not read counts where it stands, as any field.
            const bool innerLast = !before && unknown.find("<s>inner") != std::string::npos;
            EXPECT_EQ(probe.text, innerLast ? "inner" : "t");
            EXPECT_EQ(probe.number, 3);
        }
    }
}

// Fields read the same in any order, with or without blanks and the elements skipped by name
// between them: the one the table expects next is taken at once, any other is looked up.
TEST(FieldTable, FieldsReadTheSameInAnyOrder)
{
    const char* const orders[] = {
        "<s>t</s><k>1</k><i>3</i><f>2.5</f><b/><u>x</u>",
        "<u>x</u><b/><f>2.5</f><i>3</i><k>1</k><s>t</s>",
        "\n  <s>t</s>\n  <i>3</i>\n  <s>t</s><f>2.5</f>\t<u>x</u> <b>1</b>",
        "<i>3</i><s>t</s><f>2.5</f><u>x</u><b>1</b><s>t</s>",
        "<s >t</s><i>3</i><f/><f>2.5</f><u>x</u><b/>",
    };
    for (const char* fields : orders) {
        SCOPED_TRACE(fields);
        const TProbe probe = ReadRecord(fields);
        EXPECT_EQ(probe.text, "t");
        EXPECT_EQ(probe.number, 3);
        EXPECT_EQ(probe.real, 2.5);
        EXPECT_TRUE(probe.flag);
        EXPECT_EQ(probe.shared.view(), "x");
    }
}

// The quick path for plain decimals gives the very bits ParseDouble gives, or steps aside.
TEST(FieldTable, PlainDecimalsConvertExactly)
{
    std::mt19937_64 random(20260101);
    std::uniform_real_distribution<double> scale(-20, 20);
    std::uniform_int_distribution<int> digits(1, 22);
    char buffer[64];
    for (int i = 0; i < 200000; ++i) {
        const double value = std::pow(10.0, scale(random)) * (random() % 2 ? 1 : -1);
        const int precision = digits(random) - 1;
        std::snprintf(buffer, sizeof buffer, i % 3 == 0 ? "%.*f" : "%.*e", precision, value);
        std::string text = buffer;
        if (i % 5 == 0) {
            text = std::to_string(random() % 100000000000000000ULL) + "." + std::to_string(random() % 1000000);
        }
        double quick = 0;
        double reference = 0;
        const bool parsed = ParseDouble(text, reference);
        if (model::ParsePlainDecimal(text, quick)) {
            ASSERT_TRUE(parsed) << text;
            ASSERT_EQ(std::memcmp(&quick, &reference, sizeof(double)), 0) << text;
        }
    }
    double value = 0;
    for (const char* text : {"1797120275.283788", "0.000185", "-0.000000", "3600000000000000.000000", "100"}) {
        EXPECT_TRUE(model::ParsePlainDecimal(text, value)) << text;
    }
    for (const char* text : {"", "-", "1.", ".5", "1e5", "+1", " 1", "1 ", "12345678901234567890.5", "0x1"}) {
        EXPECT_FALSE(model::ParsePlainDecimal(text, value)) << text;
    }
}

} // namespace
} // namespace hm
