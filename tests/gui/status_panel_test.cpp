// The program log at the bottom of the main window.
#include "gui/grid/hivemeter_vst.h"
#include "gui/mainwindow/status_panel.h"

#include <QTest>

namespace hm {
namespace {

std::vector<TLogNotice> Notices(int first, int count)
{
    std::vector<TLogNotice> notices;
    const auto start = std::chrono::system_clock::now();
    for (int i = first; i < first + count; ++i) {
        notices.push_back({start + std::chrono::seconds(i), {}, "notice " + std::to_string(i), llNormal});
    }
    return notices;
}

class StatusPanelTest : public QObject
{
    Q_OBJECT

private slots:
    // Each new notice goes where the sort order puts it, without moving the others; notices of
    // one moment keep the order they came in; errors show in the warning design.
    void insertsNewNoticesWhereTheySort()
    {
        TStatusPanel panel;
        THivemeterVST& grid = panel.Grid();
        grid.SetSortColumn(2); // Message
        grid.SetSortAscending(true);
        const auto at = std::chrono::system_clock::now();
        for (const char* text : {"m", "c", "x", "a"}) {
            panel.AddNotices({{at, {}, text, llNormal}});
        }
        panel.AddNotices({{at, "alpha", "d", llError}, {at, {}, "b", llNormal}});
        QStringList texts;
        for (int row = 0; row < grid.Model().RowCount(); ++row) {
            texts << grid.Model().CellText(row, 2);
        }
        QCOMPARE(texts, (QStringList{"a", "b", "c", "d", "m", "x"}));
        QCOMPARE(grid.Model().GetRowAt(3)->Design, 4);
        QCOMPARE(grid.Model().CellText(3, 3), QStringLiteral("alpha"));
        QCOMPARE(grid.Model().CellText(0, 3), QStringLiteral("---"));

        // By date: all six share one moment, so they stand in the order they came.
        grid.SetSortColumn(1);
        panel.AddNotices({{at, {}, "last", llNormal}});
        texts.clear();
        for (int row = 0; row < grid.Model().RowCount(); ++row) {
            texts << grid.Model().CellText(row, 2);
        }
        QCOMPARE(texts, (QStringList{"m", "c", "x", "a", "d", "b", "last"}));
    }

    // The log keeps the newest notices only: past the limit the oldest go.
    void keepsTheNewestNotices()
    {
        TStatusPanel panel;
        for (int first = 0; first < int(TStatusPanel::kMaxNotices); first += 5000) {
            panel.AddNotices(Notices(first, 5000));
        }
        QCOMPARE(panel.NoticeCount(), int(TStatusPanel::kMaxNotices));
        panel.AddNotices(Notices(int(TStatusPanel::kMaxNotices), 10));
        QVERIFY(panel.NoticeCount() <= int(TStatusPanel::kMaxNotices));
        QCOMPARE(panel.Grid().Model().RowCount(), panel.NoticeCount());
        const TGridModel& model = panel.Grid().Model();
        QStringList texts;
        for (int row = 0; row < model.RowCount(); ++row) {
            texts << model.CellText(row, 2);
        }
        QVERIFY(texts.contains(QStringLiteral("notice 50009")));
        QVERIFY(!texts.contains(QStringLiteral("notice 0")));
        QVERIFY(!texts.contains(QStringLiteral("notice 4999")));
    }

    // New notices carry the focus along while the last row has it; elsewhere it stays put.
    void followsNewNoticesFromTheLastRow()
    {
        TStatusPanel panel;
        panel.resize(600, 200);
        panel.show();
        THivemeterVST& grid = panel.Grid();
        panel.AddNotices(Notices(0, 50));
        QCOMPARE(grid.Model().RowCount(), 50);

        grid.setCurrentIndex(grid.Model().index(49, 1));
        panel.AddNotices(Notices(50, 5));
        QCOMPARE(grid.currentIndex().row(), 54);
        QVERIFY(grid.visualRect(grid.currentIndex()).intersects(grid.viewport()->rect()));

        grid.setCurrentIndex(grid.Model().index(10, 1));
        panel.AddNotices(Notices(55, 5));
        QCOMPARE(grid.currentIndex().row(), 10);
    }
};

} // namespace
} // namespace hm

QTEST_MAIN(hm::StatusPanelTest)
#include "status_panel_test.moc"
