#pragma once

#include "core/settings/designs.h"
#include "core/settings/preference_types.h"

#include <QString>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The rules of the preferences dialog that need no widgets: what a typed port means, the language
// entries, moving task states, the confirmation captions and what "Set" does to the designs.
namespace hm {

// The port of a port field's text: 1 to 5 digits making 1 to 65535; nullopt otherwise (the field
// then keeps the port there was).
std::optional<int> PortOfText(std::string_view text);

// The days the completed tab shows: "all" for 0 (or less), else the number.
QString LastDaysText(int days);
// 0 for "all" (in any case, translated or not), the number for digits making 0 to `maximum`;
// nullopt otherwise.
std::optional<int> LastDaysOfText(const QString& text, int maximum);
// Text that may still become a valid entry as the user types ("a", "al", "").
bool LastDaysIntermediate(const QString& text);

// The codes of the catalogues under `localeDir` (<code>/LC_MESSAGES/hivemeter.mo), sorted.
std::vector<std::string> CatalogueLanguages(const std::string& localeDir);
// "Deutsch (de)": the language's own name where the desktop knows it, else the code.
QString LanguageEntryText(const std::string& code);
// The language an entry stands for: the text inside its last pair of parentheses; empty (the
// automatic choice) for an entry without them.
std::string LanguageOfEntry(std::string_view entry);

// The task states in the order the priority list shows them: the preference's order when it
// ranks all 20 states, else state order.
std::vector<int> TaskStateOrder(const std::vector<int>& priority);
// Exchanges the entry at `position` with the one above (`step` -1) or below (+1). At the ends,
// or for a position outside the list, nothing changes and the answer is false.
bool MoveTaskState(std::vector<int>& order, int position, int step);

// The captions of the confirmation check list, one per TConfirmation in its order (untranslated).
std::span<const char* const> ConfirmationCaptions();

// The design under `number`, added with its start default when the list lacks it.
TDesign& DesignFor(TDesignsList& designs, int number);
// "Set": with `linkFonts` every design takes the sample's font; otherwise design `number` takes
// the sample's font, background and progress colour.
void SetDesignFromSample(TDesignsList& designs, int number, const TDesign& sample, bool linkFonts);
// A font size in points and the height in pixels the settings file keeps beside it (96 dpi).
void SetFontSize(TFontSpec& font, int points);

} // namespace hm
