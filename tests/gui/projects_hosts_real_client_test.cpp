// The projects and hosts tabs in the running program against the real BOINC client with the demo
// project, watched as two computers: the rows, their designs, summarizing (kept across a restart)
// and a project command sent from a folded row.
#include "core/computers/computer_tracker.h"
#include "core/settings/preferences.h"
#include "core/state/state_container.h"
#include "gui/commands/command_actions.h"
#include "gui/grid/grid_format.h"
#include "gui/views/hosts_builder.h"
#include "gui/views/projects_builder.h"
#include "main_window_harness.h"

#include <QAction>
#include <QTest>

namespace hm {
namespace {

// Starts the main window through TMainWindowHarness with two computer entries, Demo and Demo2,
// watching the running demo client, then checks the Projects and Hosts grids the way the user sees
// them. The helpers read a tab's current grid by name, trigger menu actions found by object name,
// and answer confirmation questions through the harness's asker. The single slot runs in order:
// unfolded rows, folding by project name, suspending from the folded row, resuming from an
// unfolded row, the hosts tab, and a restart that must keep folding by host.
class ProjectsHostsRealClientTest : public QObject
{
    Q_OBJECT

    const TGridModel* Grid(const char* tab) const
    {
        TView* view = m_harness->View(QString::fromLatin1(tab));
        // Null when the tab or its grid is missing; Shown then gives an empty text.
        return view != nullptr && view->Grid() != nullptr ? &view->Grid()->Model() : nullptr;
    }
    QString Shown(const char* tab, int row, int column) const
    {
        const TGridModel* grid = Grid(tab);
        const TData* data = grid != nullptr ? grid->GetRowAt(row) : nullptr;
        return data != nullptr ? DisplayText(*data, column, grid->NumberFormat()) : QString();
    }
    const TProject* Project() const
    {
        // Demo's first project in its latest state, or null before a state with projects has
        // arrived.
        const TComputer* computer = m_harness->Computer("Demo");
        const TStateContainer* state = computer != nullptr ? computer->State() : nullptr;
        return state != nullptr && state->projects.Count() > 0 ? &state->projects[0] : nullptr;
    }
    void Summarize(int mode) const
    {
        // The item's object name ends in the mode's number, so folding by host is
        // actSummarizeProjects4.
        auto* item = m_harness->Window().findChild<QAction*>(QStringLiteral("actSummarizeProjects%1").arg(mode));
        QVERIFY(item != nullptr);
        item->trigger();
        QVERIFY(item->isChecked());
    }
    // Answers Yes to the next question, triggers the command and answers the question it asked.
    QString Run(const char* name) const
    {
        QAction* action = m_harness->Window().CommandActions().Action(QString::fromLatin1(name));
        if (action == nullptr) {
            return QStringLiteral("no item ") + QString::fromLatin1(name);
        }
        const auto asked = m_harness->asker.questions.size();
        // The answer is queued before the trigger, which is when the question gets asked.
        m_harness->asker.answers.push_back(QMessageBox::Yes);
        action->trigger();
        // An empty text when the command asked nothing; a missing action gives "no item ...", so
        // comparisons fail readably.
        return m_harness->asker.questions.size() > asked ? m_harness->asker.questions.last() : QString();
    }
    bool FocusFirstRow(const char* tab) const
    {
        THivemeterVST* grid = m_harness->View(QString::fromLatin1(tab))->Grid();
        // Focuses column 1 of row 0 and checks that the grid reports row 0 as focused.
        grid->setCurrentIndex(grid->model()->index(0, 1));
        return grid->FocusedIndex() == 0;
    }

private slots:
    void initTestCase()
    {
        // Skipped, not failed, where the client is not installed.
        if (test::TBoincPeer::ClientPath().empty()) {
            QSKIP("the BOINC client is not installed (./test installs it)");
        }
        // On failure the demo peer's log tail is printed.
        QVERIFY2(test::DemoPeer().Running(), test::DemoPeer().LogTail().c_str());
    }

    void projectsFoldAndCommandTheirComputers()
    {
        m_harness = std::make_unique<test::TMainWindowHarness>();
        m_harness->WriteComputers(
            {test::TMainWindowHarness::DemoComputer("Demo"), test::TMainWindowHarness::DemoComputer("Demo2")});
        THivemeter& window = m_harness->Start();
        m_harness->ShowTab("Projects");
        QVERIFY(m_harness->WaitOnline("Demo") && m_harness->WaitOnline("Demo2"));

        // One row per computer.
        QTRY_COMPARE_WITH_TIMEOUT(Grid("Projects")->RowCount(), 2, 30000);
        QCOMPARE(window.SummaryText(), QStringLiteral("2 of 2 projects"));
        // Row order is not fixed, so the computer names are sorted before comparing.
        QStringList computers{Shown("Projects", 0, pcComputer), Shown("Projects", 1, pcComputer)};
        computers.sort();
        QCOMPARE(computers, (QStringList{"Demo", "Demo2"}));
        QCOMPARE(Shown("Projects", 0, pcProject), QStringLiteral("Demo project"));
        QCOMPARE(Shown("Projects", 0, pcUser), QStringLiteral("Demo user"));
        QVERIFY(Shown("Projects", 0, pcStatus).startsWith(QStringLiteral("active")));

        // Folded by project name: one row that counts both computers.
        Summarize(psProjectName);
        QCOMPARE(Grid("Projects")->RowCount(), 1);
        QCOMPARE(Shown("Projects", 0, pcComputer), QStringLiteral("---"));
        QCOMPARE(Shown("Projects", 0, pcHost), QStringLiteral("2"));
        QCOMPARE(Grid("Projects")->Column(pcHost).alignment, Qt::AlignHCenter);
        QCOMPARE(window.SummaryText(), QStringLiteral("1 project"));

        // A command on the folded row reaches the project on every computer.
        QVERIFY(FocusFirstRow("Projects"));
        // The folded row covers both computers, so the question names all 2.
        QCOMPARE(Run("actRpcProject4"), QStringLiteral("Suspend project Demo project at all 2 computers?"));
        QTRY_VERIFY_WITH_TIMEOUT(Project() != nullptr && Project()->suspended_via_gui, 20000);

        // Unfolded again, each row is marked suspended.
        Summarize(psNone);
        // Design 19 marks a suspended project, as it does for the hand-made states.
        QTRY_VERIFY_WITH_TIMEOUT(Grid("Projects")->RowCount() == 2 && Grid("Projects")->GetRowAt(0)->Design == 19 &&
                                     Grid("Projects")->GetRowAt(1)->Design == 19,
                                 20000);
        QCOMPARE(Shown("Projects", 0, pcStatus), QStringLiteral("suspended"));
        QVERIFY(FocusFirstRow("Projects"));
        const QString computer = Shown("Projects", 0, pcComputer);
        // From an unfolded row the command reaches only that row's computer.
        QCOMPARE(Run("actRpcProject5"), QStringLiteral("Resume project Demo project at computer %1?").arg(computer));
        QTRY_VERIFY_WITH_TIMEOUT(!Project()->suspended_via_gui, 20000);

        // The hosts: one row per computer, the client's version, no old-client mark without a
        // reference version.
        m_harness->ShowTab("Hosts");
        QTRY_COMPARE_WITH_TIMEOUT(Grid("Hosts")->RowCount(), 2, 10000);
        QCOMPARE(window.SummaryText(), QStringLiteral("2 of 2 hosts"));
        const TData& host = *Grid("Hosts")->GetRowAt(0);
        QVERIFY(host.Ints(hcClient) >= 70000);
        QVERIFY(!Shown("Hosts", 0, hcHost).isEmpty());
        QVERIFY2(host.Design == 0 || host.Design == 20 || host.Design == 21, qPrintable(QString::number(host.Design)));
        QVERIFY((QStringList{"always on", "based on preferences"}.contains(Shown("Hosts", 0, hcRunMode))));

        // The choice is kept: folded by host after a restart.
        Summarize(psHost);
        // Exit and Start on the same harness, so the new window reads the kept preferences.
        QVERIFY(m_harness->Exit());
        THivemeter& again = m_harness->Start();
        m_harness->ShowTab("Projects");
        QCOMPARE(again.Preferences().SummarizeProjects, psHost);
        auto* item = again.findChild<QAction*>(QStringLiteral("actSummarizeProjects4"));
        QVERIFY(item != nullptr && item->isChecked());
        QVERIFY(m_harness->WaitOnline("Demo") && m_harness->WaitOnline("Demo2"));
        QTRY_COMPARE_WITH_TIMEOUT(Grid("Projects")->RowCount(), 1, 30000);
        // Both computers fold into one host row, whose project column counts 2.
        QCOMPARE(Shown("Projects", 0, pcProject), QStringLiteral("2"));
        QVERIFY(m_harness->Exit());
        m_harness.reset();
    }

private:
    // Created in the slot and reset at its end; the helpers expect it to be set.
    std::unique_ptr<test::TMainWindowHarness> m_harness;
};

} // namespace
} // namespace hm

QTEST_MAIN(hm::ProjectsHostsRealClientTest)
#include "projects_hosts_real_client_test.moc"
