#pragma once

#include "core/settings/color_value.h"
#include "core/settings/designs.h"

#include <QColor>
#include <QFont>

class QPalette;

namespace hm {

// Turns the colours the settings store (RGB, Windows system colours, "none", "default") into
// colours of the desktop. System colours come from the desktop's palette where it has a matching
// role, else from the classic Windows scheme.
class TColorCodec
{
public:
    // The classic Windows scheme.
    TColorCodec();
    explicit TColorCodec(const QPalette& palette);

    const TSystemColors& SystemColors() const { return m_system; }

    // "none" and "default" give an invalid QColor.
    QColor ToQColor(TColor color) const;
    // `fallback` for "none" and "default".
    QColor ToQColor(TColor color, const QColor& fallback) const;
    TRgb ToRgb(TColor color) const { return ColorToRgb(color, m_system); }
    static TColor FromQColor(const QColor& color);

    // The system colours read from a palette.
    static TSystemColors FromPalette(const QPalette& palette);

private:
    TSystemColors m_system;
};

// The desktop font of a design font; the colour is not part of a QFont (see TFontSpec::Color).
QFont ToQFont(const TFontSpec& spec);

} // namespace hm
