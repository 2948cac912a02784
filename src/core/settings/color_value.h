#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Colours as the settings files store them: a signed 32-bit number that is either an RGB value
// $00BBGGRR, a system colour $FF0000nn (nn the index of a Windows system colour, 0 to 30), "none"
// ($1FFFFFFF) or "default" ($20000000). The values stay the Windows ones so that settings files
// remain interchangeable; the desktop maps system colours to its palette through TSystemColors.
namespace hm {

using TColor = std::int32_t;

struct TRgb
{
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend bool operator==(const TRgb&, const TRgb&) = default;
};

constexpr TColor RgbColor(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return static_cast<TColor>(r | (g << 8) | (b << 16));
}

constexpr TColor SystemColor(int index)
{
    return static_cast<TColor>(0xFF000000u | static_cast<std::uint32_t>(index));
}

constexpr int kSystemColorCount = 31;

constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clBlack = RgbColor(0, 0, 0);
constexpr TColor clWhite = RgbColor(255, 255, 255);
constexpr TColor clSilver = RgbColor(192, 192, 192);
constexpr TColor clSkyBlue = RgbColor(166, 202, 240);
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clHighlight = SystemColor(13);
constexpr TColor clHighlightText = SystemColor(14);

enum class TColorKind
{
    Rgb,
    System,
    None,
    Default,
    Invalid,
};

TColorKind ColorKind(TColor color);
inline bool IsValidColor(TColor color)
{
    return ColorKind(color) != TColorKind::Invalid;
}
// The system colour index of a system colour, -1 otherwise.
int SystemColorIndex(TColor color);

// The codec of the settings files: the signed decimal number. Text that is not a number, or a
// number that is no colour, answers false and leaves `color` alone.
[[nodiscard]] bool ParseColor(std::string_view text, TColor& color);
std::string FormatColor(TColor color);

// RGB of the system colours. Classic() holds the Windows defaults; the desktop fills one from
// its palette (window, highlight, button face and so on).
struct TSystemColors
{
    std::array<TRgb, kSystemColorCount> rgb{};

    static const TSystemColors& Classic();
};

// RGB of any colour: system colours through `system`; "none" and "default" by their low three
// bytes, as their Windows values have it.
TRgb ColorToRgb(TColor color, const TSystemColors& system = TSystemColors::Classic());
inline TColor RgbToColor(TRgb rgb)
{
    return RgbColor(rgb.r, rgb.g, rgb.b);
}

// The named colours of the colour box, in its order: 16 standard, 4 extended, the system colours
// by index, then none and default. `constantName` is the platform constant ("clMoneyGreen"),
// `prettyName` the translatable display name.
struct TNamedColor
{
    TColor value;
    const char* constantName;
    const char* prettyName;
};

std::span<const TNamedColor> NamedColors();

} // namespace hm
