/*
 * Checks how grid cells are turned into text under three number formats taken from Qt locales: C
 * with no thousands separator, US English, and German with the separators swapped. Durations are
 * written as hours, as days plus hours, or as seconds, and NaN is shown as "---". Small numbers
 * get extra decimals when the requested ones would show only zeros. DisplayText picks a rendering
 * for each cell data type and falls back to the cell's own text when the value is missing or out
 * of range.
 */
#include "gui/grid/grid_format.h"

#include "core/foundation/desktop_hooks.h"

#include <cmath>
#include <limits>

#include <QLocale>
#include <QTest>

namespace hm {
namespace {

// Each test builds all three formats afresh from Qt's locale data, so every case below sees the
// same separators.
struct TLocales
{
    TNumberFormat c = TNumberFormat::FromLocale(QLocale::c());
    TNumberFormat us = TNumberFormat::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    TNumberFormat de = TNumberFormat::FromLocale(QLocale(QLocale::German, QLocale::Germany));
};

class GridFormatTest : public QObject
{
    Q_OBJECT

private slots:
    void separatorsOfTheLocales()
    {
        const TLocales locales;
        QCOMPARE(locales.c.decimal, std::string("."));
        QCOMPARE(locales.c.thousands, std::string());
        QCOMPARE(locales.us.decimal, std::string("."));
        QCOMPARE(locales.us.thousands, std::string(","));
        QCOMPARE(locales.de.decimal, std::string(","));
        QCOMPARE(locales.de.thousands, std::string("."));
    }

    void formatDuration()
    {
        const TLocales locales;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        struct Case
        {
            int format;
            double seconds;
            const char* c;
            const char* us;
            const char* de;
        };
        // Format 1 counts hours past 24, format 2 splits off whole days, and formats 0 and 7 give
        // seconds with two decimals and the locale's separators. For 27 * 3600 + 15 = 97215 s,
        // format 1 gives 27:00:15 and format 2 gives one day plus 03:00:15; -0.001 s prints as
        // 0.00s, not -0.00s.
        const Case cases[] = {
            {1, 27 * 3600 + 15, "27:00:15", "27:00:15", "27:00:15"},
            {2, 27 * 3600 + 15, "1 day 03:00:15", "1 day 03:00:15", "1 day 03:00:15"},
            {2, 3600, "01:00:00", "01:00:00", "01:00:00"},
            {2, 3 * 86400 + 59.4, "3 days 00:00:59", "3 days 00:00:59", "3 days 00:00:59"},
            {1, 0, "0:00:00", "0:00:00", "0:00:00"},
            {1, 3599.9996, "1:00:00", "1:00:00", "1:00:00"}, // rounded to the millisecond first
            {1, -75, "-0:01:15", "-0:01:15", "-0:01:15"},    // a sum of missing values
            {0, 98415.5, "98415.50s", "98,415.50s", "98.415,50s"},
            {7, 1234567.891, "1234567.89s", "1,234,567.89s", "1.234.567,89s"},
            {0, -0.001, "0.00s", "0.00s", "0,00s"},
            {1, 1e20, "0:00:00", "0:00:00", "0:00:00"}, // beyond 2147483647 days
            {2, nan, "---", "---", "---"},
        };
        for (const Case& c : cases) {
            QCOMPARE(FormatDuration(c.format, c.seconds, locales.c), std::string(c.c));
            QCOMPARE(FormatDuration(c.format, c.seconds, locales.us), std::string(c.us));
            QCOMPARE(FormatDuration(c.format, c.seconds, locales.de), std::string(c.de));
        }
    }

    void formatSmallNumber()
    {
        const TLocales locales;
        struct Case
        {
            int decimals;
            double value;
            const char* c;
            const char* us;
            const char* de;
        };
        // With 3 decimals, 0.0004 would print as 0.000, so it gets the decimals needed to show its
        // first digit. 0.00000123 stops at six decimals and 1e-7 stays 0.000. Negative values are
        // not widened, so -0.0004 gives 0.000.
        const Case cases[] = {
            {3, 0.0004, "0.0004", "0.0004", "0,0004"},
            {3, 0.5, "0.500", "0.500", "0,500"},
            {3, 0, "0.000", "0.000", "0,000"},
            {3, 1234.5678, "1234.568", "1,234.568", "1.234,568"},
            {3, 0.00000123, "0.000001", "0.000001", "0,000001"}, // three more decimals
            {3, 0.0000001, "0.000", "0.000", "0,000"},           // below 1e-6: left as zeros
            {2, 0.001, "0.001", "0.001", "0,001"},
            {0, 0.1, "0.1", "0.1", "0,1"},
            {0, 42, "42", "42", "42"},
            {3, -0.0004, "0.000", "0.000", "0,000"},
            {1, 1e-5, "0.00001", "0.00001", "0,00001"}, // at most five more
        };
        for (const Case& c : cases) {
            QCOMPARE(FormatSmallNumber(c.decimals, c.value, locales.c), std::string(c.c));
            QCOMPARE(FormatSmallNumber(c.decimals, c.value, locales.us), std::string(c.us));
            QCOMPARE(FormatSmallNumber(c.decimals, c.value, locales.de), std::string(c.de));
        }
    }

    void displayTextByDataType()
    {
        const TLocales locales;
        SetDesktopHooks({}); // ISO dates
        TData row;
        row.Resize(9);
        const TDataType types[] = {dtText,    dtTime,    dtTime,    dtDateTime, dtDateTime,
                                   dtPercent, dtPercent, dtPercent, dtFloat};
        for (int c = 0; c < 9; ++c) {
            row.SetDataType(c, types[c]);
            row.SetText(c, "---");
        }
        row.SetFloat(1, 3600);
        row.SetInt(1, 1);
        row.SetFloat(2, -1); // no value: the text
        // Date values count days with a fraction: 25569.5 is shown as 1970-01-01 12:00:00, the .5
        // being noon.
        row.SetFloat(3, 25569.5);
        row.SetFloat(4, 2147483648.0); // beyond the date range: the text
        row.SetFloat(5, 42.1234);      // "---": the number
        row.SetFloat(6, 12);
        row.SetText(6, "done"); // a text of its own wins
        row.SetFloat(7, -1);
        row.SetFloat(8, 2.5); // numbers of plain cells are not formatted here
        const char* expected[] = {"---",  "1:00:00", "---", "1970-01-01 12:00:00", "---", "42,123",
                                  "done", "---",     "---"};
        // Column 0 is not checked here; asking for column 9 of a nine-column record gives an empty
        // string instead of a cell.
        for (int c = 1; c < 9; ++c) {
            QCOMPARE(DisplayText(row, c, locales.de), QString::fromUtf8(expected[c]));
        }
        QCOMPARE(DisplayText(row, 9, locales.de), QString());
    }
};

} // namespace
} // namespace hm

// No widgets are created, so the GUI-less test main is enough.
QTEST_GUILESS_MAIN(hm::GridFormatTest)
#include "grid_format_test.moc"
