#pragma once

#include "core/foundation/time_utils.h"

#include <array>
#include <string>
#include <string_view>

// The daily result log's line format. The layout (60 quoted columns separated by ";", real numbers
// with the user's decimal separator) is what existing installations read and write, so it stays
// as it is; only the cleaning of the text fields keeps a value from moving the columns.
namespace hm {

class TClientInfo;
class THostInfo;
class TNetStats;
class TProject;
class TResult;
class TTimeStats;
class TWorkunit;

inline constexpr std::size_t kResultLogColumnCount = 60;
extern const std::array<std::string_view, kResultLogColumnCount> kResultLogColumns;

// Positions of the columns that the program itself looks at.
enum TResultLogColumn : std::size_t
{
    rlcDate = 0,
    rlcResultName = 1,
    rlcHostId = 38,
    rlcMasterUrl = 43,
};

// The header line, without line end: every column name in double quotes, separated by ";".
const std::string& ResultLogHeader();

// What one line is made of. The result, its workunit and project and the host information are
// needed; the others may be absent (their columns then hold 0 or nothing).
struct TResultLogSources
{
    const TResult* result = nullptr;
    const TWorkunit* workunit = nullptr;
    const TProject* project = nullptr;
    const THostInfo* host = nullptr;
    const TTimeStats* timeStats = nullptr;
    const TNetStats* netStats = nullptr;
    const TClientInfo* client = nullptr;
};

// One data line without line end. `now` is the local date and time written in the first column;
// real numbers get `decimalSeparator` in place of the full stop.
std::string ResultLogLine(const TResultLogSources& sources, TDateTime now, std::string_view decimalSeparator);

// A text value made fit for a column: `"` becomes `'`, `;` is dropped, a line break becomes the two
// characters `\n` and other control characters are dropped; bytes of 128 and above stay, so a
// UTF-8 name keeps its letters. (The task's output column is cleaned further by CsvSafe.)
std::string CsvField(std::string_view text);
// True when CsvField would leave the text as it is.
bool IsCsvFieldClean(std::string_view text) noexcept;

// Spreadsheets take a cell that begins with "=", "+", "-", "@", a tab or a CR for a formula, and
// the daily logs are opened in them while their text fields hold what projects and clients sent.
// Such a text field is written with an apostrophe in front (which makes the cell text and is not
// shown), and so is one that begins with an apostrophe itself; the readers take it off again.
inline constexpr char kFormulaGuard = '\'';
bool NeedsFormulaGuard(std::string_view field) noexcept;
// The field as it was before its guard was put in front.
std::string_view WithoutFormulaGuard(std::string_view field) noexcept;

// The decimal separator of the user's locale (the environment's LC_ALL, LC_NUMERIC, LANG), read
// without the C library's global locale; "." when it cannot be told. Capture it once at start-up.
std::string UserDecimalSeparator();
// A real number of a log line, written with the full stop or with the comma (the logs take the
// decimal separator of the user who wrote them); 0 when it is none.
double LogReal(std::string_view text) noexcept;

} // namespace hm
