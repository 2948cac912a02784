// The tray with a real notification area: run on the X platform under Xvfb with a small tray
// host (trayer) beside it (see with_tray_host.sh). Closing the window hides it to the tray, the
// icon is there, and a double click on the tray's behalf brings the window back.
#include "main_window_harness.h"

#include "core/settings/preferences.h"
#include "gui/mainwindow/main_actions.h"
#include "gui/tray/tray_icon.h"

#include <QSystemTrayIcon>

namespace hm {
namespace {

class TrayHostTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (test::TBoincPeer::ClientPath().empty()) {
            QSKIP("the BOINC client is not installed (./test installs it)");
        }
        QVERIFY2(test::DemoPeer().Running(), test::DemoPeer().LogTail().c_str());
    }

    void closingHidesToTheTrayAndTheIconBringsTheWindowBack()
    {
        QVERIFY2(QTest::qWaitFor([] { return TTrayIcon::DesktopHasTray(); }, 10000),
                 "no notification area: is the tray host running?");
        test::TMainWindowHarness harness;
        harness.WriteDemoComputer("Demo");
        THivemeter& window = harness.Start();
        QVERIFY(window.TrayAvailable());
        QVERIFY(window.TrayIcon().Icon().isVisible());
        QVERIFY(window.Preferences().CloseToTray);

        QVERIFY(!window.close());
        QTRY_VERIFY(!window.isVisible());
        QVERIFY(!window.Exiting());
        QVERIFY(harness.asker.questions.isEmpty());
        QVERIFY(harness.WaitOnline("Demo"));
        QTRY_VERIFY_WITH_TIMEOUT(window.TrayIcon().Hint().startsWith(QStringLiteral("Demo(")), 20000);

        emit window.TrayIcon().Icon().activated(QSystemTrayIcon::DoubleClick);
        QTRY_VERIFY(window.isVisible());
        QVERIFY(harness.Exit());
    }
};

} // namespace
} // namespace hm

QTEST_MAIN(hm::TrayHostTest)
#include "tray_host_test.moc"
