/*
 * Checks the colour helpers and design tables by exact numbers. It covers Shade and Blend per
 * channel, the text codec for stored colour numbers, the fixed named-colour list and
 * TDesignsList's storage by design number. It also covers the default design catalogue and how
 * InstallDefaultDesigns fills a list from it. System colours such as clWindow resolve through a
 * TSystemColors table, which Shade can take explicitly so a non-default palette can be tested.
 */
#include "core/settings/designs.h"

#include <set>

#include <gtest/gtest.h>

namespace hm {
namespace {

TEST(Colors, ShadeRoundsEachChannelToTheNearestEvenOnHalves)
{
    struct Case
    {
        TColor color;
        double factor;
        TRgb expected;
    };
    // Halves round to even: 253 × 0.5 = 126.5 gives 126, 251 × 0.5 = 125.5 gives 126 and 3 × 0.5 =
    // 1.5 gives 2; other values round to the nearest, as 255 × 0.95 = 242.25 gives 242.
    const Case cases[] = {
        {clWhite, 0.95, {242, 242, 242}},
        {RgbColor(128, 240, 128), 0.9, {115, 216, 115}},
        {RgbColor(253, 251, 3), 0.5, {126, 126, 2}}, // 126.5, 125.5, 1.5
        {RgbColor(10, 20, 30), 1.0, {10, 20, 30}},
        {RgbColor(10, 20, 30), 0.0, {0, 0, 0}},
        {clWindow, 0.95, {242, 242, 242}}, // the window colour is white by default
        {clHighlight, 1.0, {0x33, 0x99, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.color);
        EXPECT_EQ(ColorToRgb(Shade(c.color, c.factor)), c.expected);
    }
    // Replacing entry 5 of the table changes what clWindow resolves to, so Shade looks system
    // colours up in the table it is given: 40 × 0.5 = 20.
    TSystemColors dark;
    dark.rgb[5] = TRgb{40, 40, 40};
    EXPECT_EQ(ColorToRgb(Shade(clWindow, 0.5, dark)), (TRgb{20, 20, 20}));
}

TEST(Colors, BlendTruncatesAndLightens)
{
    struct Case
    {
        TColor a;
        TColor b;
        int alpha;
        int lighten;
        TRgb expected;
    };
    // Each channel is a + (b − a) × alpha / 255, truncated, so alpha 0 gives a and 255 gives b:
    // 255 + (51 − 255) × 64 / 255 = 203.8 gives 203. lighten then moves each channel toward 255 by
    // c + (255 − c) × lighten / 255, as 100 + 155 × 50 / 255 = 130.4 gives 130.
    const Case cases[] = {
        {clBlack, clWhite, 128, 0, {128, 128, 128}},
        {clBlack, clWhite, 0, 0, {0, 0, 0}},
        {clBlack, clWhite, 255, 0, {255, 255, 255}},
        {RgbColor(255, 0, 100), RgbColor(0, 255, 50), 64, 0, {191, 64, 87}},
        {clBlack, clBlack, 0, 128, {128, 128, 128}},
        {RgbColor(100, 0, 255), clBlack, 0, 50, {130, 50, 255}},
        {clWindow, clHighlight, 64, 0, {203, 229, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alpha << " " << c.lighten);
        EXPECT_EQ(ColorToRgb(Blend(c.a, c.b, c.alpha, c.lighten)), c.expected);
    }
}

TEST(Colors, CodecKeepsTheStoredNumbersAndRefusesOthers)
{
    struct Case
    {
        const char* text;
        bool ok;
        TColor value;
        TColorKind kind;
    };
    // Only plain decimal numbers are read, and the edges are tight: 16777215 is accepted and
    // 16777216 refused, and SystemColor(30) is accepted while the next number down is refused.
    const Case cases[] = {
        {"0", true, 0, TColorKind::Rgb},
        {"15780518", true, clSkyBlue, TColorKind::Rgb},
        {"16777215", true, clWhite, TColorKind::Rgb},
        {"-16777211", true, clWindow, TColorKind::System},
        {"-16777203", true, clHighlight, TColorKind::System},
        {"-16777186", true, SystemColor(30), TColorKind::System},
        {"536870911", true, clNone, TColorKind::None},
        {"536870912", true, clDefault, TColorKind::Default},
        {"16777216", false, 0, TColorKind::Invalid},
        {"-16777185", false, 0, TColorKind::Invalid},
        {"-1", false, 0, TColorKind::Invalid},
        {"$FF0000", false, 0, TColorKind::Invalid},
        {"clRed", false, 0, TColorKind::Invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A marker value, so the else branch can show that a failed parse leaves the output
        // untouched.
        TColor color = 12345;
        EXPECT_EQ(ParseColor(c.text, color), c.ok);
        if (c.ok) {
            EXPECT_EQ(color, c.value);
            // Formatting a parsed colour gives back exactly the original text, so stored numbers
            // survive a read and write unchanged.
            EXPECT_EQ(FormatColor(color), c.text);
            EXPECT_EQ(ColorKind(color), c.kind);
        } else {
            EXPECT_EQ(color, 12345);
        }
    }
    // clHighlight is entry 13 of the system table, while a plain RGB colour has no index and gives
    // -1.
    EXPECT_EQ(SystemColorIndex(clHighlight), 13);
    EXPECT_EQ(SystemColorIndex(clWhite), -1);
}

TEST(Colors, NamedColorsFollowTheColourBoxOrder)
{
    // Positions are fixed: 52 entries, with clNone and clDefault last, and every value must be
    // valid and appear once.
    const auto colors = NamedColors();
    ASSERT_EQ(colors.size(), 52u);
    EXPECT_STREQ(colors[0].prettyName, "Black");
    EXPECT_EQ(colors[17].value, clSkyBlue);
    EXPECT_STREQ(colors[20].constantName, "clScrollBar");
    EXPECT_EQ(colors[25].value, clWindow);
    EXPECT_STREQ(colors[49].prettyName, "Menu Bar");
    EXPECT_EQ(colors[50].value, clNone);
    EXPECT_EQ(colors[51].value, clDefault);
    std::set<TColor> distinct;
    for (const auto& color : colors) {
        EXPECT_TRUE(IsValidColor(color.value)) << color.constantName;
        distinct.insert(color.value);
    }
    EXPECT_EQ(distinct.size(), colors.size());
}

TEST(DesignsList, PutCopiesIntoAKnownNumberAndOwnsANewOne)
{
    TDesignsList list;
    EXPECT_EQ(list.NormalBackground(), clWindow);
    TDesign first;
    first.Background = RgbColor(1, 2, 3);
    first.Shade = 0.5f;
    // Design 4 is not in the list yet, so this Put adds it; the second Put on 4 copies values into
    // the stored design.
    list.Put(4, first);
    TDesign second;
    second.Background = RgbColor(9, 9, 9);
    second.Progress = clSilver;
    second.Enabled = false;
    second.Font.Bold = true;
    second.Shade = 0.1f;
    list.Put(4, second);
    list.Add(0, TFontSpec{}, clSkyBlue, clWhite);

    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.NumberAt(0), 4);
    EXPECT_EQ(list.NumberAt(1), 0);
    EXPECT_EQ(list.NumberAt(2), -1);
    EXPECT_EQ(list.NumberAt(-1), -1);
    const TDesign* stored = list.Get(4);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Background, RgbColor(9, 9, 9));
    EXPECT_EQ(stored->Progress, clSilver);
    EXPECT_TRUE(stored->Font.Bold);
    EXPECT_FLOAT_EQ(stored->Shade, 0.5f); // the factor is not part of a design's values
    EXPECT_FALSE(list.IsEnabled(4));
    EXPECT_TRUE(list.IsEnabled(0));
    EXPECT_FALSE(list.IsEnabled(7));
    // NormalBackground follows design 0's background, which Add took from its last argument;
    // before design 0 existed it was clWindow.
    EXPECT_EQ(list.NormalBackground(), clWhite);
    EXPECT_EQ(list.Get(7), nullptr);

    TDesignsList copy;
    // Set after the first checks, so Assign is seen to copy NoBackground as well as the designs.
    list.NoBackground = true;
    copy.Assign(list);
    // Changing the source after Assign leaves the copy as it was, so the copy does not share
    // designs with the source.
    list.Get(0)->Background = clBlack;
    EXPECT_EQ(copy.NormalBackground(), clWhite);
    EXPECT_TRUE(copy.NoBackground);
    // Delete takes a position, not a number: removing position 0 drops design 4 and moves design 0
    // to position 0, while position 5 is out of range and changes nothing.
    copy.Delete(0);
    copy.Delete(5);
    EXPECT_EQ(copy.IndexOf(0), 0);
    EXPECT_EQ(copy.IndexOf(4), -1);
}

TEST(DesignsList, DefaultTablesDifferOnlyInTheNearDeadlineDesign)
{
    const auto catalogue = DesignCatalogue();
    ASSERT_EQ(catalogue.size(), 17u);
    EXPECT_EQ(catalogue[0].number, 0);
    EXPECT_EQ(catalogue[1].number, 4);
    EXPECT_EQ(catalogue.back().number, 20);
    for (const auto& info : catalogue) {
        SCOPED_TRACE(info.number);
        // Design 3 is the only entry whose start background differs from its default background.
        if (info.number == 3) {
            EXPECT_EQ(info.defaultBackground, RgbColor(176, 208, 255));
            EXPECT_EQ(info.startBackground, RgbColor(240, 176, 176));
        } else {
            EXPECT_EQ(info.defaultBackground, info.startBackground);
        }
    }
    // Design 9's start background is (128, 240, 128) shaded by 0.9, that is (115, 216, 115) as in
    // the first test.
    EXPECT_EQ(FindDesignInfo(9)->startBackground, Shade(RgbColor(128, 240, 128), 0.9));
    EXPECT_EQ(FindDesignInfo(1), nullptr);

    TFontSpec font;
    font.Name = "Sample";
    // ProgramDefaultDesign uses the default background, while installing uses the start
    // background, so design 3 is (176, 208, 255) here but (240, 176, 176) in the list below.
    const TDesign reset = ProgramDefaultDesign(3, font);
    EXPECT_EQ(reset.Background, RgbColor(176, 208, 255));
    EXPECT_EQ(reset.Progress, RgbColor(166, 202, 240));
    EXPECT_EQ(reset.Font.Name, "Sample");
    // 12 is not in the catalogue, and the design returned for it has clWindow as background.
    EXPECT_EQ(ProgramDefaultDesign(12, font).Background, clWindow);

    TDesignsList list;
    list.Add(8, font, clBlack, clBlack);
    // Design 8 is already present, so it stays first and unchanged; the other 16 are appended in
    // ascending number, not in catalogue order, where 4 comes second and 20 last.
    InstallDefaultDesigns(list, font);
    ASSERT_EQ(list.Count(), 17);
    EXPECT_EQ(list.NumberAt(0), 8);
    EXPECT_EQ(list.Get(8)->Background, clBlack); // present designs stay
    const int expectedOrder[] = {0, 2, 3, 4, 5, 6, 7, 9, 16, 17, 18, 19, 20, 21, 22, 23};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(list.NumberAt(i + 1), expectedOrder[i]);
    }
    EXPECT_EQ(list.Get(3)->Background, RgbColor(240, 176, 176));
    EXPECT_EQ(list.Get(17)->Progress, clSkyBlue);
}

} // namespace
} // namespace hm
