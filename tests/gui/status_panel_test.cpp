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
