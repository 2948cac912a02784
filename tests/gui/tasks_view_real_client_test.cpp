// The tasks view in the running program against the real BOINC client with the demo project: the
// demo tasks with their states, progress and designs, and what the tasks filter hides.
#include "core/filters/view_filters.h"
#include "gui/grid/grid_format.h"
#include "gui/views/tasks_builder.h"
#include "gui/views/tasks_view.h"
#include "main_window_harness.h"

#include <QTest>

namespace hm {
namespace {

class TasksViewRealClientTest : public QObject
{
    Q_OBJECT

public:
    // Rows gives -1 while no grid is bound, so no wait for a count of 0 or 8 can pass before the
    // model is set or after it is cleared.
    int Rows() const { return m_grid != nullptr ? m_grid->RowCount() : -1; }
    // Finds a task by matching the sort text of the result column against its name, one row at a
    // time; nullptr for a missing task is what the filter checks use to prove a task is hidden.
    const TData* Row(std::string_view result) const
    {
        for (int i = 0; i < Rows(); ++i) {
            if (m_grid->GetRowAt(i)->SortTexts(tcResult) == result) {
                return m_grid->GetRowAt(i);
            }
        }
        return nullptr;
    }
    // Formats the cell with the grid's own number format, so the checks compare the text a user
    // sees; an empty string stands for a missing row.
    QString Shown(std::string_view result, int column) const
    {
        const TData* row = Row(result);
        return row != nullptr ? DisplayText(*row, column, m_grid->NumberFormat()) : QString();
    }
    // Gives -2 for a missing row, so the wait on progress above zero fails until the row exists
    // and has moved.
    double Done(std::string_view result) const
    {
        const TData* row = Row(result);
        return row != nullptr ? row->Floats(tcCpuDone) : -2;
    }
    // Gives -1 for a missing row, which matches no design in the cases below.
    int Design(std::string_view result) const
    {
        const TData* row = Row(result);
        return row != nullptr ? row->Design : -1;
    }

private slots:
    void initTestCase()
    {
        // The whole test is skipped, not failed, when no client is installed; a client that is
        // installed but not running fails with the tail of its log.
        if (test::TBoincPeer::ClientPath().empty()) {
            QSKIP("the BOINC client is not installed (./test installs it)");
        }
        QVERIFY2(test::DemoPeer().Running(), test::DemoPeer().LogTail().c_str());
    }

    void showsTheDemoTasksAndHidesWhatTheFilterSays()
    {
        test::TMainWindowHarness harness;
        harness.WriteDemoComputer();
        THivemeter& window = harness.Start();
        harness.ShowTab("Tasks");
        QVERIFY(harness.WaitOnline("Demo"));
        auto* view = dynamic_cast<TTasksView*>(harness.View("Tasks"));
        QVERIFY(view != nullptr && view->Grid() != nullptr);
        // The model belongs to the view inside the harness window, so this pointer is cleared
        // before the harness exits and the helpers never read a destroyed model.
        m_grid = &view->Grid()->Model();

        // Every demo task, the running ones with progress.
        QTRY_VERIFY_WITH_TIMEOUT(Rows() == 8 && Done("demo_medium_0") > 0, 30000);
        // A running task shows "in progress" (8), or "running slowly" (21) when a loaded machine
        // makes the demo application fall behind its wall time; both are right.
        struct TCase
        {
            const char* result;
            const char* status;
            int design;
            int busyDesign;
        };
        // Each case gives the status text and two accepted designs; where they differ, the second
        // is the slow-running one.
        const TCase cases[] = {
            {"demo_medium_0", "Running", 8, 21},
            {"demo_long_0", "Running", 8, 21},
            {"demo_paused_0", "Task suspended by user", 18, 18},
            {"demo_download_0", "Downloading", 16, 16},
            {"demo_done_0", "Ready to report", 0, 0},
        };
        for (const TCase& c : cases) {
            QCOMPARE(Shown(c.result, tcStatus), QString::fromUtf8(c.status));
            // Either design passes, and a failure names the task and the design it actually had.
            QVERIFY2(Design(c.result) == c.design || Design(c.result) == c.busyDesign,
                     qPrintable(QStringLiteral("%1: design %2").arg(c.result).arg(Design(c.result))));
        }
        // Strictly between 0 and 100: the task is still running, neither unstarted nor finished.
        QVERIFY(Done("demo_medium_0") > 0 && Done("demo_medium_0") < 100);
        QCOMPARE(Shown("demo_done_0", tcCpuDone), QStringLiteral("100.000"));
        QCOMPARE(Shown("demo_paused_0", tcCpuDone), QStringLiteral("0.000"));
        QCOMPARE(Shown("demo_done_0", tcProject), QStringLiteral("Demo project"));
        QCOMPARE(Shown("demo_done_0", tcComputer), QStringLiteral("Demo"));
        // The summary reads shown over total, both 8 while nothing is filtered.
        QCOMPARE(window.SummaryText(), QStringLiteral("8 of 8 tasks"));
        QVERIFY(!m_grid->FooterText(tcCpuTime).isEmpty());

        // The tasks filter hides tasks by state, then by project.
        TViewFilters& filters = window.Filters();
        // The state checks below change nothing until the tasks filter is switched on here.
        filters.SetUseFilter(fvTasks, true);
        filters.ResultStatus().SetChecked(rsSuspendedUser, false);
        filters.ResultStatus().SetChecked(rsDownloading, false);
        // Filter changes only reach the grid at the next rebuild, so each change requests one and
        // then waits for it.
        window.Cycle().RebuildRequested = true;
        // 8 tasks less the suspended and the downloading one leave 6.
        QTRY_VERIFY_WITH_TIMEOUT(Rows() == 6, 5000);
        QVERIFY(Row("demo_paused_0") == nullptr && Row("demo_download_0") == nullptr);
        // The total stays 8: filtered tasks still count toward it.
        QCOMPARE(window.SummaryText(), QStringLiteral("6 of 8 tasks"));

        // Every demo task belongs to this project, so adding it to the filter's project list
        // leaves no row.
        filters.Projects().Add("Demo project", false);
        window.Cycle().RebuildRequested = true;
        QTRY_COMPARE_WITH_TIMEOUT(Rows(), 0, 5000);

        // Switching the filter off brings back all 8, though the state and project settings are
        // still in it.
        filters.SetUseFilter(fvTasks, false);
        window.Cycle().RebuildRequested = true;
        QTRY_COMPARE_WITH_TIMEOUT(Rows(), 8, 5000);
        m_grid = nullptr;
        QVERIFY(harness.Exit());
    }

private:
    // Borrowed, not owned; null outside the one test that binds it.
    const TGridModel* m_grid = nullptr;
};

} // namespace
} // namespace hm

QTEST_MAIN(hm::TasksViewRealClientTest)
#include "tasks_view_real_client_test.moc"
