/*
 * Exercises the grid layer from the single row record up to the Qt item model. TData keeps
 * per-column texts, sort texts, objects and hints; CompareCells orders two records by one column
 * according to its data type; TSortState turns header clicks into a primary and a secondary sort
 * column. TGridModel is filled through RebuildGrid from a TTaskBuilder, and spied Qt signals show
 * that rows are matched by key across rebuilds, so only real changes produce insertions, removals
 * or layout changes. A seeded random run under QAbstractItemModelTester compares each rebuild with
 * a stable sort of the written rows.
 */
#include "grid_test_rows.h"

#include "core/foundation/digest.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTest>

namespace hm {
namespace {

using test::TTaskBuilder;
using test::TTaskRow;

// Builds a two-cell record with the tested value in column 1, the column that every CompareCells
// call below is given.
TData OneCell(TDataType type, std::string_view sortText, double value, int integer)
{
    TData row;
    row.Resize(2);
    row.SetDataType(1, type);
    row.SetSortText(1, sortText);
    row.SetFloat(1, value);
    row.SetInt(1, integer);
    return row;
}

// CompareCells is checked only by its sign, so results are folded to -1, 0 or 1; for -7 this is 0
// - 1 = -1.
int Sign(int value)
{
    return (value > 0) - (value < 0);
}

// The result column of the shown rows, top to bottom.
QStringList Results(const TGridModel& grid)
{
    // Reads column 2, which holds the result name in the task columns, so the list names the shown
    // rows in display order.
    QStringList out;
    for (int i = 0; i < grid.RowCount(); ++i) {
        out << QString::fromStdString(std::string(grid.GetRowAt(i)->SortTexts(2)));
    }
    return out;
}

struct TSignalCounts
{
    // Each spy connects when it is constructed; Clear zeroes all five, so a step counts only its
    // own signals.
    explicit TSignalCounts(TGridModel& grid)
        : inserted(&grid, &QAbstractItemModel::rowsInserted), removed(&grid, &QAbstractItemModel::rowsRemoved),
          changed(&grid, &QAbstractItemModel::dataChanged), layout(&grid, &QAbstractItemModel::layoutChanged),
          reset(&grid, &QAbstractItemModel::modelReset)
    {}
    void Clear()
    {
        inserted.clear();
        removed.clear();
        changed.clear();
        layout.clear();
        reset.clear();
    }
    QSignalSpy inserted, removed, changed, layout, reset;
};

class GridModelTest : public QObject
{
    Q_OBJECT

private slots:
    // A record keeps what few records have (objects past the first four, cell hints, a row hint,
    // sort texts, cells and texts of its own) apart; all of it reads back, follows the record when it moves and
    // is gone after Clear.
    void recordExtrasReadBackAndClear()
    {
        TData row;
        row.Resize(8);
        for (int column = 1; column < 8; ++column) {
            row.SetObject(column, static_cast<TObjectRef>(100 + column));
        }
        // Setting column 6 again replaces 106 with 600, and column 9 lies outside the eight
        // columns from Resize(8), so it reads back as 0 below.
        row.SetObject(6, 600); // one past the first four, set again
        row.SetObject(2, 200);
        row.SetObject(9, 900); // outside the record
        row.SetCellHint(3, "hint three");
        row.SetHint("row hint");
        row.SetTexts(1, "first");
        row.SetText(2, "shown");
        row.SetSortText(2, "sorted");

        // Everything below is read from the moved-to record, showing that the extras travel with a
        // move.
        const TData moved = std::move(row);
        for (int column = 1; column < 8; ++column) {
            const TObjectRef expected = column == 6 ? 600 : column == 2 ? 200 : static_cast<TObjectRef>(100 + column);
            QCOMPARE(moved.Objects(column), expected);
        }
        QCOMPARE(moved.Objects(9), TObjectRef(0));
        QCOMPARE(moved.Hints(3), std::string_view("hint three"));
        QCOMPARE(moved.Hints(4), std::string_view());
        QCOMPARE(moved.Hint(), std::string_view("row hint"));
        QCOMPARE(moved.Texts(1), std::string_view("first"));
        // SetTexts sets both the shown text and the sort text, while SetText and SetSortText each
        // set only one of them.
        QCOMPARE(moved.SortTexts(1), std::string_view("first"));
        QCOMPARE(moved.Texts(2), std::string_view("shown"));
        QCOMPARE(moved.SortTexts(2), std::string_view("sorted"));

        // A sort text of its own comes and goes with the setters as the texts say.
        TData sorted;
        sorted.Resize(3);
        sorted.SetTexts(1, "both");
        sorted.SetText(1, "shown only");
        QCOMPARE(sorted.Texts(1), std::string_view("shown only"));
        QCOMPARE(sorted.SortTexts(1), std::string_view("both"));
        // An empty sort text reads back as empty; a cell set only through SetText has no sort text
        // at all.
        sorted.SetSortText(1, "");
        QCOMPARE(sorted.SortTexts(1), std::string_view());
        sorted.SetText(2, "no sort text");
        QCOMPARE(sorted.SortTexts(2), std::string_view());
        sorted.SetTexts(1, "again both");
        QCOMPARE(sorted.SortTexts(1), std::string_view("again both"));
        sorted.SetSortText(2, "sort");
        // Clear empties the sort text of column 2 as well as the text of column 1.
        sorted.Clear();
        QCOMPARE(sorted.SortTexts(2), std::string_view());
        QCOMPARE(sorted.Texts(1), std::string_view());

        TData cleared = TData();
        cleared.Resize(8);
        cleared.SetObject(7, 7);
        cleared.SetCellHint(1, "gone");
        cleared.SetHint("gone");
        cleared.SetTexts(1, "gone");
        // After Clear the objects, cell hints, row hint and texts all read as empty, yet the
        // record keeps its columns and accepts a new object.
        cleared.Clear();
        QCOMPARE(cleared.Objects(7), TObjectRef(0));
        QCOMPARE(cleared.Hints(1), std::string_view());
        QCOMPARE(cleared.Hint(), std::string_view());
        QCOMPARE(cleared.Texts(1), std::string_view());
        cleared.SetObject(5, 55);
        QCOMPARE(cleared.Objects(5), TObjectRef(55));
    }

    void compareCellsByDataType()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        struct Case
        {
            TDataType type;
            const char* textA;
            double valueA;
            int intA;
            const char* textB;
            double valueB;
            int intB;
            int expected;
        };
        // Text compares ignoring case and ignores the numbers. Letters are folded to upper case,
        // so "_" (0x5F) sorts after "A" to "Z" (0x41 to 0x5A), and a byte above 127 sorts after
        // every letter. Integers use the integer field, and INT_MIN against INT_MAX still gives
        // -1. Floats compare exactly: -0.0 equals 0.0, and NaN comes before minus infinity. For
        // dtDateTimeHack, equal values are ordered by the integer.
        const Case cases[] = {
            {dtText, "abc", 0, 0, "ABD", 0, 0, -1},
            {dtText, "Zeta", 0, 0, "alpha", 0, 0, 1},
            {dtText, "Mixed Case", 9, 1, "mIXED cASE", 1, 2, 0}, // numbers do not count for texts
            {dtText, "abc", 0, 0, "abcd", 0, 0, -1},
            {dtText, "computer-0001-long", 0, 0, "COMPUTER-0001-LONG2", 0, 0, -1}, // past the first 8 bytes
            {dtText, "\xc3\xa9", 0, 0, "z", 0, 0, 1},                              // bytes above 127 after letters
            {dtText, "_", 0, 0, "a", 0, 0, 1}, // letters fold to upper case, so "_" sorts after them
            {dtBool, "Yes", 0, 0, "no", 0, 0, 1},
            {dtInteger, "b", 0, -5, "a", 0, 3, -1},
            {dtInteger, "", 0, std::numeric_limits<int>::min(), "", 0, std::numeric_limits<int>::max(), -1},
            {dtFloat, "a", 1.5, 0, "b", 1.25, 0, 1},
            {dtFloat, "", -0.0, 0, "", 0.0, 0, 0},
            {dtFloat, "", 1.0, 0, "", 1.0 + 1e-15, 0, -1}, // no tolerance
            {dtFloat, "", nan, 0, "", -inf, 0, -1},        // not a number sorts first
            {dtTime, "", 60, 2, "", 59, 1, 1},
            {dtPercent, "", -1, 0, "", 0, 0, -1},
            {dtDateTime, "", 45000.5, 0, "", 45000.25, 0, 1},
            {dtDateTimeHack, "", 45000.5, 2, "", 45000.5, 1, 1},
            {dtDateTimeHack, "", 45000.5, 1, "", 45000.5, 1, 0},
        };
        for (const Case& c : cases) {
            const TData a = OneCell(c.type, c.textA, c.valueA, c.intA);
            const TData b = OneCell(c.type, c.textB, c.valueB, c.intB);
            // Each case is also checked with the records swapped, so every expected order must
            // hold in both directions.
            QVERIFY2(Sign(CompareCells(a, b, 1)) == c.expected, c.textA);
            QCOMPARE(Sign(CompareCells(b, a, 1)), -c.expected);
        }
        const TData a = OneCell(dtInteger, "", 0, 1);
        const TData b = OneCell(dtInteger, "", 0, 2);
        // A column of -1 compares as equal instead of reading outside the record.
        QCOMPARE(CompareCells(a, b, -1), 0);
    }

    void headerClickSequences()
    {
        TSortState sort;
        QVERIFY(sort.Click(2)); // A, ascending
        QCOMPARE(sort.Column, 2);
        QCOMPARE(sort.Direction, sdAscending);
        // A click on a new column makes the old primary the secondary with its direction, and the
        // new primary keeps the current direction; a click on the primary flips only its own
        // direction.
        QVERIFY(sort.Click(3)); // B: A becomes the secondary with A's direction
        QCOMPARE(sort.Column, 3);
        QCOMPARE(sort.Direction, sdAscending);
        QCOMPARE(sort.SecondaryColumn, 2);
        QCOMPARE(sort.SecondaryDirection, sdAscending);
        QVERIFY(sort.Click(3)); // B again flips only B
        QCOMPARE(sort.Direction, sdDescending);
        QCOMPARE(sort.SecondaryColumn, 2);
        QCOMPARE(sort.SecondaryDirection, sdAscending);
        QVERIFY(sort.Click(2)); // back to A: B descending becomes the secondary
        QCOMPARE(sort.Column, 2);
        QCOMPARE(sort.Direction, sdDescending);
        QCOMPARE(sort.SecondaryColumn, 3);
        QCOMPARE(sort.SecondaryDirection, sdDescending);
        const TSortState before = sort;
        // Clicks on column 0 or below return false and leave both columns untouched.
        QVERIFY(!sort.Click(0)); // the indicator column
        QVERIFY(!sort.Click(-1));
        QCOMPARE(sort.Column, before.Column);
        QCOMPARE(sort.SecondaryColumn, before.SecondaryColumn);
    }

    void sortingBySecondaryColumnKeepsItsOwnDirection()
    {
        TGridModel grid;
        grid.SetColumns(test::TaskColumns());
        TTaskBuilder builder;
        // Each row is computer, result, CPU time and two further values; rows r3, r4 and r5 tie at
        // 20 seconds.
        builder.rows = {{"b", "r1", 10, 0, 0},
                        {"a", "r2", 30, 0, 0},
                        {"b", "r3", 20, 0, 0},
                        {"a", "r4", 20, 0, 0},
                        {"a", "r5", 20, 0, 0}};
        RebuildGrid(grid, builder, nullptr);
        QCOMPARE(Results(grid), QStringList({"r1", "r2", "r3", "r4", "r5"})); // unsorted: as written

        TSortState sort;
        sort.Column = 3; // CPU time, ascending
        sort.SecondaryColumn = 1;
        sort.SecondaryDirection = sdAscending;
        grid.SetSortState(sort);
        // In ascending CPU order r1 at 10 comes first, then the three rows at 20, then r2 at 30;
        // among the ties computer "a" comes before "b", giving r4, r5, r3.
        grid.Resort();
        // Ties in CPU time by computer ascending; "a" r4, r5 keep their written order.
        QCOMPARE(Results(grid), QStringList({"r1", "r4", "r5", "r3", "r2"}));

        sort.Direction = sdDescending; // the secondary order does not turn with the primary one
        grid.SetSortState(sort);
        // r2 at 30 now leads and r1 trails, but the tied rows still put computer "a" first.
        grid.Resort();
        QCOMPARE(Results(grid), QStringList({"r2", "r4", "r5", "r3", "r1"}));

        sort.SecondaryDirection = sdDescending;
        grid.SetSortState(sort);
        // With the secondary descending, "b" r3 now leads the 20-second rows.
        grid.Resort();
        QCOMPARE(Results(grid), QStringList({"r2", "r3", "r4", "r5", "r1"}));

        // A secondary column equal to the sort column is none.
        sort.SecondaryColumn = 3;
        grid.SetSortState(sort);
        // SetSortState drops the secondary to -1 instead of sorting twice by one column.
        QCOMPARE(grid.SortState().SecondaryColumn, -1);

        // A click sorts at once; clicks on the indicator column do nothing.
        QVERIFY(grid.ClickColumn(2));
        // Clicking result column 2 makes it primary with the current descending direction, so the
        // results come out r5 down to r1.
        QCOMPARE(Results(grid), QStringList({"r5", "r4", "r3", "r2", "r1"})); // descending stays
        QVERIFY(!grid.ClickColumn(0));
        // Column 99 is past the last column, so this click is refused just like one on column 0.
        QVERIFY(!grid.ClickColumn(99));
    }

    // The key hash follows the key text alone: rows whose identifying texts join to one key text
    // (however a "#" splits it into columns) hash alike, other key texts do not.
    void keyHashFollowsTheKeyText()
    {
        // Fifteen texts, some with "#" at the start, middle or end, are paired in all 225 ways.
        // For example, ("a#b", "") and ("a", "b#") join to one key text and must hash alike, while
        // any two differing key texts must hash differently.
        const std::vector<std::string> texts{"",        "a",        "ab",        "abc",      "abcd",
                                             "abcdefg", "abcdefgh", "abcdefghi", "a#b",      "#",
                                             "##x",     "b#",       "1234567#",  "#1234567", "host with # inside"};
        struct TKeyed
        {
            std::string text;
            std::uint64_t hash;
        };
        std::vector<TKeyed> keyed;
        for (const std::string& first : texts) {
            for (const std::string& second : texts) {
                TData row;
                row.Resize(3);
                row.SetColumnId(1, colComputer);
                row.SetColumnId(2, colResult);
                row.SetTexts(1, first);
                row.SetTexts(2, second);
                std::string text;
                row.AppendKeyText(text);
                keyed.push_back({text, row.KeyHash()});
            }
        }
        for (const TKeyed& a : keyed) {
            for (const TKeyed& b : keyed) {
                // Every pair is checked both ways: two hashes are equal exactly when their key
                // texts are equal.
                QVERIFY2((a.hash == b.hash) == (a.text == b.text),
                         qPrintable(QString::fromStdString(a.text + " / " + b.text)));
            }
        }
    }

    void rowKeys()
    {
        TData row;
        row.Resize(6);
        const TColumnID ids[] = {colIndicator, colComputer, colCpuTime, colResult, colMessageID, colStatus};
        for (int c = 0; c < 6; ++c) {
            row.SetColumnId(c, ids[c]);
        }
        row.SetTexts(1, "host-a");
        row.SetText(2, "ignored");
        row.SetSortText(2, "ignored too");
        row.SetSortText(3, "wu_123_0");
        row.SetText(3, "display only");
        row.SetInt(4, 4711);
        row.SetTexts(5, "Running");
        std::string text;
        row.AppendKeyText(text);
        // The computer, the result's sort text and the message ID as a number make up the key; the
        // CPU time and the status add only their "#" separators.
        QCOMPARE(QString::fromStdString(text), QStringLiteral("host-a##wu_123_0#4711##"));

        // Rows with empty identifying texts still differ between grids of different widths.
        TGridModel narrow;
        TGridModel wide;
        narrow.SetColumns(std::vector<TGridColumn>{{colComputer, dtText}, {colCpuTime, dtTime}});
        wide.SetColumns(std::vector<TGridColumn>{{colComputer, dtText}, {colCpuTime, dtTime}, {colStatus, dtInteger}});
        for (TGridModel* grid : {&narrow, &wide}) {
            grid->BeginRebuild();
            grid->NextRow();
            grid->EndRebuild();
        }
        // With all identifying texts empty, the key is still the digest of the separators, "##"
        // for the two-column grid, so the wider grid gives another key.
        QVERIFY(!IsEmptyDigest(narrow.GetRowKey(0)));
        QVERIFY(narrow.GetRowKey(0) != wide.GetRowKey(0));
        QCOMPARE(narrow.GetRowKey(0), Md5Digest("##"));
        // A row past the end gives the empty digest, and a search for the empty digest finds
        // nothing.
        QVERIFY(IsEmptyDigest(narrow.GetRowKey(1))); // no such row
        QCOMPARE(narrow.FindRowByKey(TDigest{}), -1);

        // Same identifying texts, other values: one key, the first row in row order is found.
        TGridModel grid;
        grid.SetColumns(test::TaskColumns());
        TTaskBuilder builder;
        // Rows 0 and 2 differ only in CPU time, so they share a key, and a search by either one
        // finds row 0.
        builder.rows = {{"c1", "r1", 5}, {"c1", "r2", 5}, {"c1", "r1", 9}};
        RebuildGrid(grid, builder, nullptr);
        QCOMPARE(grid.GetRowKey(0), grid.GetRowKey(2));
        QVERIFY(grid.GetRowKey(0) != grid.GetRowKey(1));
        QCOMPARE(grid.FindRowByKey(grid.GetRowKey(2)), 0);
        QCOMPARE(grid.FindRow(grid.FocusOf(2)), 0);
        QCOMPARE(grid.FindRow(grid.FocusOf(1)), 1);
        QCOMPARE(grid.FindSortText(colResult, 1), std::string_view("r2"));

        // An unknown column or a row past the end yields an empty sort text.
        QCOMPARE(grid.FindSortText(colHost, 1), std::string_view());
        QCOMPARE(grid.FindSortText(colResult, 7), std::string_view());

        // Many rows with one key (a status log repeating a message): the first is found, and a
        // rebuild that drops some keeps the others as they were.
        builder.rows.assign(3000, TTaskRow{"c1", "same", 1});
        builder.rows.push_back({"c1", "other", 1});
        RebuildGrid(grid, builder, nullptr);
        QCOMPARE(grid.FindRow(grid.FocusOf(2999)), 0);
        QCOMPARE(grid.FindRow(grid.FocusOf(3000)), 3000);
        TSignalCounts spy(grid);
        builder.rows.erase(builder.rows.begin(), builder.rows.begin() + 1000);
        // Rows with equal keys are matched in order, so dropping 1000 of them removes one block at
        // the end of the run, with no move or insertion.
        RebuildGrid(grid, builder, nullptr);
        QCOMPARE(grid.RowCount(), 2001);
        QCOMPARE(spy.removed.count(), 1); // the last thousand of the equal rows
        QCOMPARE(spy.layout.count() + spy.inserted.count(), 0);
    }

    void sumsAndAverages()
    {
        TGridModel grid;
        grid.SetColumns(test::TaskColumns());
        // With no rows, both averages come out as 0.
        QCOMPARE(grid.AverageFloats(4), 0.0);
        QCOMPARE(grid.AverageFloatsFrom(4, 0), 0.0);
        TTaskBuilder builder;
        // Rows hold computer, result, CPU time, a column 4 value and a column 5 integer. The CPU
        // sum is -1 + 100 + 20 = 119, the integers give 3 + 4 - 2 = 5, and the plain column 4
        // average is (50 - 1 + 25) / 3 = 74 / 3.
        builder.rows = {{"a", "1", -1, 50, 3}, {"a", "2", 100, -1, 4}, {"a", "3", 20, 25, -2}};
        RebuildGrid(grid, builder, nullptr);
        QCOMPARE(grid.SumFloats(3), 119.0); // the -1 of a missing value counts
        QCOMPARE(grid.SumInts(5), 5LL);
        QCOMPARE(grid.AverageFloats(4), 74.0 / 3);
        // AverageFloatsFrom leaves out values below its lower bound: from 0 the -1 goes, giving
        // (50 + 25) / 2 = 37.5; from 60 nothing is left and the result is 0.
        QCOMPARE(grid.AverageFloatsFrom(4, 0), 37.5);
        QCOMPARE(grid.AverageFloatsFrom(4, 60), 0.0); // none left
    }

    void rebuildSignalsByRowIdentity()
    {
        TGridModel grid;
        grid.SetColumns(test::TaskColumns());
        TSignalCounts spy(grid);
        TTaskBuilder builder;
        // 100 rows spread over seven computers; the first rebuild adds them all in one
        // rowsInserted.
        for (int i = 0; i < 100; ++i) {
            builder.rows.push_back({"c" + std::to_string(i % 7), "r" + std::to_string(i), double(i), double(i % 100)});
        }
        RebuildGrid(grid, builder, nullptr);
        QCOMPARE(spy.inserted.count(), 1);
        QCOMPARE(grid.RowCount(), 100);

        // Same rows, new values: no structural signal, one dataChanged.
        spy.Clear();
        for (auto& row : builder.rows) {
            // Only the CPU times change, so every row keeps its key and a single dataChanged
            // covers them all.
            row.cpu += 1;
        }
        RebuildGrid(grid, builder, nullptr);
        QCOMPARE(spy.inserted.count() + spy.removed.count() + spy.layout.count() + spy.reset.count(), 0);
        QCOMPARE(spy.changed.count(), 1);

        // Two removed blocks and one new row: two removals and one insertion, in place.
        spy.Clear();
        // The later block is erased first, so the indices of the earlier erase still point at the
        // original rows; 100 - 10 - 2 + 1 leaves 89 rows, with the new one at row 5.
        builder.rows.erase(builder.rows.begin() + 60, builder.rows.begin() + 70);
        builder.rows.erase(builder.rows.begin() + 10, builder.rows.begin() + 12);
        builder.rows.insert(builder.rows.begin() + 5, {"new", "fresh", 1, 1});
        RebuildGrid(grid, builder, nullptr);
        QCOMPARE(spy.removed.count(), 2);
        QCOMPARE(spy.inserted.count(), 1);
        QCOMPARE(spy.layout.count(), 0);
        QCOMPARE(grid.RowCount(), 89);
        QCOMPARE(Results(grid)[5], QStringLiteral("fresh"));

        // Every other row gone: the removal takes one move and one cut, not fifty signals.
        spy.Clear();
        std::vector<TTaskRow> kept;
        // Keeping indices 0, 2, ..., 88 of the 89 rows leaves 45; the grid packs the kept rows
        // with one layout change and cuts the tail with one removal.
        for (std::size_t i = 0; i < builder.rows.size(); i += 2) {
            kept.push_back(builder.rows[i]);
        }
        builder.rows = kept;
        RebuildGrid(grid, builder, nullptr);
        QCOMPARE(spy.removed.count(), 1);
        QCOMPARE(spy.layout.count(), 1);
        QCOMPARE(spy.reset.count(), 0);
        QCOMPARE(grid.RowCount(), 45);

        // A new order from the sort: one layout change.
        spy.Clear();
        TSortState sort;
        sort.Column = 3;
        sort.Direction = sdDescending;
        // Sorting by CPU descending with unchanged rows changes only their order: one
        // layoutChanged.
        grid.SetSortState(sort);
        RebuildGrid(grid, builder, nullptr);
        QCOMPARE(spy.layout.count(), 1);
        QCOMPARE(spy.inserted.count() + spy.removed.count() + spy.reset.count(), 0);

        // Truncated to nothing.
        spy.Clear();
        builder.rows.clear();
        // An empty rebuild removes all rows in one removal rather than a model reset.
        RebuildGrid(grid, builder, nullptr);
        QCOMPARE(grid.RowCount(), 0);
        QCOMPARE(spy.removed.count(), 1);
        QCOMPARE(spy.reset.count(), 0);
    }

    void focusFollowsTheRowKey()
    {
        TGridModel grid;
        grid.SetColumns(test::TaskColumns());
        QItemSelectionModel focus(&grid);
        TTaskBuilder builder;
        builder.rows = {{"a", "r1", 1}, {"a", "r2", 2}, {"a", "r3", 3}, {"a", "r4", 4}};
        TSortState sort;
        // Ascending CPU puts r1 to r4 in rows 0 to 3; the focus is then set on row 1, which is r2,
        // in column 2.
        sort.Column = 3;
        grid.SetSortState(sort);
        RebuildGrid(grid, builder, &focus);
        focus.setCurrentIndex(grid.index(1, 2), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

        builder.rows[1].cpu = 10; // r2 moves to the end
        RebuildGrid(grid, builder, &focus);
        // The focus follows r2's key to row 3, keeping its column and its row selection.
        QCOMPARE(focus.currentIndex().row(), 3);
        QCOMPARE(focus.currentIndex().column(), 2);
        QVERIFY(focus.isRowSelected(3));

        builder.rows.erase(builder.rows.begin()); // rows above the focus vanish
        RebuildGrid(grid, builder, &focus);
        // With r1 gone, the order is r3, r4, r2, so r2 sits at row 2 and the focus is found there
        // by key.
        QCOMPARE(Results(grid)[focus.currentIndex().row()], QStringLiteral("r2"));

        builder.rows.erase(builder.rows.begin()); // the focused row itself vanishes: no focus
        RebuildGrid(grid, builder, &focus);
        // No row carries the focused key any more, so the current index is cleared instead of
        // moving to a neighbour.
        QVERIFY(!focus.currentIndex().isValid());
    }

    void footerOncePerRebuildAndOnlyWhenShown()
    {
        TGridModel grid;
        grid.SetColumns(test::TaskColumns());
        QSignalSpy footerChanges(&grid, &TGridModel::footerTextChanged);
        TTaskBuilder builder;
        builder.rows = {{"a", "r1", 10}, {"a", "r2", 20}};
        RebuildGrid(grid, builder, nullptr);
        // builder.footers counts footer computations; while no footer is shown, the rebuild skips
        // them.
        QCOMPARE(builder.footers, 0); // no footer shown
        grid.SetShowFooter(ftBottom);
        RebuildGrid(grid, builder, nullptr);
        RebuildGrid(grid, builder, nullptr);
        QCOMPARE(builder.footers, 2);
        // The column 3 total is 10 + 20 = 30; the second rebuild computes the footer again but
        // emits no footerTextChanged because the text is unchanged.
        QCOMPARE(grid.FooterText(3), QStringLiteral("30"));
        QCOMPARE(footerChanges.count(), 1); // the same text again changes nothing

        builder.rows.clear(); // no rows, no totals
        // With no rows the footer is not computed, and column 3's footer text is empty.
        RebuildGrid(grid, builder, nullptr);
        QCOMPARE(builder.footers, 2);
        QCOMPARE(grid.FooterText(3), QString());
    }

    // Random rebuilds, truncations and header clicks under Qt's model tester; after each step the
    // shown rows must be the written ones in sorted order.
    void modelTesterThroughRebuildsAndSorts()
    {
        TGridModel grid;
        grid.SetColumns(test::TaskColumns());
        QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QItemSelectionModel focus(&grid);
        // A fixed seed makes every run take the same 120 steps.
        std::mt19937 random(1234);
        TTaskBuilder builder;
        int serial = 0;
        const int columns[] = {1, 2, 3, 4, 5};
        for (int step = 0; step < 120; ++step) {
            // One step in ten truncates the rows to a third, one clears them, and one clicks a
            // random column, which must be accepted; every step then drops, changes and adds rows.
            const int action = static_cast<int>(random() % 10);
            if (action == 0) {
                builder.rows.resize(builder.rows.size() / 3); // truncate
            } else if (action == 1) {
                builder.rows.clear();
            } else if (action == 2) {
                QVERIFY(grid.ClickColumn(columns[random() % 5]));
            }
            // Drop some rows, add some, change values.
            std::vector<TTaskRow> next;
            for (const TTaskRow& row : builder.rows) {
                // Each row survives unless the draw is a multiple of 8, and about one survivor in
                // three gets new CPU and status values.
                if (random() % 8 != 0) {
                    next.push_back(row);
                    if (random() % 3 == 0) {
                        next.back().cpu = static_cast<double>(random() % 50);
                        next.back().status = static_cast<int>(random() % 5);
                    }
                }
                if (random() % 10 == 0) {
                    const int id = serial++;
                    next.push_back({"c" + std::to_string(id % 4), "r" + std::to_string(id),
                                    static_cast<double>(random() % 50), static_cast<double>(random() % 120),
                                    static_cast<int>(random() % 5)});
                }
            }
            // The bound is drawn again each time the condition is tested, so the loop tops up to
            // at least five rows and a varying total.
            while (next.size() < 5 + static_cast<std::size_t>(random() % 40)) {
                const int id = serial++;
                next.push_back({"c" + std::to_string(id % 4), "r" + std::to_string(id),
                                static_cast<double>(random() % 50), static_cast<double>(random() % 120),
                                static_cast<int>(random() % 5)});
            }
            if (random() % 5 == 0 && !next.empty()) {
                // A copy of the first row repeats its key, so rebuilds also meet duplicate keys.
                next.push_back(next.front()); // a duplicate key
            }
            builder.rows = next;
            if (grid.RowCount() > 0 && random() % 2 == 0) {
                // Placing the focus at random makes each rebuild carry it by key while the tester
                // watches.
                focus.setCurrentIndex(grid.index(static_cast<int>(random() % grid.RowCount()), 1),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
            RebuildGrid(grid, builder, &focus);

            // Expected: the written rows, stably sorted by the grid's comparison.
            TGridModel reference;
            reference.SetColumns(test::TaskColumns());
            // A second model filled from the same builder but never sorted gives the rows in their
            // written order.
            reference.BeginRebuild();
            builder.Fill(reference);
            reference.EndRebuild();
            std::vector<const TData*> rows;
            for (int i = 0; i < reference.RowCount(); ++i) {
                rows.push_back(reference.GetRowAt(i));
            }
            const TSortState& sort = grid.SortState();
            // Uses the same comparison as the grid, primary column first and secondary only on a
            // tie; rows still tied keep their written order through the stable sort.
            std::stable_sort(rows.begin(), rows.end(), [&](const TData* a, const TData* b) {
                int c = CompareCells(*a, *b, sort.Column);
                if (c != 0) {
                    return sort.Direction == sdDescending ? c > 0 : c < 0;
                }
                if (sort.HasSecondary()) {
                    c = CompareCells(*a, *b, sort.SecondaryColumn);
                    return sort.SecondaryDirection == sdDescending ? c > 0 : c < 0;
                }
                return false;
            });
            QCOMPARE(grid.RowCount(), static_cast<int>(rows.size()));
            for (int i = 0; i < grid.RowCount(); ++i) {
                for (int c = 1; c <= 5; ++c) {
                    // Each of columns 1 to 5 must compare equal, which checks the values and the
                    // row order together.
                    QCOMPARE(CompareCells(*grid.GetRowAt(i), *rows[static_cast<std::size_t>(i)], c), 0);
                }
            }
        }
    }
};

} // namespace
} // namespace hm

// No widget is created; the selection model and the model tester both work without a GUI
// application.
QTEST_GUILESS_MAIN(hm::GridModelTest)
#include "grid_model_test.moc"
