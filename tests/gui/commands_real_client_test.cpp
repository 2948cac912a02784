// Commands from the running window to the real BOINC client with the demo project, each checked by
// what the client reports afterwards; a dead computer in the selection; the proxy settings sent to
// two real clients.
#include "core/computers/computer_tracker.h"
#include "core/model/client_info.h"
#include "core/state/state_container.h"
#include "gui/commands/command_actions.h"
#include "gui/dialogs/proxy_dialog.h"
#include "gui/views/tasks_builder.h"
#include "main_window_harness.h"
#include "peer/loopback.h"
#include "support/log_collector.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace hm {
namespace {

// Each command goes through its menu action and has its confirmation answered. The effect is then
// checked by polling the state the real client reports back.
class CommandsRealClientTest : public QObject
{
    Q_OBJECT

    const TResult* Task(const char* name) const
    {
        // Returns null while Demo has no state yet, or once the task is no longer listed, so
        // callers can poll for a task disappearing.
        const TStateContainer* state = m_harness->Computer("Demo")->State();
        return state != nullptr ? state->results.FindByName(name) : nullptr;
    }
    const TProject* Project() const
    {
        const TStateContainer* state = m_harness->Computer("Demo")->State();
        // Takes the first project, the one the demo setup attaches, and gives null until any
        // project is listed.
        return state != nullptr && state->projects.Count() > 0 ? &state->projects[0] : nullptr;
    }
    const TClientInfo* Client(const char* name) const
    {
        const TStateContainer* state = m_harness->Computer(name)->State();
        return state != nullptr ? state->client_info.get() : nullptr;
    }

    // Gives the focus to the task's row of the tasks grid.
    bool FocusTask(const char* name) const
    {
        // Rows are matched by the result column's sort text, then the current index is set on
        // column 1. Success requires the grid's focused row to follow, because the project
        // commands act on that row.
        THivemeterVST* grid = m_harness->View("Tasks")->Grid();
        const TGridModel& model = grid->Model();
        for (int i = 0; i < model.RowCount(); ++i) {
            if (model.GetRowAt(i)->SortTexts(tcResult) == name) {
                grid->setCurrentIndex(grid->model()->index(i, 1));
                return grid->FocusedIndex() == i;
            }
        }
        return false;
    }

    // Answers Yes to the next question, triggers the item and answers the question it asked.
    QString Run(const char* item) const
    {
        // Actions are looked up by object name. A missing action returns a message instead of a
        // question, so the caller's comparison fails with a readable value.
        TCommandActions& commands = m_harness->Window().CommandActions();
        QAction* action = commands.Action(QString::fromLatin1(item));
        if (action == nullptr) {
            return QStringLiteral("no item ") + QString::fromLatin1(item);
        }
        // Comparing the question count before and after the trigger shows whether this action
        // asked anything; an empty result means it did not. The Yes must be queued first, because
        // the question is asked while trigger runs.
        const auto asked = m_harness->asker.questions.size();
        m_harness->asker.answers.push_back(QMessageBox::Yes);
        action->trigger();
        return m_harness->asker.questions.size() > asked ? m_harness->asker.questions.last() : QString();
    }

    void SelectNodes(const QStringList& names) const
    {
        TComputersTree& tree = m_harness->Window().ComputersTree();
        // Clearing first makes the command target exactly the named computers.
        tree.clearSelection();
        for (const QString& name : names) {
            tree.NodeOf(m_harness->Computer(name.toStdString()))->setSelected(true);
        }
    }

private slots:
    void initTestCase()
    {
        // Skips every test when no client binary is installed. It stops with the shared demo
        // client's log tail if that client is not running.
        if (test::TBoincPeer::ClientPath().empty()) {
            QSKIP("the BOINC client is not installed (./test installs it)");
        }
        QVERIFY2(test::DemoPeer().Running(), test::DemoPeer().LogTail().c_str());
    }

    void init() { m_harness = std::make_unique<test::TMainWindowHarness>(); }
    // Each test gets a fresh harness, and Exit must succeed before the harness is dropped.
    void cleanup()
    {
        if (m_harness) {
            QVERIFY(m_harness->Exit());
        }
        m_harness.reset();
    }

    void tasksAndTheProjectFollowTheirCommands()
    {
        m_harness->WriteDemoComputer();
        m_harness->Start();
        m_harness->ShowTab("Tasks");
        QVERIFY(m_harness->WaitOnline("Demo"));
        // Eight tasks plus a listed project mean the state the checks below rely on has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(m_harness->Rows("Tasks") == 8 && Project() != nullptr, 30000);

        // On the tasks tab the transfer items are off; the project's follow the focused row.
        QVERIFY(FocusTask("demo_long_0"));
        TCommandActions& commands = m_harness->Window().CommandActions();
        QVERIFY(!commands.Action(QStringLiteral("actRpcTransfer6"))->isEnabled());
        QVERIFY(commands.Action(QStringLiteral("actRpcProject1"))->isEnabled());
        QVERIFY(commands.menuVisitProject->isEnabled());
        QCOMPARE(commands.menuVisitProject->menuAction()->data().toString(),
                 QString::fromStdString(Project()->master_url));
        // Each command is checked twice: first by its confirmation text, then by polling until the
        // client reports the change.
        QCOMPARE(Run("actRpcResult4"), QStringLiteral("Are you sure you want to suspend demo_long_0?"));
        QTRY_VERIFY_WITH_TIMEOUT(Task("demo_long_0")->suspended_via_gui, 20000);
        QVERIFY(FocusTask("demo_long_0"));
        QCOMPARE(Run("actRpcResult5"), QStringLiteral("Are you sure you want to resume demo_long_0?"));
        QTRY_VERIFY_WITH_TIMEOUT(!Task("demo_long_0")->suspended_via_gui, 20000);

        QVERIFY(FocusTask("demo_queued_0"));
        QCOMPARE(Run("actRpcResult7"), QStringLiteral("Are you sure you want to abort demo_queued_0?"));
        // An aborted task may already be gone from the list, so either outcome passes.
        QTRY_VERIFY_WITH_TIMEOUT(Task("demo_queued_0") == nullptr || Task("demo_queued_0")->state == brsAborted, 20000);

        // The project, from a task's row.
        QVERIFY(FocusTask("demo_long_0"));
        QCOMPARE(Run("actRpcProject4"), QStringLiteral("Suspend project Demo project at computer Demo?"));
        QTRY_VERIFY_WITH_TIMEOUT(Project()->suspended_via_gui, 20000);
        QVERIFY(FocusTask("demo_long_0"));
        QCOMPARE(Run("actRpcProject5"), QStringLiteral("Resume project Demo project at computer Demo?"));
        QTRY_VERIFY_WITH_TIMEOUT(!Project()->suspended_via_gui, 20000);
        QVERIFY(FocusTask("demo_long_0"));
        QCOMPARE(Run("actRpcProject13"),
                 QStringLiteral("Don't request more work for project Demo project at computer Demo?"));
        QTRY_VERIFY_WITH_TIMEOUT(Project()->dont_request_more_work, 20000);
        QVERIFY(FocusTask("demo_long_0"));
        QCOMPARE(Run("actRpcProject12"),
                 QStringLiteral("Allow to request more work for project Demo project at computer Demo?"));
        QTRY_VERIFY_WITH_TIMEOUT(!Project()->dont_request_more_work, 20000);

        // A snooze: suspended for an hour, then back for good.
        QVERIFY(FocusTask("demo_long_0"));
        QCOMPARE(Run("actRpcSetRunModeHour"), QStringLiteral("Set run mode at computer Demo to suspended for 1 hour?"));
        // The hour-long suspension shows as current mode mkNever together with a positive delay.
        QTRY_VERIFY_WITH_TIMEOUT(Client("Demo")->run_mode.current() == mkNever && Client("Demo")->run_mode.delay > 0,
                                 20000);
        QVERIFY(FocusTask("demo_long_0"));
        QCOMPARE(Run("actRpcSetRunMode1"), QStringLiteral("Set run mode at computer Demo to always on?"));
        QTRY_VERIFY_WITH_TIMEOUT(Client("Demo")->run_mode.current() == mkAlways, 20000);
        // None of the commands above raised an error message box.
        QVERIFY(!m_harness->asker.messages.size());

        // A Linux client shows no graphics: the request fails, and says so.
        test::TLogCollector log;
        QVERIFY(FocusTask("demo_long_0"));
        // Waits until the task is scheduled, so the graphics request targets a running task.
        QTRY_VERIFY_WITH_TIMEOUT(Task("demo_long_0")->active_task &&
                                     Task("demo_long_0")->active_task->scheduler_state == ssScheduled,
                                 20000);
        m_harness->asker.answers.push_back(QMessageBox::Yes);
        // Trigger is called directly with kind 0 instead of through a menu action. The queued Yes
        // answers its confirmation.
        commands.Trigger(TCommandAction::ShowGraphics, TCommandKind{0});
        QCOMPARE(m_harness->asker.questions.last(), QStringLiteral("Do you want to open the application graphics?"));
        // The failure is reported only in the log, so the collector created above is polled for
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(log.Contains("Couldn't successfully execute command 'show graphics' on computer Demo"),
                                 20000);

        // A reset is answered only once the running tasks have quit: it still succeeds.
        QVERIFY(FocusTask("demo_long_0"));
        QCOMPARE(Run("actRpcProject3"), QStringLiteral("Reset project Demo project at computer Demo?"));
        // A reset removes the task; the longer timeout covers the wait for running tasks to quit.
        QTRY_VERIFY_WITH_TIMEOUT(Task("demo_long_0") == nullptr, 60000);
        QVERIFY(!log.Contains("Couldn't successfully execute command 'reset'"));
    }

    void aDeadComputerInTheSelectionKeepsNobodyWaiting()
    {
        // A computer that accepts the connection (the kernel does, from the backlog) and never
        // answers.
        test::TLoopbackListener silent("a silent client");
        TClientInit settings;
        settings.Name = "Silent";
        settings.Host = "127.0.0.1";
        // Taking the listener's port makes the computer connect without ever getting a reply.
        settings.Port = silent.Port();
        m_harness->WriteComputers({test::TMainWindowHarness::DemoComputer(), settings});
        test::TLogCollector log;
        m_harness->Start();
        m_harness->ShowTab("Tasks");
        QVERIFY(m_harness->WaitOnline("Demo"));
        // Waits for a reported network mode, so the switch to mkNever below shows up as a real
        // change.
        QTRY_VERIFY_WITH_TIMEOUT(Client("Demo") != nullptr && Client("Demo")->network_mode.current() > 0, 30000);

        SelectNodes({QStringLiteral("Demo"), QStringLiteral("Silent")});
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(Run("actRpcSetNetMode3"), QStringLiteral("Set network mode at the selected computers to disabled?"));
        // The command must not block on the silent computer; it has to return within a second.
        QVERIFY2(clock.elapsed() < 1000, "the command returned at once");
        // The live one is served while the other still waits.
        QTRY_VERIFY_WITH_TIMEOUT(Client("Demo")->network_mode.current() == mkNever, 20000);
        // And the window answers meanwhile: its timer ticks.
        const auto ticks = m_harness->Window().Cycle().TickCount();
        // More than five further ticks within five seconds show the event loop is not held up
        // while Silent hangs.
        QTRY_VERIFY_WITH_TIMEOUT(m_harness->Window().Cycle().TickCount() > ticks + 5, 5000);
        // Silent eventually fails with its own error, and no log line may name Demo.
        QTRY_VERIFY_WITH_TIMEOUT(
            log.Contains("Couldn't successfully execute command 'set network mode' on computer Silent"), 60000);
        for (const auto& line : log.Lines()) {
            QVERIFY2(line.text.find("on computer Demo") == std::string::npos, line.text.c_str());
        }

        SelectNodes({QStringLiteral("Demo")});
        QCOMPARE(Run("actRpcSetNetMode1"), QStringLiteral("Set network mode at computer Demo to enabled?"));
        QTRY_VERIFY_WITH_TIMEOUT(Client("Demo")->network_mode.current() == mkAlways, 20000);
    }

    void proxySettingsGoToTwoClients()
    {
        // A second client started only for this test; its port and password go into that
        // computer's settings.
        test::TBoincPeer second;
        std::string error;
        QVERIFY2(second.Start(error), error.c_str());
        TClientInit settings;
        settings.Name = "Second";
        settings.Host = "127.0.0.1";
        settings.Port = second.Port();
        settings.Password = second.Password();
        m_harness->WriteComputers({test::TMainWindowHarness::DemoComputer(), settings});
        m_harness->Start();
        QVERIFY(m_harness->WaitOnline("Demo"));
        QVERIFY(m_harness->WaitOnline("Second"));
        SelectNodes({QStringLiteral("Demo"), QStringLiteral("Second")});

        // Cancel sends nothing.
        QString caption;
        // Schedules a one-off handler for 200 ms later, which fires while Run is blocked in the
        // modal proxy dialog. It records the caption, then either fills in an HTTP proxy and
        // accepts, or rejects. If no proxy dialog is up, it does nothing.
        const auto answer = [&caption](bool ok) {
            QTimer::singleShot(200, [&caption, ok] {
                auto* dialog = qobject_cast<TProxyDialog*>(QApplication::activeModalWidget());
                if (dialog == nullptr) {
                    return;
                }
                caption = dialog->windowTitle();
                if (ok) {
                    dialog->findChild<QCheckBox*>(QStringLiteral("checkUseHTTP"))->click();
                    QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("editHostHTTP")), "proxy.example");
                    auto* port = dialog->findChild<QLineEdit*>(QStringLiteral("editPortHTTP"));
                    port->clear();
                    // The x typed into the port is expected to be dropped by the field, leaving
                    // 3128 for the check below.
                    QTest::keyClicks(port, "31x28");
                    dialog->accept();
                } else {
                    dialog->reject();
                }
            });
        };
        answer(false);
        QCOMPARE(Run("actRpcSetProxy"), QStringLiteral("Set proxy server at the selected computers?"));
        QCOMPARE(caption, QStringLiteral("Proxy settings"));

        answer(true);
        QCOMPARE(Run("actRpcSetProxy"), QStringLiteral("Set proxy server at the selected computers?"));
        // Both selected clients receive the same settings; each is polled until its proxy host
        // appears.
        for (const char* name : {"Demo", "Second"}) {
            QTRY_VERIFY_WITH_TIMEOUT(m_harness->Computer(name)->State()->proxy_info &&
                                         m_harness->Computer(name)->State()->proxy_info->http_server_name ==
                                             "proxy.example",
                                     20000);
            const TProxyInfo& proxy = *m_harness->Computer(name)->State()->proxy_info;
            QVERIFY(proxy.use_http_proxy());
            QCOMPARE(proxy.http_server_port, 3128);
        }

        // One computer: its own settings in the dialog, named in the caption; put back as they were.
        SelectNodes({QStringLiteral("Demo")});
        // The host field is read before the empty TProxyInfo is assigned, so the caption captures
        // what the dialog was pre-filled with.
        QTimer::singleShot(200, [&caption] {
            if (auto* dialog = qobject_cast<TProxyDialog*>(QApplication::activeModalWidget())) {
                caption =
                    dialog->windowTitle() + " " + dialog->findChild<QLineEdit*>(QStringLiteral("editHostHTTP"))->text();
                dialog->Assign(TProxyInfo());
                dialog->accept();
            }
        });
        QCOMPARE(Run("actRpcSetProxy"), QStringLiteral("Set proxy server at computer Demo?"));
        QCOMPARE(caption, QStringLiteral("Proxy settings for Demo proxy.example"));
        // Accepting a default TProxyInfo turns the client's HTTP proxy off.
        QTRY_VERIFY_WITH_TIMEOUT(!m_harness->Computer("Demo")->State()->proxy_info->use_http_proxy(), 20000);
    }

private:
    // Created in init and released in cleanup, so each test runs its own window.
    std::unique_ptr<test::TMainWindowHarness> m_harness;
};

} // namespace
} // namespace hm

QTEST_MAIN(hm::CommandsRealClientTest)
#include "commands_real_client_test.moc"
