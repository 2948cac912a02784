// The main window's rules without its widgets: closing and exiting, the start-up state read from
// the settings, the tab order, the computers tree's images and the refresh cycle's timing.
#include "core/program/startup_state.h"
#include "core/settings/hm_config.h"
#include "gui/computers/computer_image.h"
#include "gui/mainwindow/close_policy.h"
#include "gui/mainwindow/refresh_cycle.h"
#include "support/sandbox.h"

#include <QTest>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace hm {
namespace {

// Counts what a cycle asked of the window; the start-up runs on the first tick only.
class TCountingTarget : public TRefreshTarget
{
public:
    bool pending = true;
    bool visible = true;
    int startUps = 0, versionChecks = 0, merges = 0, trees = 0, views = 0, trays = 0;
    TRefreshCycle* cycle = nullptr;
    bool nested = false;
    // Cycles that leave merges for later (the registry's budget ran out).
    int leftOver = 0;

    bool StartUpPending() override { return std::exchange(pending, false); }
    void StartUp() override { ++startUps; }
    void CheckVersions() override { ++versionChecks; }
    void UpdateComputers() override
    {
        ++merges;
        if (cycle != nullptr) {
            cycle->MergesPending = leftOver > 0;
            leftOver = std::max(0, leftOver - 1);
        }
        // A cycle that is asked for while one runs (a modal question pumping events) is skipped.
        if (nested && cycle != nullptr) {
            cycle->Refresh();
        }
    }
    bool WindowVisible() const override { return visible; }
    void ShowComputers() override { ++trees; }
    void ShowActiveView() override
    {
        ++views;
        cycle->RebuildRequested = false;
    }
    void UpdateTray() override { ++trays; }
};

class MainWindowRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void closeAndExitMatrix_data()
    {
        QTest::addColumn<int>("request");
        QTest::addColumn<bool>("closeToTray");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<QString>("confirmations");
        QTest::addColumn<int>("outcome");
        const int close = int(TCloseRequest::CloseWindow);
        const int exitAction = int(TCloseRequest::ExitAction);
        const int session = int(TCloseRequest::SessionEnd);
        const int hide = int(TCloseOutcome::HideToTray);
        const int ask = int(TCloseOutcome::AskThenExit);
        const int now = int(TCloseOutcome::Exit);
        // confirmations: "exit", "none+exit" (don't ask at all wins), "" (exit not asked)
        QTest::newRow("close, to tray, tray shown") << close << true << true << "exit" << hide;
        QTest::newRow("close, to tray, no tray: a normal close") << close << true << false << "exit" << ask;
        QTest::newRow("close, not to tray") << close << false << true << "exit" << ask;
        QTest::newRow("close, exit not confirmed") << close << false << false << "" << now;
        QTest::newRow("close, don't ask at all") << close << false << false << "none+exit" << now;
        QTest::newRow("exit asks even with close to tray") << exitAction << true << true << "exit" << ask;
        QTest::newRow("exit, not confirmed") << exitAction << true << true << "" << now;
        QTest::newRow("exit, don't ask at all") << exitAction << false << false << "none+exit" << now;
        QTest::newRow("session end never asks") << session << false << false << "exit" << now;
        QTest::newRow("session end never hides") << session << true << true << "exit" << now;
    }

    void closeAndExitMatrix()
    {
        QFETCH(int, request);
        QFETCH(bool, closeToTray);
        QFETCH(bool, tray);
        QFETCH(QString, confirmations);
        QFETCH(int, outcome);
        TCloseInputs inputs;
        inputs.CloseToTray = closeToTray;
        inputs.TrayAvailable = tray;
        inputs.Confirmations = {cfRemoveLocation, cfAbortResult};
        if (confirmations.contains(QStringLiteral("exit"))) {
            inputs.Confirmations.Include(cfExit);
        }
        if (confirmations.contains(QStringLiteral("none"))) {
            inputs.Confirmations.Include(cfNone);
        }
        QCOMPARE(int(DecideClose(TCloseRequest(request), inputs)), outcome);
    }

    void startWithoutSettingsFile()
    {
        test::TSandbox folder;
        THMConfig config(folder.File("hivemeter.ini"));
        QVERIFY(!config.Load());
        const TStartupState state = ReadStartupState(config, folder.Path(), "1.4.2");
        QVERIFY(state.FirstStart);
        QVERIFY(!state.Version.Changed);
        QVERIFY(!state.ShowVersionMessage());
        QVERIFY(!state.StartMinimized);
        QVERIFY(state.TabOrder.empty());
        QCOMPARE(state.Window.Bounds.Left, 100);
        QCOMPARE(state.Window.Bounds.Top, 100);
        QCOMPARE(state.Window.Bounds.Width, 800);
        QCOMPARE(state.Window.Bounds.Height, 500);
        QCOMPARE(state.Window.WindowState, 0);
        QCOMPARE(state.Window.Tab, 0);
    }

    void versionChangeIsToldOnce()
    {
        test::TSandbox folder;
        std::ofstream(folder.File("hivemeter.ini")) << "[Program]\r\nVersion=1.4.1\r\nWidth=1000\r\n"
                                                    << "[taskpriority]\r\n0=3\r\n[DesignSetup]\r\nSortColumn=2\r\n";
        std::ofstream(folder.File("filter.ini")) << "[projects]\r\nA=0\r\n";
        {
            THMConfig config(folder.File("hivemeter.ini"));
            QVERIFY(config.Load());
            const TStartupState state = ReadStartupState(config, folder.Path(), "1.4.2");
            QVERIFY(!state.FirstStart);
            QVERIFY(state.ShowVersionMessage());
            QCOMPARE(state.Version.Previous, std::string("1.4.1"));
            QCOMPARE(state.Window.Bounds.Width, 1000);
            QVERIFY(::access(folder.File("filter.ini").c_str(), F_OK) != 0);
            QVERIFY(!config.SectionExists("taskpriority"));
            QVERIFY(!config.SectionExists("DesignSetup"));
            config.WriteVersion("1.4.2"); // what the shutdown writes
            QVERIFY(config.UpdateFile());
        }
        THMConfig again(folder.File("hivemeter.ini"));
        QVERIFY(again.Load());
        QVERIFY(!ReadStartupState(again, folder.Path(), "1.4.2").ShowVersionMessage());
    }

    void tabOrder_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QList<int>>("order");
        // Built-in: Projects, Work, Messages.
        QTest::newRow("nothing stored") << QStringList{} << QList<int>{0, 1, 2};
        QTest::newRow("all named") << QStringList{"tabitemMessages", "tabitemProjects", "tabitemWork"}
                                   << QList<int>{2, 0, 1};
        QTest::newRow("unnamed tabs follow in built-in order") << QStringList{"tabitemMessages"} << QList<int>{2, 0, 1};
        QTest::newRow("unknown names and repeats are ignored")
            << QStringList{"tabitemDisk", "tabitemWork", "tabitemWork", "tabitemProjects"} << QList<int>{1, 0, 2};
    }

    void tabOrder()
    {
        QFETCH(QStringList, stored);
        QFETCH(QList<int>, order);
        std::vector<std::string> names;
        for (const QString& name : stored) {
            names.push_back(name.toStdString());
        }
        const std::vector<int> arranged = ArrangeTabs({"tabitemProjects", "tabitemWork", "tabitemMessages"}, names);
        QCOMPARE(QList<int>(arranged.begin(), arranged.end()), order);
    }

    void computerImages_data()
    {
        QTest::addColumn<QString>("state"); // letters: R root, C computer, F read failed, A active, O online,
                                            // U authorized, S suspended, L local
        QTest::addColumn<int>("image");
        QTest::newRow("all computers") << "R" << int(ciNone);
        QTest::newRow("computer gone") << "" << int(ciNone);
        QTest::newRow("not monitored, whatever it was") << "COUL" << int(ciNotMonitored);
        QTest::newRow("monitored, offline") << "CA" << int(ciOffline);
        QTest::newRow("reading failed") << "CFAOU" << int(ciOffline);
        QTest::newRow("password refused") << "CAO" << int(ciUnauthorized);
        QTest::newRow("suspended") << "CAOUS" << int(ciSuspended);
        QTest::newRow("suspended beats local") << "CAOUSL" << int(ciSuspended);
        QTest::newRow("online, this machine") << "CAOUL" << int(ciLocal);
        QTest::newRow("online") << "CAOU" << int(ciOnline);
    }

    void computerImages()
    {
        QFETCH(QString, state);
        QFETCH(int, image);
        TComputerNodeState node;
        node.Root = state.contains('R');
        node.HasComputer = state.contains('C');
        node.ReadFailed = state.contains('F');
        node.Active = state.contains('A');
        node.Online = state.contains('O');
        node.Authorized = state.contains('U');
        node.Suspended = state.contains('S');
        node.Local = state.contains('L');
        QCOMPARE(int(ComputerImage(node)), image);
        QCOMPARE(ComputerIcon(ComputerImage(node)).isNull(), image == ciNone);
    }

    void refreshCycleTiming()
    {
        TCountingTarget target;
        TRefreshCycle cycle(target);
        target.cycle = &cycle;
        for (int tick = 0; tick < 301; ++tick) {
            cycle.Tick();
        }
        QCOMPARE(target.startUps, 1);
        // Tick 0 was the start-up; then ticks 10, 20, ... 300 ran a cycle, 150 and 300 a check.
        QCOMPARE(target.merges, 30);
        QCOMPARE(target.versionChecks, 2);
        QCOMPARE(target.views, 30);
        QCOMPARE(target.trays, 30);

        cycle.RebuildRequested = true; // the next tick runs a cycle whatever its number
        cycle.Tick();
        QCOMPARE(target.merges, 31);
        cycle.Tick();
        QCOMPARE(target.merges, 31);

        target.visible = false; // hidden: merged and tray updated, nothing rebuilt
        cycle.RebuildRequested = true;
        cycle.Tick();
        QCOMPARE(target.merges, 32);
        QCOMPARE(target.trays, 32);
        QCOMPARE(target.views, 31);
        QVERIFY(cycle.RebuildRequested); // still due once the window shows again

        target.nested = true;
        cycle.Refresh();
        QCOMPARE(target.merges, 33); // the nested cycle was skipped
        QVERIFY(!cycle.Busy());
        QVERIFY(cycle.Bracket([] {}));

        // Merges left over run a cycle on each following tick until none are left.
        target.nested = false;
        target.visible = true;
        target.leftOver = 2;
        cycle.RebuildRequested = true;
        for (int tick = 0; tick < 5; ++tick) {
            cycle.Tick();
        }
        QCOMPARE(target.merges, 36);
        QVERIFY(!cycle.MergesPending);
    }

    // The timer wakes the desktop only for ticks with work: once a second when nothing else is
    // asked for, within a tick when a rebuild is.
    void refreshCycleSleepsUntilWorkIsDue()
    {
        constexpr int kTick = TRefreshCycle::kInterval;
        TCountingTarget target;
        TRefreshCycle cycle(target);
        target.cycle = &cycle;
        QCOMPARE(cycle.NextTickIn(), -1);
        cycle.Start();
        QVERIFY(cycle.NextTickIn() <= kTick); // tick 0: the start-up
        QTRY_COMPARE_WITH_TIMEOUT(target.startUps, 1, 5000);
        QCOMPARE(cycle.TickCount(), 1u);
        QVERIFY(cycle.NextTickIn() > 5 * kTick); // next work: tick 10

        cycle.RebuildRequested = true; // brought forward
        QVERIFY(cycle.NextTickIn() <= kTick);
        QTRY_COMPARE_WITH_TIMEOUT(target.views, 1, 5000);
        const std::uint32_t early = cycle.TickCount() - 1;
        QVERIFY(early >= 1 && early < 5);
        QVERIFY(cycle.NextTickIn() > kTick * static_cast<int>(8 - early)); // back to tick 10

        QTRY_COMPARE_WITH_TIMEOUT(target.merges, 2, 5000);
        QCOMPARE(cycle.TickCount(), 11u); // the ticks that passed without work are counted
        QVERIFY(cycle.NextTickIn() > 5 * kTick);

        // Hidden, a rebuild asked for waits for the next regular cycle; merges that one leaves
        // over run on the following tick.
        target.visible = false;
        target.leftOver = 1;
        cycle.RebuildRequested = true;
        QVERIFY(cycle.NextTickIn() > kTick);
        QTRY_COMPARE_WITH_TIMEOUT(target.merges, 4, 5000);
        QCOMPARE(cycle.TickCount(), 22u);
        QVERIFY(cycle.RebuildRequested);
        QVERIFY(cycle.NextTickIn() > kTick);
        cycle.Stop();
        QCOMPARE(cycle.NextTickIn(), -1);
    }
};

} // namespace
} // namespace hm

QTEST_MAIN(hm::MainWindowRulesTest)
#include "main_window_rules_test.moc"
