#pragma once

#include "gui/grid/data.h"

#include <string>

#include <QString>

class QFontMetrics;
class QLocale;

// The formatting that every grid and its footers share. The separators of the user's locale are
// read once and handed in, so nothing here depends on the C library's locale.
namespace hm {

struct TNumberFormat
{
    std::string decimal = ".";
    std::string thousands = ",";

    static TNumberFormat FromLocale(const QLocale& locale);
    // The user's locale, read at the first call.
    static const TNumberFormat& System();
};

// The value as "#,##0" followed by `decimals` decimals (none for 0 or less), with the separators
// of `format`; "---" for a value that is not finite.
std::string FormatNumber(double value, int decimals, const TNumberFormat& format);

// A duration. Format 1: hours:mm:ss ("27:00:15"); format 2: "1 day 03:00:15" (the day part only
// from one day up); any other: the seconds as "#,##0.00" and the unit "s". A negative duration
// gets a leading "-", a value that is not finite gives "---", and one beyond 2147483647 days
// counts as 0.
std::string FormatDuration(int format, double seconds, const TNumberFormat& numbers);

// The value with `decimals` decimals; a positive value from 1e-6 that would show as zeros gets up
// to five more decimals, one at a time, until its last digit is not 0 (0.0004 gives "0.0004").
std::string FormatSmallNumber(int decimals, double value, const TNumberFormat& numbers);

// The text unchanged when it is empty, the width is 0 or the text is narrower; else shortened to
// the width with a trailing ellipsis.
QString FitText(const QFontMetrics& metrics, int width, const QString& text);

// The text a cell shows, by its data type: durations, date-times and percentages are formatted
// from the cell's number here, when the cell is shown.
QString DisplayText(const TData& row, int column, const TNumberFormat& numbers);

} // namespace hm
