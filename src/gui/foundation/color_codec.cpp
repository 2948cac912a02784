/*
 * Converts stored colours and fonts to Qt values. A codec keeps a table of system colours: the
 * classic scheme by default, or one read from a palette. Colour values of the RGB or system kind
 * are resolved to RGB through that table.
 */
#include "gui/foundation/color_codec.h"

#include <QPalette>

namespace hm {

namespace {

TRgb RgbOf(const QColor& color)
{
    // Each channel of a QColor lies in 0–255, so the narrowing casts keep the value.
    return TRgb{static_cast<std::uint8_t>(color.red()), static_cast<std::uint8_t>(color.green()),
                static_cast<std::uint8_t>(color.blue())};
}

} // namespace

TColorCodec::TColorCodec() : m_system(TSystemColors::Classic())
{}

TColorCodec::TColorCodec(const QPalette& palette) : m_system(FromPalette(palette))
{}

QColor TColorCodec::ToQColor(TColor color) const
{
    return ToQColor(color, QColor());
}

QColor TColorCodec::ToQColor(TColor color, const QColor& fallback) const
{
    // Only the RGB and system kinds have a real colour. Every other kind falls to `fallback`.
    switch (ColorKind(color)) {
    case TColorKind::Rgb:
    case TColorKind::System: {
        const TRgb rgb = ColorToRgb(color, m_system);
        return QColor(rgb.r, rgb.g, rgb.b);
    }
    default:
        return fallback;
    }
}

TColor TColorCodec::FromQColor(const QColor& color)
{
    // An invalid QColor is stored as "none".
    if (!color.isValid()) {
        return clNone;
    }
    // toRgb first, so a colour held in another colour model still yields its red, green and blue
    // values.
    return RgbToColor(RgbOf(color.toRgb()));
}

TSystemColors TColorCodec::FromPalette(const QPalette& palette)
{
    // The table starts from the classic scheme, so any index the lambda does not set, such as 1 or
    // 3, keeps its classic value.
    TSystemColors colors = TSystemColors::Classic();
    auto set = [&](int index, QPalette::ColorGroup group, QPalette::ColorRole role) {
        colors.rgb[static_cast<std::size_t>(index)] = RgbOf(palette.color(group, role));
    };
    const auto active = QPalette::Active;
    set(0, active, QPalette::Button);          // scroll bar
    set(2, active, QPalette::Highlight);       // active caption
    set(4, active, QPalette::Window);          // menu
    set(5, active, QPalette::Base);            // window
    set(6, active, QPalette::Shadow);          // window frame
    set(7, active, QPalette::WindowText);      // menu text
    set(8, active, QPalette::Text);            // window text
    set(9, active, QPalette::HighlightedText); // caption text
    set(10, active, QPalette::Window);         // active border
    set(11, active, QPalette::Window);         // inactive border
    set(12, active, QPalette::Dark);           // application workspace
    set(13, active, QPalette::Highlight);
    set(14, active, QPalette::HighlightedText);
    set(15, active, QPalette::Button);           // button face
    set(16, active, QPalette::Mid);              // button shadow
    set(17, QPalette::Disabled, QPalette::Text); // grey text
    set(18, active, QPalette::ButtonText);
    set(20, active, QPalette::Light);       // button highlight
    set(21, active, QPalette::Shadow);      // 3D dark shadow
    set(22, active, QPalette::Midlight);    // 3D light
    set(23, active, QPalette::ToolTipText); // info text
    set(24, active, QPalette::ToolTipBase); // info background
    set(26, active, QPalette::Link);        // hot light
    set(29, active, QPalette::Highlight);   // menu highlight
    set(30, active, QPalette::Window);      // menu bar
    return colors;
}

QFont ToQFont(const TFontSpec& spec)
{
    QFont font;
    if (!spec.Name.empty()) {
        font.setFamily(QString::fromStdString(spec.Name));
    }
    // Size takes precedence. Otherwise only a negative Height is used, as a pixel size: Height -13
    // gives 13 px. When neither applies, QFont's default size stays.
    if (spec.Size > 0) {
        font.setPointSize(spec.Size);
    } else if (spec.Height < 0) {
        font.setPixelSize(-spec.Height);
    }
    font.setBold(spec.Bold);
    font.setItalic(spec.Italic);
    font.setUnderline(spec.Underline);
    font.setStrikeOut(spec.StrikeOut);
    return font;
}

} // namespace hm
