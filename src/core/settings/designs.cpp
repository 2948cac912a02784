/*
 * Colour arithmetic and the registry of row designs used to paint lists. Shade scales a colour's
 * channels and Blend mixes two colours, each turning colours into channels through ColorToRgb with
 * the given system colours. TDesignsList keeps designs in a vector of number/design pairs that it
 * searches linearly. A pointer from Get can therefore dangle after a Put or Add that appends, or
 * after Delete. The static catalogue supplies the texts and default backgrounds:
 * InstallDefaultDesigns fills the gaps in a list from it, and ProgramDefaultDesign rebuilds a
 * single default.
 */
#include "core/settings/designs.h"

#include "core/foundation/translate.h"

#include <algorithm>
#include <cmath>

namespace hm {

namespace {

// Rounds halves to even by hand, because floor(value + 0.5) alone rounds them up. For example, 5 ×
// 0.5 = 2.5 gives rounded 3, which is odd and exactly 0.5 above, so it drops to 2. For kGreen ×
// 0.9, 128 gives 115.2 and rounds to 115, and 240 gives 216, which are the kGreenPaused values.
// The clamp keeps factors above 1 or below 0 within a byte before the cast.
std::uint8_t ShadeChannel(std::uint8_t channel, double factor)
{
    const double value = channel * factor;
    double rounded = std::floor(value + 0.5);
    if (rounded - value == 0.5 && std::fmod(rounded, 2.0) != 0.0) {
        rounded -= 1.0; // a half goes to the even neighbour, as the original rounding did
    }
    return static_cast<std::uint8_t>(std::clamp(rounded, 0.0, 255.0));
}

// Uses integer arithmetic with truncating division. For c1 = 255, c2 = 0 and alpha = 128 the
// result is 255 × 127 / 255 = 127; lighten = 64 then gives (16320 + 191 × 127) / 255 = 40577 / 255
// = 159. With all inputs in 0 to 255 both results stay within a byte, which the uint8_t cast
// needs.
std::uint8_t BlendChannel(int c1, int c2, int alpha, int lighten)
{
    int channel = (c1 * (255 - alpha) + c2 * alpha) / 255;
    if (lighten != 0) {
        channel = (lighten * 255 + (255 - lighten) * channel) / 255;
    }
    return static_cast<std::uint8_t>(channel);
}

constexpr TColor kYellowish = RgbColor(255, 255, 176);
constexpr TColor kLightBlue = RgbColor(176, 208, 255);
constexpr TColor kGreen = RgbColor(128, 240, 128);
constexpr TColor kGreenPaused = RgbColor(115, 216, 115); // kGreen shaded by 0.9
constexpr TColor kLavender = RgbColor(192, 192, 255);

// Listed in dialog order, not number order. The numbers are the keys of TDesignsList and are
// neither sorted nor contiguous.
constexpr TDesignInfo kCatalogue[] = {
    {0, N_("Normal text"), {nullptr, nullptr}, N_("Normal text"), clWindow, clWindow},
    {4, N_("Warning/Error"), {N_("Messages"), N_("Status")}, N_("Warning and error messages"), kYellowish, kYellowish},
    {23,
     N_("User warning/error"),
     {N_("Messages"), nullptr},
     N_("Warning messages directed to the user"),
     kYellowish,
     kYellowish},
    {6,
     N_("Task may hit deadline"),
     {N_("Tasks"), nullptr},
     N_("The marked task may not finish before its deadline with the current client settings"),
     kYellowish,
     kYellowish},
    {3,
     N_("Task near deadline"),
     {N_("Tasks"), nullptr},
     N_("The marked task will not finish before its deadline with the current client settings"),
     kLightBlue,
     RgbColor(240, 176, 176)},
    {2,
     N_("Task over deadline"),
     {N_("Tasks"), nullptr},
     N_("The marked task is beyond the deadline"),
     RgbColor(240, 128, 128),
     RgbColor(240, 128, 128)},
    {5,
     N_("Old client version"),
     {N_("Hosts"), nullptr},
     N_("There is a newer boinc client available"),
     kLightBlue,
     kLightBlue},
    {7,
     N_("Results with error"),
     {N_("Completed"), nullptr},
     N_("The marked result wasn't successfully finished"),
     kYellowish,
     kYellowish},
    {8, N_("Task in progress"), {N_("Tasks"), nullptr}, N_("The marked task is active and running"), kGreen, kGreen},
    {9,
     N_("Task paused"),
     {N_("Tasks"), nullptr},
     N_("The marked task is active, but paused"),
     kGreenPaused,
     kGreenPaused},
    {21,
     N_("Task running, but slow"),
     {N_("Tasks"), nullptr},
     N_("The marked task is active and running, but at a low speed"),
     RgbColor(255, 255, 128),
     RgbColor(255, 255, 128)},
    {16,
     N_("Transfer in progress"),
     {N_("Tasks"), nullptr},
     N_("The marked task is up- or downloaded"),
     kLavender,
     kLavender},
    {17,
     N_("Task finished with error"),
     {N_("Tasks"), nullptr},
     N_("The marked task finished with an error"),
     RgbColor(255, 64, 64),
     RgbColor(255, 64, 64)},
    {18,
     N_("Task suspended"),
     {N_("Tasks"), N_("Hosts")},
     N_("The marked task or host is suspended"),
     clSilver,
     clSilver},
    {19, N_("Project suspended"), {N_("Project"), nullptr}, N_("The marked project is suspended"), clSilver, clSilver},
    {22,
     N_("Project depleting"),
     {N_("Project"), nullptr},
     N_("The work buffer of the marked project is depleting"),
     kLavender,
     kLavender},
    {20,
     N_("Work buffer empty"),
     {N_("Project"), N_("Hosts")},
     N_("The work buffer of the marked project or host is empty"),
     kYellowish,
     kYellowish},
};

} // namespace

TColor Shade(TColor color, double factor, const TSystemColors& system)
{
    const TRgb rgb = ColorToRgb(color, system);
    return RgbColor(ShadeChannel(rgb.r, factor), ShadeChannel(rgb.g, factor), ShadeChannel(rgb.b, factor));
}

TColor Blend(TColor color1, TColor color2, int alpha, int lighten, const TSystemColors& system)
{
    // Clamping here keeps BlendChannel within a byte. An alpha of 300 would make the weight 255 −
    // alpha negative, and the channel could then wrap in the cast.
    alpha = std::clamp(alpha, 0, 255);
    lighten = std::clamp(lighten, 0, 255);
    const TRgb a = ColorToRgb(color1, system);
    const TRgb b = ColorToRgb(color2, system);
    return RgbColor(BlendChannel(a.r, b.r, alpha, lighten), BlendChannel(a.g, b.g, alpha, lighten),
                    BlendChannel(a.b, b.b, alpha, lighten));
}

TColor TDesign::ShadedBackground(const TSystemColors& system) const
{
    // The qualification is needed because inside a member the float member Shade hides the free
    // function; the float widens to double. With the default 0.95, a channel of 255 becomes 242.25
    // and rounds to 242.
    return hm::Shade(Background, Shade, system);
}

void TDesign::Assign(const TDesign& source)
{
    Font = source.Font;
    Background = source.Background;
    Progress = source.Progress;
    Enabled = source.Enabled;
}

// A linear search that returns the first match. Put never stores a number twice, so the first
// match is the only one. Get, Put and InstallDefaultDesigns rely on -1 to mean absent.
int TDesignsList::IndexOf(int number) const
{
    for (std::size_t i = 0; i < m_designs.size(); ++i) {
        if (m_designs[i].number == number) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

TDesign* TDesignsList::Get(int number)
{
    const int index = IndexOf(number);
    // The pointer addresses a vector element, so an appending Put or Add, or a Delete, can
    // invalidate it.
    return index < 0 ? nullptr : &m_designs[static_cast<std::size_t>(index)].design;
}

const TDesign* TDesignsList::Get(int number) const
{
    const int index = IndexOf(number);
    return index < 0 ? nullptr : &m_designs[static_cast<std::size_t>(index)].design;
}

int TDesignsList::NumberAt(int position) const
{
    if (position < 0 || position >= Count()) {
        return -1;
    }
    return m_designs[static_cast<std::size_t>(position)].number;
}

// An existing entry keeps its position and its Shade. A new one is appended, so the list order is
// the order in which numbers were first put.
void TDesignsList::Put(int number, const TDesign& design)
{
    if (TDesign* existing = Get(number)) {
        existing->Assign(design);
    } else {
        m_designs.push_back(TEntry{number, design});
    }
}

// The fresh TDesign carries Enabled = true, so adding a number that is already present re-enables
// it while keeping its old Shade.
void TDesignsList::Add(int number, const TFontSpec& font, TColor progress, TColor background)
{
    TDesign design;
    design.Font = font;
    design.Progress = progress;
    design.Background = background;
    Put(number, design);
}

// Removes by position, not by design number; use IndexOf first to delete a number. Positions out
// of range are ignored.
void TDesignsList::Delete(int position)
{
    if (position >= 0 && position < Count()) {
        m_designs.erase(m_designs.begin() + position);
    }
}

bool TDesignsList::IsEnabled(int number) const
{
    const TDesign* design = Get(number);
    return design != nullptr && design->Enabled;
}

TColor TDesignsList::NormalBackground() const
{
    const TDesign* normal = Get(0);
    return normal ? normal->Background : clWindow;
}

// Copies every entry whole, Shade included, unlike TDesign::Assign.
void TDesignsList::Assign(const TDesignsList& source)
{
    if (&source != this) {
        m_designs = source.m_designs;
        NoBackground = source.NoBackground;
    }
}

std::span<const TDesignInfo> DesignCatalogue()
{
    return kCatalogue;
}

// Returns a pointer into the static catalogue that stays valid for the whole program, or nullptr
// for an unknown number.
const TDesignInfo* FindDesignInfo(int number)
{
    for (const auto& info : kCatalogue) {
        if (info.number == number) {
            return &info;
        }
    }
    return nullptr;
}

// Uses defaultBackground, which for design 3 is kLightBlue, whereas InstallDefaultDesigns uses
// startBackground. Enabled and Shade keep the TDesign defaults.
TDesign ProgramDefaultDesign(int number, const TFontSpec& font)
{
    TDesign design;
    design.Font = font;
    design.Progress = kDefaultProgressColor;
    const TDesignInfo* info = FindDesignInfo(number);
    design.Background = info ? info->defaultBackground : clWindow;
    return design;
}

// Sorts pointers, because the catalogue is constexpr and keeps dialog order. Numbers already in
// the list are skipped, so existing designs are never overwritten. Missing numbers are appended in
// ascending order (2, 3, 4 …) after whatever the list already holds.
void InstallDefaultDesigns(TDesignsList& list, const TFontSpec& font)
{
    std::vector<const TDesignInfo*> infos;
    for (const auto& info : kCatalogue) {
        infos.push_back(&info);
    }
    std::sort(infos.begin(), infos.end(), [](const auto* a, const auto* b) { return a->number < b->number; });
    for (const auto* info : infos) {
        if (list.IndexOf(info->number) < 0) {
            list.Add(info->number, font, kDefaultProgressColor, info->startBackground);
        }
    }
}

} // namespace hm
