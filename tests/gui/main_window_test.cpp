// The program against a real BOINC client with the demo project, under the offscreen platform:
// the start on an empty settings folder, the computers panel, closing and starting again, and a
// second start handing over to the first.
#include "core/foundation/version.h"
#include "core/settings/preferences.h"
#include "gui/commands/command_actions.h"
#include "gui/computers/computer_image.h"
#include "gui/computers/computers_actions.h"
#include "gui/dialogs/about_dialog.h"
#include "gui/mainwindow/main_actions.h"
#include "gui/mainwindow/single_instance.h"
#include "gui/mainwindow/status_panel.h"
#include "gui/tray/tray_icon.h"
#include "gui/views/tasks_view.h"
#include "main_window_harness.h"

#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTabBar>
#include <QTemporaryDir>

namespace hm {
namespace {

// Gives the image that ComputerImage computes from the named computer's state, not what the item
// draws, or -2 while the tree has no node for that computer, so a polling comparison keeps waiting
// until the node exists.
int ImageOf(const test::TMainWindowHarness& harness, const std::string& name)
{
    TComputersTree& tree = harness.Window().ComputersTree();
    const QTreeWidgetItem* node = tree.NodeOf(harness.Computer(name));
    return node != nullptr ? ComputerImage(NodeStateOf(harness.Computer(name))) : -2;
}

// Scrolls first so that visualItemRect gives a point inside the viewport; the click then goes
// through the tree's own mouse handling, so selection changes as a user's click would, and Control
// in the modifiers extends the selection.
void ClickNode(TComputersTree& tree, QTreeWidgetItem* node, Qt::KeyboardModifiers modifiers = {})
{
    tree.scrollToItem(node);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, modifiers, tree.visualItemRect(node).center());
}

// Each slot builds its own TMainWindowHarness with its own settings folder, so no settings or
// computers carry over between slots; only the demo client from DemoPeer is shared, and each slot
// ends by checking that harness.Exit() succeeds.
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Without the client binary every slot is skipped; with it, the shared demo peer must be
        // running, and its log tail becomes the failure text so a failed start shows why.
        if (test::TBoincPeer::ClientPath().empty()) {
            QSKIP("the BOINC client is not installed (./test installs it)");
        }
        QVERIFY2(test::DemoPeer().Running(), test::DemoPeer().LogTail().c_str());
    }

    void startsEmptyAndShowsTheDemoClient()
    {
        test::TMainWindowHarness harness;
        THivemeter& window = harness.Start();
        // An empty folder means a first start with the default 800 by 500 size, the same defaults
        // the rules test reads from a missing settings file.
        QVERIFY(window.Startup().FirstStart);
        QCOMPARE(window.geometry().size(), QSize(800, 500));
        QTRY_COMPARE_WITH_TIMEOUT(window.ComputersTree().AllComputersNode()->childCount(), 1, 5000);
        const TComputer* local = window.Computers().First();
        QCOMPARE(local->host(), std::string("localhost"));
        QCOMPARE(local->port(), 31416);
        QVERIFY(harness.asker.messages.isEmpty()); // no version message on a first start
        harness.ShowTab("Tasks");

        TClientInit demo;
        demo.Name = "Demo";
        demo.Host = "127.0.0.1";
        demo.Port = test::DemoPeer().Port();
        demo.Password = test::DemoPeer().Password();
        // The answer is queued before the action fires because actAddComputer asks the computers
        // dialog for its settings while it runs; the count is already 2 when trigger returns.
        harness.AnswerComputersDialog(demo);
        window.ComputersActions().actAddComputer->trigger();
        QCOMPARE(window.ComputersTree().AllComputersNode()->childCount(), 2);
        QVERIFY(harness.WaitOnline("Demo"));
        // 127.0.0.1 is this machine.
        QTRY_COMPARE_WITH_TIMEOUT(ImageOf(harness, "Demo"), int(ciLocal), 5000);
        // The demo project gives at least eight tasks, and they appear only after the client has
        // been read, hence the longer wait.
        QTRY_VERIFY_WITH_TIMEOUT(harness.Rows("Tasks") >= 8, 15000);
        QVERIFY(!window.SummaryText().isEmpty());

        // Removing: one node at a time, after the question.
        TComputersTree& tree = window.ComputersTree();
        // With both computer nodes selected, removal is refused with a message and the count stays
        // at 2.
        tree.selectAll();
        window.ComputersActions().actDelComputer->trigger();
        QCOMPARE(harness.asker.messages.last(), QStringLiteral("You can only remove one computer at once."));
        QCOMPARE(window.Computers().Count(), std::size_t(2));
        tree.clearSelection();
        tree.setCurrentItem(tree.NodeOf(window.Computers().First()));
        // One Yes is queued, and a single question afterwards shows the removal of one current
        // node asks exactly once.
        harness.asker.answers.push_back(QMessageBox::Yes);
        window.ComputersActions().actDelComputer->trigger();
        QCOMPARE(harness.asker.questions.size(), 1);
        QVERIFY(harness.asker.questions.last().startsWith(QStringLiteral("Are you sure you want remove")));
        QCOMPARE(window.Computers().Count(), std::size_t(1));
        QCOMPARE(tree.AllComputersNode()->childCount(), 1);
        // The removal is saved at once, and the remaining computer, added second, is now section
        // path0 with no path1 left, so the saved sections are numbered again from zero.
        TIniFile saved(harness.Folder() + "/computers.ini");
        QVERIFY(saved.Load());
        QCOMPARE(saved.ReadString("path0", "name", ""), std::string("Demo"));
        QVERIFY(!saved.SectionExists("path1"));

        // Not monitored: image 4 whatever it showed before.
        ClickNode(window.ComputersTree(), window.ComputersTree().NodeOf(harness.Computer("Demo")));
        // Pausing stops the monitoring of Demo, and the image turns to ciNotMonitored whatever
        // state it showed before.
        window.ComputersActions().actPauseComputer->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(ImageOf(harness, "Demo"), int(ciNotMonitored), 3000);
        QVERIFY(harness.Exit());
    }

    void selectionDecidesWhatTheViewShows()
    {
        test::TMainWindowHarness harness;
        harness.WriteDemoComputer("Demo");
        THivemeter& window = harness.Start();
        harness.ShowTab("Tasks");
        // The twin copies the first computer's settings, so both read the same demo client and
        // give the same tasks; that is why one of them alone shows all / 2 rows.
        TClientInit second = window.Computers().First()->Settings();
        second.Name = "Demo twin";
        harness.AnswerComputersDialog(second);
        window.ComputersActions().actAddComputer->trigger();
        QVERIFY(harness.WaitOnline("Demo"));
        QVERIFY(harness.WaitOnline("Demo twin"));
        // At least sixteen rows means at least eight tasks from each of the two computers.
        QTRY_VERIFY_WITH_TIMEOUT(harness.Rows("Tasks") >= 16, 15000); // nothing selected: all computers
        const int all = harness.Rows("Tasks");

        TComputersTree& tree = window.ComputersTree();
        ClickNode(tree, tree.NodeOf(harness.Computer("Demo twin")));
        // No wait is needed here because the selection change rebuilds the view before the click
        // returns.
        QCOMPARE(harness.Rows("Tasks"), all / 2); // the click rebuilt the view at once
        // Control-click adds the root to the selection; with the root selected the view shows
        // every computer again, even though a single computer is also selected.
        ClickNode(tree, tree.AllComputersNode(), Qt::ControlModifier);
        QCOMPARE(tree.selectedItems().size(), 2);
        QCOMPARE(harness.Rows("Tasks"), all); // "all computers" with one computer means all
        QTest::keyClick(&tree, Qt::Key_Escape);
        QVERIFY(tree.selectedItems().isEmpty());
        // After Escape clears the selection the rows are polled, since an empty selection also
        // means all computers but the view may be rebuilt only later.
        QTRY_COMPARE_WITH_TIMEOUT(harness.Rows("Tasks"), all, 3000);

        // Stop monitoring one: it goes offline and leaves the view.
        ClickNode(tree, tree.NodeOf(harness.Computer("Demo twin")));
        // The twin is paused and then the root is selected, so the twin's tasks leave the view
        // within a few cycles, halving the rows.
        window.ComputersActions().actPauseComputer->trigger();
        ClickNode(tree, tree.AllComputersNode());
        QTRY_COMPARE_WITH_TIMEOUT(harness.Rows("Tasks"), all / 2, 5000);
        QVERIFY(harness.Exit());
    }

    void treeSortsAsThePreferenceSays()
    {
        test::TMainWindowHarness harness;
        {
            // Three computers are written in the order beta, Alpha, Gamma, all pointing at the
            // demo client, and the file is created with mode 0600.
            TIniFile computers(harness.Folder() + "/computers.ini", 0600);
            int number = 0;
            for (const char* name : {"beta", "Alpha", "Gamma"}) {
                TClientInit settings;
                settings.Name = name;
                settings.Host = "127.0.0.1";
                settings.Port = test::DemoPeer().Port();
                settings.Write(computers, "path" + std::to_string(number++));
            }
            QVERIFY(computers.UpdateFile());
            TIniFile program(harness.Folder() + "/hivemeter.ini");
            // Storing the current version keeps the start free of a version message; SortLocations
            // 2 is the preference under test.
            program.WriteString("Program", "Version", ProgramVersion());
            program.WriteInteger("Program", "SortLocations", 2);
            QVERIFY(program.UpdateFile());
        }
        THivemeter& window = harness.Start();
        const QTreeWidgetItem* root = window.ComputersTree().AllComputersNode();
        QTRY_COMPARE(root->childCount(), 3);
        // The expected Gamma, beta, Alpha is descending by name without regard to case: byte order
        // would put beta (b = 98) before Gamma (G = 71).
        QCOMPARE(root->child(0)->text(0), QStringLiteral("Gamma"));
        QCOMPARE(root->child(1)->text(0), QStringLiteral("beta"));
        QCOMPARE(root->child(2)->text(0), QStringLiteral("Alpha"));
        QVERIFY(harness.Exit());
    }

    void renameToANameInUseIsRefused()
    {
        test::TMainWindowHarness harness;
        harness.WriteDemoComputer("Demo");
        THivemeter& window = harness.Start();
        harness.ShowTab("Tasks");
        TClientInit second = window.Computers().First()->Settings();
        second.Name = "Other";
        harness.AnswerComputersDialog(second);
        window.ComputersActions().actAddComputer->trigger();
        TComputersTree& tree = window.ComputersTree();
        // The pointer stays valid across the renames below, which change only the computer's name
        // and its node's text.
        TComputer* other = harness.Computer("Other");

        // The rename action opens a QLineEdit editor inside the tree; Return commits the text, and
        // the QPointer lets the wait see the editor being deleted.
        const auto rename = [&](const QString& text) {
            tree.setCurrentItem(tree.NodeOf(other));
            window.ComputersActions().actRenameComputer->trigger();
            QPointer<QLineEdit> editor = tree.findChild<QLineEdit*>();
            QVERIFY(editor != nullptr);
            editor->setText(text);
            QTest::keyClick(editor, Qt::Key_Return);
            QTRY_VERIFY(editor.isNull()); // the edit ends on the next turn of the event loop
        };
        // A name that another computer already uses is refused with one message, and both the name
        // and the node keep Other.
        rename(QStringLiteral("Demo"));
        QCOMPARE(harness.asker.messages.size(), 1);
        QCOMPARE(other->Name(), std::string("Other"));
        QCOMPARE(tree.NodeOf(other)->text(0), QStringLiteral("Other"));
        rename(QString());
        QCOMPARE(other->Name(), std::string("Other")); // an empty name is not taken
        rename(QStringLiteral("Renamed"));
        QCOMPARE(other->Name(), std::string("Renamed"));
        QCOMPARE(tree.NodeOf(other)->text(0), QStringLiteral("Renamed"));
        QCOMPARE(harness.asker.messages.size(), 1);
        // Saved at once.
        TIniFile saved(harness.Folder() + "/computers.ini");
        QVERIFY(saved.Load());
        // The second computer is section path1, and the rename reached the file without any exit.
        QCOMPARE(saved.ReadString("path1", "name", ""), std::string("Renamed"));

        // The root cannot be renamed.
        QVERIFY(!(tree.AllComputersNode()->flags() & Qt::ItemIsEditable));

        // F2 renames in the tree; elsewhere it opens the about window.
        window.activateWindow();
        // The window is made active first, so the focus set on the tree below takes effect before
        // F2 is sent.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        tree.setCurrentItem(tree.NodeOf(other));
        tree.setFocus();
        QTest::keyClick(&tree, Qt::Key_F2);
        QPointer<QLineEdit> editor = tree.findChild<QLineEdit*>();
        QVERIFY(editor != nullptr);
        // In the tree F2 opened the editor and no about dialog was created; Escape then leaves the
        // name unchanged.
        QVERIFY(window.findChild<TAboutDialog*>() == nullptr);
        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_VERIFY(editor.isNull());
        THivemeterVST& log = window.StatusPanel().Grid();
        log.setFocus();
        // With the status panel's grid focused, the same key opens the about dialog, which is
        // rejected so that Exit is not held up.
        QTest::keyClick(&log, Qt::Key_F2);
        QTRY_VERIFY(window.findChild<TAboutDialog*>() != nullptr);
        window.findChild<TAboutDialog*>()->reject();
        QVERIFY(harness.Exit());
    }

    void closingSavesWhatTheNextStartRestores()
    {
        test::TMainWindowHarness harness;
        harness.WriteDemoComputer("Demo");
        {
            THivemeter& window = harness.Start();
            // Geometry, tab order, current tab, a column width, the sort and the status grid's
            // width are changed, so each can be checked after the next start.
            window.setGeometry(140, 120, 900, 640);
            TViewPages& pages = window.Pages();
            QVERIFY(pages.tabText(0) != QStringLiteral("Messages"));
            pages.tabBar()->moveTab(pages.indexOf(harness.View(QStringLiteral("Messages"))->Widget()), 0);
            harness.ShowTab(QStringLiteral("Tasks"));
            THivemeterVST& tasks = *harness.View(QStringLiteral("Tasks"))->Grid();
            tasks.header()->resizeSection(3, 222);
            tasks.SetSortColumn(3);
            tasks.SetSortAscending(true);
            window.StatusPanel().Grid().header()->resizeSection(2, 333);

            // "No" keeps the program running.
            harness.asker.answers.push_back(QMessageBox::No);
            // With No answered, close returns false and the window stays shown; only
            // harness.Exit() ends it.
            QVERIFY(!window.close());
            QVERIFY(window.isVisible());
            QCOMPARE(harness.asker.questions.last(), QStringLiteral("Exit program?"));
            QVERIFY(harness.Exit());
        }
        // The tab order was written at exit, since the Messages tab was moved away from its
        // built-in place.
        QVERIFY(harness.Config().SectionExists("tabs"));
        // Starting again on the same folder must restore everything changed above, and the version
        // written at shutdown suppresses the version message.
        THivemeter& window = harness.Start();
        QVERIFY(!window.Startup().FirstStart);
        QVERIFY(!window.Startup().ShowVersionMessage());
        QCOMPARE(window.geometry(), QRect(140, 120, 900, 640));
        QCOMPARE(window.Pages().tabText(0), QStringLiteral("Messages"));
        QCOMPARE(window.Pages().currentWidget(), harness.View(QStringLiteral("Tasks"))->Widget());
        THivemeterVST& tasks = *harness.View(QStringLiteral("Tasks"))->Grid();
        QCOMPARE(tasks.header()->sectionSize(3), 222);
        QCOMPARE(tasks.SortColumn(), 3);
        QVERIFY(tasks.SortAscending());
        QCOMPARE(window.StatusPanel().Grid().header()->sectionSize(2), 333);
        TIniFile settings(harness.Folder() + "/hivemeter.ini");
        QVERIFY(settings.Load());
        QCOMPARE(settings.ReadString("Program", "Version", ""), ProgramVersion());
        QVERIFY(harness.Exit());
    }

    // With a notification area, closing hides the window to it and a double click on the icon
    // brings it back; the icon's hint lists the demo's running task; without one, closing asks.
    void closingGoesToTheTrayWhereThereIsOne()
    {
        test::TMainWindowHarness harness;
        harness.WriteDemoComputer("Demo");
        THivemeter& window = harness.Start();
        QVERIFY(harness.WaitOnline("Demo"));
        // A notification area is forced on, and CloseToTray is on by default, so close takes the
        // HideToTray outcome: hidden, not exiting, nothing asked.
        window.SetTrayAvailable(true);
        QVERIFY(window.Preferences().CloseToTray);

        QVERIFY(!window.close());
        QVERIFY(!window.isVisible());
        QVERIFY(!window.Exiting());
        QVERIFY(harness.asker.questions.isEmpty());
        // While hidden the cycles go on and the tray follows the tasks.
        QTRY_VERIFY_WITH_TIMEOUT(window.TrayIcon().Hint().startsWith(QStringLiteral("Demo(")), 20000);
        QVERIFY(window.TrayIcon().Picture() >= 0);

        QMenu& menu = window.TrayIcon().Menu();
        // Emitting aboutToShow updates the menu's actions as opening the menu would: Show is
        // enabled only while the window is hidden.
        emit menu.aboutToShow();
        QVERIFY(window.Actions().actShowProgram->isEnabled());
        QVERIFY(!window.Actions().actHideProgram->isEnabled());
        const bool local = window.Computers().LocalClient() != nullptr;
        // The local client's submenu is visible exactly when the computers include a local client.
        QCOMPARE(window.CommandActions().menuLocalClient->menuAction()->isVisible(), local);

        // Showing the window again leaves a rebuild requested, since the cycles that ran while it
        // was hidden rebuilt nothing.
        emit window.TrayIcon().toggleWindowRequested();
        QVERIFY(window.isVisible());
        QVERIFY(window.Cycle().RebuildRequested);
        emit menu.aboutToShow();
        QVERIFY(!window.Actions().actShowProgram->isEnabled());
        emit window.TrayIcon().toggleWindowRequested();
        QVERIFY(!window.isVisible());
        window.Actions().actShowProgram->trigger();
        QVERIFY(window.isVisible());

        // Without a notification area the same close is a normal one and asks, and No keeps the
        // window shown.
        window.SetTrayAvailable(false);
        harness.asker.answers.push_back(QMessageBox::No);
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QCOMPARE(harness.asker.questions.last(), QStringLiteral("Exit program?"));
        QVERIFY(harness.Exit());
    }

    // The program itself under a German locale, and under the C locale with the Language
    // preference: German menus from the build tree's catalogue, and Qt's own buttons in German.
    void speaksTheUsersOrThePreferredLanguage_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("preference");
        QTest::newRow("environment") << QStringLiteral("de_DE.UTF-8") << QString();
        QTest::newRow("preference over the environment") << QStringLiteral("C") << QStringLiteral("de");
    }
    void speaksTheUsersOrThePreferredLanguage()
    {
        QFETCH(QString, lang);
        QFETCH(QString, preference);
        // A fresh folder serves as the settings folder; with a preference given, only the Language
        // key is written under Program.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        if (!preference.isEmpty()) {
            QFile ini(folder.filePath(QStringLiteral("hivemeter.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[Program]\r\nLanguage=" + preference.toUtf8() + "\r\n");
        }
        const QString report = folder.filePath(QStringLiteral("report"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // LC_ALL and LC_MESSAGES take precedence over LANG, and LANGUAGE over both in gettext, so
        // all three are removed for LANG alone to decide.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
            environment.remove(QString::fromLatin1(name));
        }
        environment.insert(QStringLiteral("LANG"), lang);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The program writes key=value lines to this report file, and the test reads the menus and
        // cancel entries from it.
        environment.insert(QStringLiteral("HIVEMETER_TEST_REPORT"), report);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(HM_HIVEMETER_BINARY), {QStringLiteral("--config-dir"), folder.path()});
        QVERIFY(program.waitForStarted(10000));
        QMap<QString, QString> shown;
        // The file is opened and parsed again on each poll, since it may be missing or partly
        // written; the wait ends once a menus line has been read.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile file(report);
                if (!file.open(QIODevice::ReadOnly)) {
                    return false;
                }
                for (const QByteArray& line : file.readAll().split('\n')) {
                    const int equals = line.indexOf('=');
                    shown.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
                }
                return shown.contains(QStringLiteral("menus"));
            }(),
            20000);
        // The program does not end by itself, so it is terminated after the report has been read.
        program.terminate();
        QVERIFY(program.waitForFinished(20000));
        // The top-level menu titles come joined by |, and the cancel entry shows Qt's own button
        // text translated as well.
        QCOMPARE(shown.value(QStringLiteral("menus")), QStringLiteral("&Datei|&Optionen|&Befehle|&Werkzeuge|&Info"));
        QCOMPARE(shown.value(QStringLiteral("cancel")), QStringLiteral("Abbrechen"));
    }

    void secondStartHandsOverAndEnds()
    {
        test::TMainWindowHarness harness;
        harness.WriteDemoComputer("Demo");
        THivemeter& window = harness.Start();
        // The test itself listens under the server name derived from the harness folder and
        // forwards activation requests to the window's Activate.
        TSingleInstance instance(TSingleInstance::ServerName(harness.Folder(), true));
        QVERIFY(instance.Listen());
        connect(&instance, &TSingleInstance::activationRequested, &window, &THivemeter::Activate);
        QSignalSpy activated(&instance, &TSingleInstance::activationRequested);
        // The window is minimized first, so that the activation becomes visible as a restore.
        window.showMinimized();
        QTRY_VERIFY(window.isMinimized());

        QProcess second;
        // The second process gets the same settings folder, so it reaches the listening instance,
        // asks for activation and ends with exit code 0.
        second.start(QStringLiteral(HM_HIVEMETER_BINARY),
                     {QStringLiteral("--config-dir"), QString::fromStdString(harness.Folder())});
        QVERIFY(second.waitForStarted(10000));
        QTRY_COMPARE_WITH_TIMEOUT(activated.count(), 1, 20000);
        // The second process may already have ended by the time the activation arrives, so waiting
        // is needed only while it still runs.
        QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY(!window.isMinimized());
        QVERIFY(window.isVisible());
        QVERIFY(harness.Exit());
    }
};

} // namespace
} // namespace hm

// QTEST_MAIN supplies main, and the .moc include after it is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_MAIN(hm::MainWindowTest)
#include "main_window_test.moc"
