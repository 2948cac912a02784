// The completed, transfers, messages and disk tabs in the running program against the real BOINC
// client with the demo project: its transfer (and the commands on it from the transfers tab), its
// messages, its disk usage and the tasks it finished, as the window logged them.
#include "core/computers/computer_tracker.h"
#include "core/state/state_container.h"
#include "gui/commands/command_actions.h"
#include "gui/grid/grid_format.h"
#include "gui/views/completed_view.h"
#include "gui/views/disk_view.h"
#include "gui/views/hivemeter_pie.h"
#include "gui/views/messages_view.h"
#include "gui/views/transfers_view.h"
#include "main_window_harness.h"
#include "support/log_collector.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

namespace hm {
namespace {

class HistoryViewsRealClientTest : public QObject
{
    Q_OBJECT

    const TGridModel& Model(const char* caption) const { return m_harness->View(caption)->Grid()->Model(); }
    // Scans the rows of the view captioned `caption` for the first whose sort text in column `id`
    // equals `text`, and returns its row index, or -1 when no row matches; the tests poll it to
    // wait for a row to appear or to leave.
    int Find(const char* caption, TColumnID id, std::string_view text) const
    {
        const TGridModel& model = Model(caption);
        for (int i = 0; i < model.RowCount(); ++i) {
            if (model.FindSortText(id, i) == text) {
                return i;
            }
        }
        return -1;
    }
    // Answers Yes to the next question, triggers the command and hands back the question.
    QString Run(const char* item) const
    {
        // The command is looked up by its action name; a missing or disabled one gives back a text
        // naming it, so the caller's comparison with the expected question fails with a readable
        // message.
        QAction* action = m_harness->Window().CommandActions().Action(QString::fromLatin1(item));
        if (action == nullptr || !action->isEnabled()) {
            return QStringLiteral("no enabled item ") + QString::fromLatin1(item);
        }
        // The question count is taken before triggering so that only a question this command asked
        // is returned; when none is asked the empty string comes back and the caller's comparison
        // fails.
        const auto asked = m_harness->asker.questions.size();
        m_harness->asker.answers.push_back(QMessageBox::Yes);
        action->trigger();
        return m_harness->asker.questions.size() > asked ? m_harness->asker.questions.last() : QString();
    }

private slots:
    void initTestCase()
    {
        // Without an installed client binary every test here is skipped and m_harness stays empty,
        // which cleanupTestCase checks for.
        if (test::TBoincPeer::ClientPath().empty()) {
            QSKIP("the BOINC client is not installed (./test installs it)");
        }
        // The shared demo client must already be running; its log tail becomes the failure
        // message.
        QVERIFY2(test::DemoPeer().Running(), test::DemoPeer().LogTail().c_str());
        m_harness = std::make_unique<test::TMainWindowHarness>();
        // The computers file must exist before Start, which loads the settings from the folder;
        // WaitOnline then waits up to 30 s for the computer to be both online and authorized.
        m_harness->WriteDemoComputer();
        m_harness->Start();
        QVERIFY(m_harness->WaitOnline("Demo"));
    }
    void cleanupTestCase()
    {
        if (m_harness) {
            // Exit answers the exit question with Yes and waits up to 30 s for the window's
            // finished signal.
            QVERIFY(m_harness->Exit());
        }
        m_harness.reset();
    }

    void tabsStandInTheirOrder()
    {
        QStringList captions;
        TViewPages& pages = m_harness->Window().Pages();
        for (int i = 0; i < pages.count(); ++i) {
            captions << pages.tabText(i);
        }
        const QStringList expected{QStringLiteral("Tasks"), QStringLiteral("Completed"), QStringLiteral("Transfers"),
                                   QStringLiteral("Disk"), QStringLiteral("Messages")};
        // Only presence and the relative order of two pairs are checked, so other tabs may stand
        // between or around them.
        for (const QString& caption : expected) {
            QVERIFY2(captions.contains(caption), qPrintable(captions.join(',')));
        }
        QVERIFY(captions.indexOf(QStringLiteral("Completed")) < captions.indexOf(QStringLiteral("Transfers")));
        QVERIFY(captions.indexOf(QStringLiteral("Disk")) < captions.indexOf(QStringLiteral("Messages")));
    }

    void messagesFollowTheNewestAndCopy()
    {
        m_harness->ShowTab("Messages");
        // The demo client's messages arrive asynchronously, so more than three rows are awaited
        // for up to 30 s; this tab's summary text is "---".
        QTRY_VERIFY_WITH_TIMEOUT(m_harness->Rows("Messages") > 3, 30000);
        QCOMPARE(m_harness->Window().SummaryText(), QStringLiteral("---"));
        auto* view = dynamic_cast<TMessagesView*>(m_harness->View("Messages"));
        QVERIFY(view != nullptr);
        THivemeterVST* grid = view->Grid();
        const TGridModel& model = grid->Model();
        // Follow mode: the newest message has the focus (the first row: the grid sorts by falling ID).
        QTRY_COMPARE_WITH_TIMEOUT(grid->FocusedIndex(), 0, 5000);
        const TData& newest = *model.GetRowAt(0);
        // The newest row carries the computer it came from, which must be the demo computer, and a
        // non-empty host text.
        QCOMPARE(newest.Objects(mcComputer), m_harness->Computer("Demo")->ID());
        QVERIFY(!newest.Texts(mcHost).empty());

        // Select All and Copy: one line per row, the visible columns (Host, Project, Date, ID,
        // Message) between tabs.
        grid->setFocus();
        view->actEditSelectAll->trigger();
        QCOMPARE(grid->selectionModel()->selectedRows().size(), model.RowCount());
        view->actEditCopy->trigger();
        const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), model.RowCount());
        // Five visible columns give four tab characters per line; Message is the last column, so
        // each line ends with the body as DisplayText formats it.
        QCOMPARE(lines.first().count(QLatin1Char('\t')), 4);
        QVERIFY(lines.first().endsWith(DisplayText(newest, mcBody, model.NumberFormat())));

        // A message in the middle stays selected through rebuilds; the focus does not jump back.
        const std::string kept(model.GetRowAt(2)->Texts(mcBody));
        grid->selectionModel()->setCurrentIndex(model.index(2, mcBody),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The requested rebuild runs on the window's cycle; after the 1.5 s wait exactly one row
        // must still be selected and the focus must not have gone back to row 0, as follow mode
        // would do.
        m_harness->Window().Cycle().RebuildRequested = true;
        QTest::qWait(1500);
        const QModelIndexList selected = grid->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(model.GetRowAt(selected.first().row())->Texts(mcBody), std::string_view(kept));
        QVERIFY(grid->FocusedIndex() != 0);

        // Reload drops the messages and fetches them again.
        const int rows = model.RowCount();
        view->actMsgsReload->trigger();
        // After Reload the grid must fill again to at least the row count it had before, within 30
        // s.
        QTRY_VERIFY_WITH_TIMEOUT(model.RowCount() >= rows, 30000);
    }

    void transfersOfTheDemoAndTheirCommands()
    {
        m_harness->ShowTab("Transfers");
        QTRY_VERIFY_WITH_TIMEOUT(m_harness->Rows("Transfers") > 0, 30000);
        THivemeterVST* grid = m_harness->View("Transfers")->Grid();
        const TGridModel& model = grid->Model();
        const TData& row = *model.GetRowAt(0);
        QCOMPARE(row.Texts(xcProject), std::string_view("Demo project"));
        QCOMPARE(row.Objects(xcComputer), m_harness->Computer("Demo")->ID());
        // The file name is taken from the sort text; both confirmations quote it and Find later
        // looks for it.
        const std::string file(row.SortTexts(xcFile));
        QVERIFY(!file.empty());
        // The summary ends in the singular or the plural depending on how many transfers there
        // are.
        QVERIFY(m_harness->Window().SummaryText().endsWith(QStringLiteral("transfer")) ||
                m_harness->Window().SummaryText().endsWith(QStringLiteral("transfers")));

        // The commands of the transfers toolbar act on the focused row.
        grid->setCurrentIndex(grid->model()->index(0, xcFile));
        // The collector gathers the log lines written while the commands run; afterwards none may
        // contain the execution failure text.
        test::TLogCollector log;
        // Retry runs first, while the transfer still exists; abort then removes it, and its row
        // must leave the grid within 30 s.
        QCOMPARE(Run("actRpcTransfer6"),
                 QStringLiteral("Are you sure you want to retry transfer of %1?").arg(QString::fromStdString(file)));
        QCOMPARE(Run("actRpcTransfer7"),
                 QStringLiteral("Are you sure you want to abort %1?").arg(QString::fromStdString(file)));
        QTRY_VERIFY_WITH_TIMEOUT(Find("Transfers", colFile, file) < 0, 30000);
        for (const auto& line : log.Lines()) {
            QVERIFY2(line.text.find("Couldn't successfully execute") == std::string::npos, line.text.c_str());
        }
    }

    void diskUsageOfTheDemo()
    {
        m_harness->ShowTab("Disk");
        auto* view = dynamic_cast<TDiskView*>(m_harness->View("Disk"));
        QVERIFY(view != nullptr);
        // The tables fill after the disk usage reply arrives, hence the polls: six overall rows,
        // one project row named in column 1, a size in column 2 with a binary unit suffix and
        // three pie slices.
        QTRY_COMPARE_WITH_TIMEOUT(view->OverallTable()->topLevelItemCount(), 6, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(view->ProjectsTable()->topLevelItemCount() == 1, 10000);
        QCOMPARE(view->ProjectsTable()->topLevelItem(0)->text(1), QStringLiteral("Demo project"));
        QVERIFY(view->OverallTable()->topLevelItem(0)->text(2).endsWith(QStringLiteral("iB")));
        QCOMPARE(view->OverallPie()->Data().size(), std::size_t{3});
        QCOMPARE(m_harness->Window().SummaryText(), QStringLiteral("---"));
    }

    void completedTasksTheWindowLogged()
    {
        m_harness->ShowTab("Completed");
        // The finished demo tasks are logged by the window and then read back from the log folder.
        QTRY_VERIFY_WITH_TIMEOUT(Find("Completed", colResult, "demo_done_0") >= 0, 60000);
        const TGridModel& model = Model("Completed");
        // The row is looked up again after the poll, because its index may have changed since the
        // poll found it.
        const int done = Find("Completed", colResult, "demo_done_0");
        const TData& row = *model.GetRowAt(done);
        QCOMPARE(row.Texts(ccProject), std::string_view("Demo project"));
        QVERIFY(row.Floats(ccClient) >= 7);
        QVERIFY(m_harness->Window().SummaryText().contains(QStringLiteral("result")));

        // A condition from the context menu; the same value again removes it.
        auto* view = dynamic_cast<TCompletedView*>(m_harness->View("Completed"));
        QMenu menu;
        view->FillFilterMenu(menu);
        // The per-field submenu is found by its object name; the test raises aboutToShow by hand,
        // as opening the menu would, before reading its items.
        auto* results = menu.findChild<QMenu*>(QStringLiteral("pmenuproject_name"));
        QVERIFY(results != nullptr);
        emit results->aboutToShow();
        QVERIFY(!results->actions().isEmpty());
        QCOMPARE(results->actions().first()->text(), QStringLiteral("Demo project"));
        const int rows = model.RowCount();
        // ChooseFilter takes "field;value"; "Other" matches no demo task, so the grid empties, and
        // choosing the same value again turns the condition off and restores the row count taken
        // before.
        view->ChooseFilter(QStringLiteral("project_name;Other"));
        QVERIFY(view->FilterInUse());
        QTRY_COMPARE_WITH_TIMEOUT(model.RowCount(), 0, 5000);
        view->ChooseFilter(QStringLiteral("project_name;Other"));
        QVERIFY(!view->FilterInUse());
        QTRY_COMPARE_WITH_TIMEOUT(model.RowCount(), rows, 5000);
        // A condition on the host empties the grid too; the empty choice then clears every
        // condition. Row counts are polled because the grid follows the filter only after a
        // rebuild.
        view->ChooseFilter(QStringLiteral("domain_name;no such host"));
        QTRY_COMPARE_WITH_TIMEOUT(model.RowCount(), 0, 5000);
        view->ChooseFilter({});
        QVERIFY(!view->FilterInUse());
        QTRY_COMPARE_WITH_TIMEOUT(model.RowCount(), rows, 5000);
    }

private:
    // Made in initTestCase and shared by every test of the binary; released in cleanupTestCase.
    std::unique_ptr<test::TMainWindowHarness> m_harness;
};

} // namespace
} // namespace hm

QTEST_MAIN(hm::HistoryViewsRealClientTest)
#include "history_views_real_client_test.moc"
