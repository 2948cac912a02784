#pragma once

#include "core/settings/color_value.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hm {

// A font as the settings file describes it; the desktop turns it into one of its own.
struct TFontSpec
{
    std::string Name = "MS Sans Serif";
    TColor Color = clBlack;
    int Charset = 1; // the default character set
    int Size = 8;    // points
    int Height = -11;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;

    friend bool operator==(const TFontSpec&, const TFontSpec&) = default;
};

// Each channel multiplied by `factor` and rounded to the nearest integer (halves to even).
TColor Shade(TColor color, double factor, const TSystemColors& system = TSystemColors::Classic());
// Each channel (c1 × (255 − alpha) + c2 × alpha) div 255; when `lighten` is not 0 each channel
// then becomes (lighten × 255 + (255 − lighten) × channel) div 255. Both in 0 to 255.
TColor Blend(TColor color1, TColor color2, int alpha, int lighten,
             const TSystemColors& system = TSystemColors::Classic());

// How one kind of row is painted.
class TDesign
{
public:
    TFontSpec Font;
    TColor Background = 0;
    TColor Progress = 0;
    float Shade = 0.95f; // for alternate rows
    bool Enabled = true;

    TColor ShadedBackground(const TSystemColors& system = TSystemColors::Classic()) const;
    // Copies the font, the colours and Enabled; the shading factor stays.
    void Assign(const TDesign& source);
};

// The designs keyed by their design number, in the order they were put.
class TDesignsList
{
public:
    bool NoBackground = false; // paint every row on the normal background

    int Count() const { return static_cast<int>(m_designs.size()); }
    int IndexOf(int number) const;
    TDesign* Get(int number);
    const TDesign* Get(int number) const;
    // -1 when the position is out of range.
    int NumberAt(int position) const;
    // A new number is appended with a copy of `design`; a known one takes its values (Assign).
    void Put(int number, const TDesign& design);
    void Add(int number, const TFontSpec& font, TColor progress, TColor background);
    void Delete(int position);
    void Clear() { m_designs.clear(); }
    bool IsEnabled(int number) const;
    // The background of design 0, or the window colour without one.
    TColor NormalBackground() const;
    void Assign(const TDesignsList& source);

private:
    struct TEntry
    {
        int number;
        TDesign design;
    };
    std::vector<TEntry> m_designs;
};

// One design number with the texts the preferences dialog shows and its two default backgrounds:
// `defaultBackground` is what "Default" restores, `startBackground` what is installed at start for
// a number the settings lack (they differ for design 3 only).
struct TDesignInfo
{
    int number;
    const char* name;        // translatable
    const char* tabs[2];     // translatable; nullptr when unused
    const char* description; // translatable
    TColor defaultBackground;
    TColor startBackground;
};

// The design numbers in the order the preferences dialog lists them.
std::span<const TDesignInfo> DesignCatalogue();
const TDesignInfo* FindDesignInfo(int number);

// The progress colour of every default design.
constexpr TColor kDefaultProgressColor = clSkyBlue;

// The program default of one design: `font`, sky blue progress and the catalogue's default
// background (the window colour for a number the catalogue lacks).
TDesign ProgramDefaultDesign(int number, const TFontSpec& font);
// Adds, in catalogue-number order, every design the list lacks, with the start backgrounds.
void InstallDefaultDesigns(TDesignsList& list, const TFontSpec& font);

} // namespace hm
