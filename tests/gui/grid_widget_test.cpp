/*
 * Qt Test cases that drive a shown THivemeterVST grid with real clicks, wheel events and resizes,
 * then check the footer band's placement, which header clicks sort, wheel-driven focus, painted
 * pixel colours for shading, progress bars, designs and blended selection, layout saving and
 * restoring through a config, header caption wrapping and the column helpers. TShownGrid builds
 * each view from the task builder with numbered result texts. Most cases wait for the window to be
 * exposed before reading geometry or grabbing pixels, and each test's grid is a local destroyed
 * when the test returns.
 */
#include "core/settings/hm_config.h"
#include "grid_test_rows.h"
#include "gui/grid/grid_delegate.h"
#include "gui/grid/grid_footer.h"
#include "gui/grid/grid_header.h"
#include "gui/grid/header_layout.h"
#include "gui/grid/hivemeter_vst.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace hm {
namespace {

using test::TTaskBuilder;

// Turns the colour scheme's RGB triple into a QColor so it compares directly with grabbed pixels.
QColor Rgb(TRgb rgb)
{
    return QColor(rgb.r, rgb.g, rgb.b);
}

// A shown grid of task rows, unsorted, without focus.
struct TShownGrid
{
    THivemeterVST view;
    TTaskBuilder builder;

    // Row i gets an empty computer, result "r" followed by i, cpu i and done i % 100; row 5, for
    // example, is "r5" with cpu 5 and done 5. Rebuild runs before show.
    explicit TShownGrid(int rows)
    {
        view.setObjectName(QStringLiteral("vtTasks"));
        view.SetColumns(test::TaskColumns());
        view.resize(640, 400);
        for (int i = 0; i < rows; ++i) {
            // Aggregate order is computer, result, cpu, done, status; design is left at 0.
            builder.rows.push_back({"", "r" + std::to_string(i), double(i), double(i % 100), 0});
        }
        view.Rebuild(builder);
        view.show();
    }

    // Grabs only the viewport, so rects from visualRect, which are in viewport coordinates, index
    // the image directly.
    QImage Grab() { return view.viewport()->grab().toImage(); }
    QRect Cell(int row, int column) const { return view.visualRect(view.Model().index(row, column)); }
    QColor At(const QImage& image, QPoint point) const { return image.pixelColor(point); }
    // Resolves a TColor through the view's own Colors(), so system colours such as clWindow give
    // the value the view paints with.
    QColor Expected(TColor color) const { return Rgb(view.Colors().ToRgb(color)); }
};

// Point in the header's viewport coordinates at the middle of a logical section;
// sectionViewportPosition follows moved sections and horizontal scrolling.
QPoint SectionCentre(const QHeaderView& header, int logical)
{
    return QPoint(header.sectionViewportPosition(logical) + header.sectionSize(logical) / 2, header.height() / 2);
}

class GridWidgetTest : public QObject
{
    Q_OBJECT

private slots:
    // The footer starts hidden; at the bottom it takes exactly the header's height from the
    // viewport, at the top it sits between header and viewport, and removing it restores the full
    // height, with all 100 rows kept each time.
    void footerMovesBetweenTopAndBottomKeepingTheRows()
    {
        TShownGrid grid(100);
        QVERIFY(QTest::qWaitForWindowExposed(&grid.view));
        auto* footer = grid.view.findChild<TGridFooter*>();
        QVERIFY(footer != nullptr);
        QVERIFY(!footer->isVisible());
        const int fullHeight = grid.view.viewport()->height();
        const int headerHeight = grid.view.header()->height();

        grid.view.SetShowFooter(ftBottom);
        QVERIFY(footer->isVisible());
        QCOMPARE(footer->height(), headerHeight);
        QCOMPARE(grid.view.viewport()->height(), fullHeight - headerHeight);
        // QRect::bottom is top + height - 1, so + 1 is the first pixel row below the viewport.
        QCOMPARE(footer->geometry().top(), grid.view.viewport()->geometry().bottom() + 1);
        QCOMPARE(grid.view.Model().RowCount(), 100);
        // Scrolled to the end, the last row shows above the band.
        grid.view.verticalScrollBar()->setValue(grid.view.verticalScrollBar()->maximum());
        // At the scroll maximum the last row must end inside the shrunken viewport, not under the
        // band.
        QVERIFY(grid.Cell(99, 1).bottom() < grid.view.viewport()->height());

        grid.view.SetShowFooter(ftTop);
        QCOMPARE(footer->geometry().top(), grid.view.header()->geometry().bottom() + 1);
        QCOMPARE(grid.view.viewport()->geometry().top(), footer->geometry().bottom() + 1);
        QCOMPARE(grid.view.Model().RowCount(), 100);

        grid.view.SetShowFooter(ftNone);
        QVERIFY(!footer->isVisible());
        QCOMPARE(grid.view.viewport()->height(), fullHeight);
        QCOMPARE(grid.view.Model().RowCount(), 100);
    }

    // Right and middle clicks on column 2 and a left click on column 0, which lies before
    // FirstDataColumn() of 1, leave the grid unsorted; left clicks on column 3 sort by CPU time,
    // first ascending, then descending.
    void headerClicksThatDoNotSort()
    {
        TShownGrid grid(5);
        QVERIFY(QTest::qWaitForWindowExposed(&grid.view));
        QWidget* header = grid.view.header()->viewport();
        QTest::mouseClick(header, Qt::RightButton, {}, SectionCentre(*grid.view.header(), 2));
        QTest::mouseClick(header, Qt::MiddleButton, {}, SectionCentre(*grid.view.header(), 2));
        QTest::mouseClick(header, Qt::LeftButton, {}, SectionCentre(*grid.view.header(), 0));
        QCOMPARE(grid.view.SortColumn(), -1);

        QTest::mouseClick(header, Qt::LeftButton, {}, SectionCentre(*grid.view.header(), 3));
        QCOMPARE(grid.view.SortColumn(), 3);
        QVERIFY(grid.view.SortAscending());
        QTest::mouseClick(header, Qt::LeftButton, {}, SectionCentre(*grid.view.header(), 3));
        QVERIFY(!grid.view.SortAscending());
        // Descending by cpu over rows with cpu 0 to 4 puts "r4" first.
        QCOMPARE(grid.view.Model().FindSortText(colResult, 0), std::string_view("r4"));
    }

    void wheelNotchMovesTheFocusedRow()
    {
        TShownGrid grid(50);
        QVERIFY(QTest::qWaitForWindowExposed(&grid.view));
        grid.view.setCurrentIndex(grid.view.Model().index(3, 1));
        // Each wheel event lands on cell (3, 1) with an empty pixel delta and only a vertical
        // angle delta.
        auto wheel = [&](int delta) {
            const QPoint at = grid.Cell(3, 1).center();
            QWheelEvent event(at, grid.view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(grid.view.viewport(), &event);
        };
        wheel(-120);
        QCOMPARE(grid.view.FocusedIndex(), 3); // scrolling is the default
        QVERIFY(grid.view.verticalScrollBar()->value() > 0);

        // With wheel selection on, every 120 of delta moves focus one row, negative deltas
        // downward: 3 to 4, then -240 to 6.
        grid.view.SetMouseWheelSelect(true);
        wheel(-120);
        QCOMPARE(grid.view.FocusedIndex(), 4);
        wheel(-240);
        QCOMPARE(grid.view.FocusedIndex(), 6);
        wheel(60); // half a notch waits for the other half
        QCOMPARE(grid.view.FocusedIndex(), 6);
        // The two halves sum to 120, one notch up, so focus goes from 6 to 5.
        wheel(60);
        QCOMPARE(grid.view.FocusedIndex(), 5);
    }

    void paintsShadingDesignsBarsAndSelection()
    {
        TShownGrid grid(8);
        // done values of 50, 150 and -1 on rows 0 to 2 give the half bar, the capped full bar and
        // no bar checked below; samples sit 8 pixels inside the cell edges.
        grid.builder.rows[0].done = 50;
        grid.builder.rows[1].done = 150;
        grid.builder.rows[2].done = -1;
        grid.view.Rebuild(grid.builder);
        QVERIFY(QTest::qWaitForWindowExposed(&grid.view));
        const TSystemColors& system = grid.view.Colors().SystemColors();

        // Plain rows: the window colour, odd rows shaded by 0.95.
        QImage image = grid.Grab();
        QCOMPARE(grid.At(image, grid.Cell(0, 1).center()), grid.Expected(clWindow));
        QCOMPARE(grid.At(image, grid.Cell(1, 1).center()), grid.Expected(Shade(clWindow, 0.95, system)));
        // Bars: half, full (capped), none.
        const QColor sky = grid.Expected(TGridDelegate::kProgressColor);
        const QRect half = grid.Cell(0, 4);
        QCOMPARE(grid.At(image, QPoint(half.left() + 8, half.center().y())), sky);
        QCOMPARE(grid.At(image, QPoint(half.right() - 8, half.center().y())), grid.Expected(clWindow));
        const QRect full = grid.Cell(1, 4);
        QCOMPARE(grid.At(image, QPoint(full.right() - 8, full.center().y())), sky);
        const QRect none = grid.Cell(2, 4);
        QCOMPARE(grid.At(image, QPoint(none.left() + 8, none.center().y())), grid.Expected(clWindow));

        // Designs: a design's own background (odd rows of a special design unshaded), design 0 shaded
        // on odd rows, a disabled design painted as design 0, an unknown design on the window colour.
        TDesignsList designs;
        const TFontSpec font;
        designs.Add(0, font, clSkyBlue, RgbColor(240, 240, 240));
        designs.Add(2, font, clSkyBlue, RgbColor(240, 128, 128));
        designs.Add(8, font, RgbColor(255, 0, 0), RgbColor(128, 240, 128));
        designs.Add(9, font, clSkyBlue, RgbColor(1, 2, 3));
        designs.Get(9)->Enabled = false;
        const int rowDesigns[] = {2, 8, 0, 0, 9, 77};
        for (int i = 0; i < 6; ++i) {
            grid.builder.rows[static_cast<std::size_t>(i)].design = rowDesigns[i];
        }
        grid.view.SetDesigns(&designs);
        grid.view.Rebuild(grid.builder);
        image = grid.Grab();
        // Row 0 uses design 2's background on an even row.
        QCOMPARE(grid.At(image, grid.Cell(0, 1).center()), QColor(240, 128, 128));
        // Row 1 is odd but design 8's background is not shaded.
        QCOMPARE(grid.At(image, grid.Cell(1, 1).center()), QColor(128, 240, 128));
        QCOMPARE(grid.At(image, grid.Cell(2, 1).center()), QColor(240, 240, 240));
        // Design 0 on odd row 3 is shaded by 0.95: 240 * 0.95 = 228 per channel.
        QCOMPARE(grid.At(image, grid.Cell(3, 1).center()), QColor(228, 228, 228));
        // Row 4 has disabled design 9 and is even, so it shows design 0's unshaded 240 grey, not
        // 1, 2, 3.
        QCOMPARE(grid.At(image, grid.Cell(4, 1).center()), QColor(240, 240, 240));
        // Unknown design 77 on odd row 5 falls back to the shaded window colour.
        QCOMPARE(grid.At(image, grid.Cell(5, 1).center()), grid.Expected(Shade(clWindow, 0.95, system)));
        const QRect designBar = grid.Cell(1, 4); // the row's design gives the bar colour
        // Row 1 has done 150, so its full bar is sampled at the right edge and shows design 8's
        // red.
        QCOMPARE(grid.At(image, QPoint(designBar.right() - 8, designBar.center().y())), QColor(255, 0, 0));

        designs.NoBackground = true; // every row on the normal background, odd rows shaded
        // Only a repaint follows, no Rebuild, so NoBackground is read while painting.
        grid.view.viewport()->update();
        image = grid.Grab();
        // The normal background here is design 0's 240 grey, even for row 0 with design 2.
        QCOMPARE(grid.At(image, grid.Cell(0, 1).center()), QColor(240, 240, 240));
        QCOMPARE(grid.At(image, grid.Cell(1, 1).center()), QColor(228, 228, 228));

        // The blended selection inside its frame.
        designs.NoBackground = false;
        grid.view.SetClassicSelection(false);
        // Row 2 has design 0, so its 240 grey background is what gets blended with the focused
        // blue at factor 64.
        grid.view.SetSelectionBlendFactor(64);
        grid.view.SetFocusedSelectionColor(RgbColor(0, 0, 255));
        grid.view.setCurrentIndex(grid.view.Model().index(2, 1));
        image = grid.Grab();
        const QRect cell = grid.Cell(2, 1);
        const TColor blended = Blend(RgbColor(240, 240, 240), RgbColor(0, 0, 255), 64, 0, system);
        QCOMPARE(grid.At(image, cell.center()), grid.Expected(blended));
        // Column 3 of the same row shows the blend too, so it covers the row, not only the focused
        // cell.
        QCOMPARE(grid.At(image, grid.Cell(2, 3).center() - QPoint(20, 0)), grid.Expected(blended));
        const QColor frame = grid.Expected(Shade(TGridDelegate::kProgressColor, 0.8, system));
        QCOMPARE(frame, QColor(133, 162, 192));
        // The frame runs along the row's top and bottom, the left edge of the first data column
        // and the right edge of the last column, but not between inner cells.
        QCOMPARE(grid.At(image, QPoint(cell.center().x(), cell.top())), frame);
        QCOMPARE(grid.At(image, QPoint(cell.center().x(), cell.bottom())), frame);
        QCOMPARE(grid.At(image, QPoint(cell.left(), cell.center().y())), frame); // first data column
        const QRect middle = grid.Cell(2, 2);
        QVERIFY(grid.At(image, QPoint(middle.left(), middle.center().y())) != frame);
        const QRect last = grid.Cell(2, 5);
        QCOMPARE(grid.At(image, QPoint(last.right(), last.center().y())), frame);
        // The row below is untouched.
        QCOMPARE(grid.At(image, grid.Cell(3, 1).center()), QColor(228, 228, 228));
    }

    // Sort settings are written under "Tasks" and the header under the "TasksHeader" chunk; the
    // first grid is destroyed at the end of its scope, and a fresh grid reloads everything from
    // the same config.
    void layoutIsSavedWhenAColumnIsResized()
    {
        THMConfig config("unused.ini");
        {
            TShownGrid grid(3);
            grid.view.SetLayoutStore(&config);
            grid.view.header()->moveSection(grid.view.header()->visualIndex(5), 1);
            grid.view.SetSortColumn(3);
            grid.view.SetSortAscending(false);
            grid.view.SetSecondarySortColumn(2);
            QVERIFY(!config.SectionExists("TasksHeader"));
            grid.view.header()->resizeSection(2, 150);
            // QTRY_VERIFY processes events until the condition holds or a timeout passes, so the
            // save may come from a queued event.
            QTRY_VERIFY(config.SectionExists("TasksHeader"));
            grid.view.setColumnHidden(4, true); // hiding sizes the column to nothing: saved too
            QTRY_VERIFY(THeaderLayout::Decode(config.ReadChunks("TasksHeader").value_or("")).value().columns[4].hidden);
            // The -5 defaults differ from every stored value, so a match shows the key was
            // written.
            QCOMPARE(config.ReadInteger("Tasks", "SortColumn", -5), 3);
            QCOMPARE(config.ReadBool("Tasks", "SortDirection", true), false);
            QCOMPARE(config.ReadInteger("Tasks", "SecSortColumn", -5), 2);
        }
        TShownGrid restored(3);
        // LayoutFits accepts the stored layout before LoadLayoutEx applies it.
        QVERIFY(config.LayoutFits(restored.view, "Tasks"));
        config.LoadLayoutEx(restored.view, "Tasks");
        QCOMPARE(restored.view.header()->sectionSize(2), 150);
        QVERIFY(restored.view.isColumnHidden(4));
        QCOMPARE(restored.view.header()->visualIndex(5), 1);
        QCOMPARE(restored.view.SortColumn(), 3);
        QVERIFY(!restored.view.SortAscending());
        QCOMPARE(restored.view.SecondarySortColumn(), 2);
        // The restored descending CPU sort over rows with cpu 0 to 2 puts "r2" first.
        QCOMPARE(restored.view.Model().FindSortText(colResult, 0), std::string_view("r2"));

        // A secondary column equal to the sort column is dropped on loading.
        config.WriteInteger("Tasks", "SecSortColumn", 3);
        config.LoadLayoutEx(restored.view, "Tasks");
        QCOMPARE(restored.view.SecondarySortColumn(), -1);

        // Another column count does not fit.
        THivemeterVST other;
        other.SetColumns(std::vector<TGridColumn>{{colComputer, dtText}});
        // A view with one column rejects the stored layout, and LoadHeader refuses the given text.
        QVERIFY(!config.LayoutFits(other, "Tasks"));
        QVERIFY(!other.LoadHeader("HMG1"));
    }

    void headerCaptionsWrapOrShorten()
    {
        TShownGrid grid(1);
        QVERIFY(QTest::qWaitForWindowExposed(&grid.view));
        // One header line is the font height plus 4 pixels.
        const int line = grid.view.header()->fontMetrics().height() + 4;
        grid.view.header()->resizeSection(3, 36); // "CPU time" no longer fits one line
        QVERIFY(grid.view.header()->sizeHint().height() > line);
        // The header's height follows its taller size hint only after events run, hence the
        // polling compare.
        QTRY_COMPARE(grid.view.header()->height(), grid.view.header()->sizeHint().height());
        grid.view.SetWrapHeaderText(false);
        QCOMPARE(grid.view.header()->sizeHint().height(), line);

        const QFontMetrics metrics(grid.view.font());
        const QString text = QStringLiteral("A rather long caption");
        // Width 0 and a wide enough width both return the caption unchanged, and an empty caption
        // stays empty.
        QCOMPARE(FitText(metrics, 0, text), text);
        QCOMPARE(FitText(metrics, 1000, text), text);
        QCOMPARE(FitText(metrics, 100, QString()), QString());
        const QString fitted = FitText(metrics, 60, text);
        // 0x2026 is the Unicode ellipsis; the shortened caption ends with it and fits within 60
        // pixels.
        QVERIFY(fitted.endsWith(QChar(0x2026)));
        QVERIFY(metrics.horizontalAdvance(fitted) <= 60);
    }

    void columnHelpers()
    {
        TShownGrid grid(2);
        QVERIFY(QTest::qWaitForWindowExposed(&grid.view));
        // FirstDataColumn returns the logical index of the leftmost data column: 1 at first, 4
        // once column 4 is moved to visual position 0.
        QCOMPARE(grid.view.FirstDataColumn(), 1);
        grid.view.header()->moveSection(grid.view.header()->visualIndex(4), 0);
        QCOMPARE(grid.view.FirstDataColumn(), 4);
        grid.view.SetShowIndicator(false);
        QVERIFY(!grid.view.ShowIndicator());
        QCOMPARE(grid.view.LastVisibleColumn(), 5);
        grid.view.resize(200, 200); // the later columns no longer fit
        // After narrowing, LastFittingColumn names a column whose right edge is inside the
        // viewport, which excludes the last column, 5.
        QTRY_VERIFY(grid.view.LastFittingColumn() >= 1);
        const int fitting = grid.view.LastFittingColumn();
        const QHeaderView& header = *grid.view.header();
        QVERIFY(header.sectionViewportPosition(fitting) + header.sectionSize(fitting) <= grid.view.viewport()->width());
        QVERIFY(fitting != 5);
        // No current row has been set, so the focused index is -1.
        QCOMPARE(grid.view.FocusedIndex(), -1);
    }
};

} // namespace
} // namespace hm

// QTEST_MAIN creates the QApplication and runs each private slot; the moc include is needed
// because the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(hm::GridWidgetTest)
#include "grid_widget_test.moc"
