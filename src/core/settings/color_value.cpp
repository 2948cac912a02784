/*
 * Classifies, parses, formats and resolves TColor numbers. ColorKind decides a colour's kind from
 * its bit pattern alone. IsValidColor, SystemColorIndex, ParseColor and ColorToRgb all build on
 * it. Two constant tables back the rest: the RGB defaults for system colours, and the named
 * colours listed for the colour box.
 */
#include "core/settings/color_value.h"

#include "core/foundation/numbers.h"
#include "core/foundation/translate.h"

namespace hm {

namespace {

// Takes 0xRRGGBB in reading order, unlike TColor's $00BBGGRR. Each cast keeps only the low byte of
// its shift.
constexpr TRgb Hex(std::uint32_t rrggbb)
{
    return TRgb{static_cast<std::uint8_t>(rrggbb >> 16), static_cast<std::uint8_t>(rrggbb >> 8),
                static_cast<std::uint8_t>(rrggbb)};
}

// Windows 7's default scheme, index by index (25 has no colour of its own).
constexpr TSystemColors kClassic{{
    Hex(0xC8C8C8), Hex(0x000000), Hex(0x99B4D1), Hex(0xBFCDDB), Hex(0xF0F0F0), Hex(0xFFFFFF), Hex(0x646464),
    Hex(0x000000), Hex(0x000000), Hex(0x000000), Hex(0xB4B4B4), Hex(0xF4F7FC), Hex(0xABABAB), Hex(0x3399FF),
    Hex(0xFFFFFF), Hex(0xF0F0F0), Hex(0xA0A0A0), Hex(0x6D6D6D), Hex(0x000000), Hex(0x434E54), Hex(0xFFFFFF),
    Hex(0x696969), Hex(0xE3E3E3), Hex(0x000000), Hex(0xFFFFE1), Hex(0x000000), Hex(0x0066CC), Hex(0xB9D1EA),
    Hex(0xD7E4F2), Hex(0x3399FF), Hex(0xF0F0F0),
}};

// SystemColor(25) is skipped here too, matching the slot in kClassic that has no colour of its
// own.
constexpr TNamedColor kNamedColors[] = {
    {RgbColor(0, 0, 0), "clBlack", N_("Black")},
    {RgbColor(128, 0, 0), "clMaroon", N_("Maroon")},
    {RgbColor(0, 128, 0), "clGreen", N_("Green")},
    {RgbColor(128, 128, 0), "clOlive", N_("Olive")},
    {RgbColor(0, 0, 128), "clNavy", N_("Navy")},
    {RgbColor(128, 0, 128), "clPurple", N_("Purple")},
    {RgbColor(0, 128, 128), "clTeal", N_("Teal")},
    {RgbColor(128, 128, 128), "clGray", N_("Gray")},
    {RgbColor(192, 192, 192), "clSilver", N_("Silver")},
    {RgbColor(255, 0, 0), "clRed", N_("Red")},
    {RgbColor(0, 255, 0), "clLime", N_("Lime")},
    {RgbColor(255, 255, 0), "clYellow", N_("Yellow")},
    {RgbColor(0, 0, 255), "clBlue", N_("Blue")},
    {RgbColor(255, 0, 255), "clFuchsia", N_("Fuchsia")},
    {RgbColor(0, 255, 255), "clAqua", N_("Aqua")},
    {RgbColor(255, 255, 255), "clWhite", N_("White")},
    {RgbColor(192, 220, 192), "clMoneyGreen", N_("Money Green")},
    {RgbColor(166, 202, 240), "clSkyBlue", N_("Sky Blue")},
    {RgbColor(255, 251, 240), "clCream", N_("Cream")},
    {RgbColor(160, 160, 164), "clMedGray", N_("Medium Gray")},
    {SystemColor(0), "clScrollBar", N_("Scroll Bar")},
    {SystemColor(1), "clBackground", N_("Background")},
    {SystemColor(2), "clActiveCaption", N_("Active Caption")},
    {SystemColor(3), "clInactiveCaption", N_("Inactive Caption")},
    {SystemColor(4), "clMenu", N_("Menu Background")},
    {SystemColor(5), "clWindow", N_("Window Background")},
    {SystemColor(6), "clWindowFrame", N_("Window Frame")},
    {SystemColor(7), "clMenuText", N_("Menu Text")},
    {SystemColor(8), "clWindowText", N_("Window Text")},
    {SystemColor(9), "clCaptionText", N_("Caption Text")},
    {SystemColor(10), "clActiveBorder", N_("Active Border")},
    {SystemColor(11), "clInactiveBorder", N_("Inactive Border")},
    {SystemColor(12), "clAppWorkSpace", N_("Application Workspace")},
    {SystemColor(13), "clHighlight", N_("Highlight Background")},
    {SystemColor(14), "clHighlightText", N_("Highlight Text")},
    {SystemColor(15), "clBtnFace", N_("Button Face")},
    {SystemColor(16), "clBtnShadow", N_("Button Shadow")},
    {SystemColor(17), "clGrayText", N_("Gray Text")},
    {SystemColor(18), "clBtnText", N_("Button Text")},
    {SystemColor(19), "clInactiveCaptionText", N_("Inactive Caption Text")},
    {SystemColor(20), "clBtnHighlight", N_("Button Highlight")},
    {SystemColor(21), "cl3DDkShadow", N_("3D Dark Shadow")},
    {SystemColor(22), "cl3DLight", N_("3D Light")},
    {SystemColor(23), "clInfoText", N_("Info Text")},
    {SystemColor(24), "clInfoBk", N_("Info Background")},
    {SystemColor(26), "clHotLight", N_("Hot Light")},
    {SystemColor(27), "clGradientActiveCaption", N_("Gradient Active Caption")},
    {SystemColor(28), "clGradientInactiveCaption", N_("Gradient Inactive Caption")},
    {SystemColor(29), "clMenuHighlight", N_("Menu Highlight")},
    {SystemColor(30), "clMenuBar", N_("Menu Bar")},
    {clNone, "clNone", N_("None")},
    {clDefault, "clDefault", N_("Default")},
};

} // namespace

TColorKind ColorKind(TColor color)
{
    // Viewed as unsigned, the negative system colours compare as large numbers and fail the RGB
    // test.
    const auto bits = static_cast<std::uint32_t>(color);
    // Any value from 0 to 0xFFFFFF is RGB. For example, 0x0000FF is RgbColor(255, 0, 0), red.
    if (bits <= 0xFFFFFFu) {
        return TColorKind::Rgb;
    }
    // The top three bytes must be exactly FF 00 00 and the index below 31. So 0xFF00001E is
    // System, but 0xFF00001F is Invalid.
    if ((bits & 0xFFFFFF00u) == 0xFF000000u && (bits & 0xFFu) < kSystemColorCount) {
        return TColorKind::System;
    }
    // Both special values lie above 0xFFFFFF and outside the system range, so they are only
    // reached here.
    if (color == clNone) {
        return TColorKind::None;
    }
    if (color == clDefault) {
        return TColorKind::Default;
    }
    // Anything else, such as 0x01000000, is refused by IsValidColor and therefore by ParseColor.
    return TColorKind::Invalid;
}

int SystemColorIndex(TColor color)
{
    // The low byte is taken only after ColorKind has confirmed a system colour, so the result is 0
    // to 30, or -1.
    return ColorKind(color) == TColorKind::System ? static_cast<int>(static_cast<std::uint32_t>(color) & 0xFFu) : -1;
}

bool ParseColor(std::string_view text, TColor& color)
{
    std::int32_t number = 0;
    // The text is the signed decimal form. For example, "-16777211" is 0xFF000005, which is
    // clWindow.
    if (!ParseInt32(text, number) || !IsValidColor(number)) {
        return false;
    }
    color = number;
    return true;
}

std::string FormatColor(TColor color)
{
    // Written as a signed decimal, so system colours come out negative and read back unchanged
    // through ParseColor.
    return FormatInt(color);
}

const TSystemColors& TSystemColors::Classic()
{
    return kClassic;
}

TRgb ColorToRgb(TColor color, const TSystemColors& system)
{
    const int index = SystemColorIndex(color);
    if (index >= 0) {
        // ColorKind has bounded the index to 0..30, so it stays within the 31 entries of `rgb`.
        return system.rgb[static_cast<std::size_t>(index)];
    }
    const auto bits = static_cast<std::uint32_t>(color);
    // The low byte is red, so 0x000080 gives r = 128. clNone yields white, and clDefault yields
    // black.
    return TRgb{static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                static_cast<std::uint8_t>(bits >> 16)};
}

std::span<const TNamedColor> NamedColors()
{
    // The array converts to a span covering all of its entries.
    return kNamedColors;
}

} // namespace hm
