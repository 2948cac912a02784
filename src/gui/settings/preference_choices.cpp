/*
 * Helpers behind the preference pages, kept apart from the widgets: parsing of port and day texts,
 * the list of installed catalogue languages and how each is shown and read back from a list entry,
 * the task-state order, the confirmation captions, and lookup and update of cell designs in a
 * TDesignsList.
 */
#include "gui/settings/preference_choices.h"

#include "core/foundation/translate.h"
#include "core/model/result_state.h"
#include "core/settings/preferences.h"
#include "gui/foundation/qt_text.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <filesystem>

namespace hm {

namespace {

// Only marked for translation; ConfirmationCaptions returns them untranslated.
constexpr std::array<const char*, kConfirmationCount> kConfirmationCaptions = {
    N_("Don't ask at all"),    N_("Exit program"),        N_("Remove computers"), N_("Run benchmarks"),
    N_("Set run mode"),        N_("Set network mode"),    N_("Update projects"),  N_("Reset projects"),
    N_("Suspend projects"),    N_("Resume projects"),     N_("Attach projects"),  N_("Detach projects"),
    N_("Suspend tasks"),       N_("Resume tasks"),        N_("Abort tasks"),      N_("Change proxy settings"),
    N_("Retry transfers"),     N_("Abort transfers"),     N_("Show graphics"),    N_("Enable work buffer"),
    N_("Disable work buffer"), N_("Retry communication"),
};

// The number of 1 to `maxDigits` decimal digits; nullopt for anything else (signs and blanks too).
std::optional<int> DigitsValue(std::string_view text, std::size_t maxDigits)
{
    // The digit limit keeps the result within int; the largest accepted day text, nine nines, is
    // 999,999,999.
    if (text.empty() || text.size() > maxDigits ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::optional<int> PortOfText(std::string_view text)
{
    // Five digits, then the range: "0" and "70000" both give nullopt, "8080" gives 8080.
    const std::optional<int> port = DigitsValue(text, 5);
    if (!port || *port < 1 || *port > 65535) {
        return std::nullopt;
    }
    return port;
}

QString LastDaysText(int days)
{
    return days <= 0 ? Tr("all") : QString::number(days);
}

std::optional<int> LastDaysOfText(const QString& text, int maximum)
{
    const QString trimmed = text.trimmed();
    // Both the English word and its translation read as 0, so either can be typed in any language.
    if (trimmed.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0 ||
        trimmed.compare(Tr("all"), Qt::CaseInsensitive) == 0) {
        return 0;
    }
    // With maximum 1000, "1001" gives nullopt and " 12 " gives 12, since the text was trimmed.
    const std::optional<int> number = DigitsValue(ToUtf8(trimmed), 9);
    if (!number || *number > maximum) {
        return std::nullopt;
    }
    return number;
}

bool LastDaysIntermediate(const QString& text)
{
    const QString trimmed = text.trimmed();
    // An empty string is a prefix of "all", so an empty field counts as Intermediate.
    return QStringLiteral("all").startsWith(trimmed, Qt::CaseInsensitive) ||
           Tr("all").startsWith(trimmed, Qt::CaseInsensitive);
}

// A locale directory that cannot be read, or an error while stepping through it, ends the walk and
// keeps the codes found so far.
std::vector<std::string> CatalogueLanguages(const std::string& localeDir)
{
    std::vector<std::string> codes;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(localeDir, error), end; !error && entry != end;
         entry.increment(error)) {
        // A separate error code per entry lets one unreadable entry be skipped while the walk goes
        // on.
        std::error_code fileError;
        if (std::filesystem::is_regular_file(entry->path() / "LC_MESSAGES" / "hivemeter.mo", fileError)) {
            codes.push_back(entry->path().filename().string());
        }
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

QString LanguageEntryText(const std::string& code)
{
    const QString qtCode = QString::fromStdString(code);
    const QLocale locale(qtCode);
    // An unknown code shows as itself; a code with a territory, such as "pt_BR", gets the native
    // territory name after a comma, then the code in parentheses.
    QString name = locale.language() == QLocale::C ? qtCode : locale.nativeLanguageName();
    if (name.isEmpty()) {
        name = qtCode;
    } else if (locale.language() != QLocale::C && qtCode.contains(QLatin1Char('_'))) {
        name += QStringLiteral(", ") + locale.nativeTerritoryName();
    }
    return QStringLiteral("%1 (%2)").arg(name, qtCode);
}

std::string LanguageOfEntry(std::string_view entry)
{
    // The last "(" is taken, so a name that holds parentheses itself still yields the code; an
    // entry without them gives an empty code.
    const auto open = entry.rfind('(');
    if (open == std::string_view::npos) {
        return {};
    }
    const auto close = entry.find(')', open);
    if (close == std::string_view::npos) {
        return {};
    }
    return std::string(entry.substr(open + 1, close - open - 1));
}

// A priority list of any other length, empty included, is replaced by the identity order 0 to
// kResultStateCount minus 1.
std::vector<int> TaskStateOrder(const std::vector<int>& priority)
{
    if (priority.size() == kResultStateCount) {
        return priority;
    }
    std::vector<int> order(kResultStateCount);
    for (int state = 0; state < kResultStateCount; ++state) {
        order[static_cast<std::size_t>(state)] = state;
    }
    return order;
}

// Swaps a state only with its neighbour; for {0,1,2}, position 2 with step 1 gives other 3 and
// returns false, leaving the order unchanged.
bool MoveTaskState(std::vector<int>& order, int position, int step)
{
    const int other = position + step;
    const int size = static_cast<int>(order.size());
    if ((step != -1 && step != 1) || position < 0 || position >= size || other < 0 || other >= size) {
        return false;
    }
    std::swap(order[static_cast<std::size_t>(position)], order[static_cast<std::size_t>(other)]);
    return true;
}

std::span<const char* const> ConfirmationCaptions()
{
    return kConfirmationCaptions;
}

// A missing design is added with the default font and progress colour, and the start background of
// its info, or clWindow when no info is found.
TDesign& DesignFor(TDesignsList& designs, int number)
{
    if (designs.Get(number) == nullptr) {
        const TDesignInfo* info = FindDesignInfo(number);
        designs.Add(number, THMPreferences::DefaultFont(), kDefaultProgressColor,
                    info != nullptr ? info->startBackground : clWindow);
    }
    return *designs.Get(number);
}

void SetDesignFromSample(TDesignsList& designs, int number, const TDesign& sample, bool linkFonts)
{
    // Linked fonts reach only the designs already in the list, and the sample's colours are not
    // written in this case.
    if (linkFonts) {
        for (int position = 0; position < designs.Count(); ++position) {
            designs.Get(designs.NumberAt(position))->Font = sample.Font;
        }
        return;
    }
    TDesign& design = DesignFor(designs, number);
    design.Font = sample.Font;
    design.Background = sample.Background;
    design.Progress = sample.Progress;
}

void SetFontSize(TFontSpec& font, int points)
{
    font.Size = points;
    // Pixel height at 96 per inch, rounded to nearest and negated: 10 points gives (960 + 36) / 72
    // = 13, so -13.
    font.Height = -((points * 96 + 36) / 72);
}

} // namespace hm
