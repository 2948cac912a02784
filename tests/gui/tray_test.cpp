// The tray icon's hint and picture, the status window's rows and countdown, the about and
// addresses windows.
#include "core/settings/preferences.h"
#include "gui/dialogs/about_dialog.h"
#include "gui/dialogs/addresses_window.h"
#include "gui/tray/status_rows.h"
#include "gui/tray/status_window.h"
#include "gui/tray/tray_summary.h"
#include "support/fake_tracker.h"
#include "support/sandbox.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <random>

namespace hm {
namespace {

// Every task that AddTask creates belongs to this one project address, so each state built here
// holds a single project.
constexpr const char* kUrl = "http://demo.example/";
// The expected texts in this file, such as "12.34%" and "25.0%", are written for this number
// format.
const TNumberFormat kNumbers{".", ","};

// Creates the project only when the state has none, so later calls reuse it. It then adds a result
// for that project and returns it by reference, so callers can set more fields.
TResult& AddTask(TStateContainer& state, const std::string& name, TResultState rstate, int clientState)
{
    if (state.projects.Count() == 0) {
        TProject& project = state.projects.Add();
        project.master_url = kUrl;
        project.project_name = "Demo";
    }
    TResult& result = state.results.AddFor(kUrl);
    result.name = name;
    result.rstate = rstate;
    result.state = clientState;
    return result;
}

// Builds a running task with result state rsRunning, client state 2 and an active task. The slot
// given here is what the hint shows in parentheses, as in "alpha(3)".
TResult& Running(TStateContainer& state, const std::string& name, const std::string& slot, double fraction)
{
    TResult& result = AddTask(state, name, rsRunning, 2);
    result.active_task.emplace();
    result.active_task->slot = slot;
    result.active_task->fraction_done = fraction;
    return result;
}

// Collects the text of every line in list order, so that a whole list can be compared in one
// QCOMPARE.
QStringList Lines(const TTrayList& list)
{
    QStringList lines;
    for (const TTrayList::TLine& line : list.Lines()) {
        lines << QString::fromStdString(line.text);
    }
    return lines;
}

// Each private slot is one Qt Test case, and each slot ending in _data supplies the rows for the
// slot of the same name without that suffix.
class TrayTest : public QObject
{
    Q_OBJECT

private slots:
    // The hint lists the three running tasks nearest completion; a task whose time left cannot be
    // told goes first and the lines after it stop there.
    void trayListOrder_data()
    {
        // Time-left keys are given in the order they are added. Each key's line text is its index
        // in this list.
        QTest::addColumn<QList<double>>("keys");
        // The expected texts of the list's three lines, from first to last.
        QTest::addColumn<QStringList>("lines");
        // Each line's text is the position of its task in the order they were added.
        QTest::newRow("nothing running") << QList<double>{} << QStringList{"---", "---", "---"};
        // The keys are 50, 10, 30 and 20 at indexes 0 to 3. The three smallest are 10, 20 and 30,
        // at indexes 1, 3 and 2. The 50 is dropped.
        QTest::newRow("nearest three by time left") << QList<double>{50, 10, 30, 20} << QStringList{"1", "3", "2"};
        // Index 1 ranks above index 0 although both keys are 5. Nothing fills the third line, so
        // it keeps its "---".
        QTest::newRow("equal keys: the newer first") << QList<double>{5, 5} << QStringList{"1", "0", "---"};
        // Trace: 30 gives [0]. Then -1 goes to the top, giving [1, 0]. Then 10 also goes to the
        // top, above the unknown one, giving [2, 1, 0].
        QTest::newRow("an unknown time left goes first, and so do the tasks after it")
            << QList<double>{30, -1, 10} << QStringList{"2", "1", "0"};
        // Keys 1, 2 and 3 fill the three lines in order. Key 4 is larger than every kept key, so
        // it gets no line.
        QTest::newRow("past the last line nothing is added") << QList<double>{1, 2, 3, 4} << QStringList{"0", "1", "2"};
    }

    void trayListOrder()
    {
        QFETCH(QList<double>, keys);
        QFETCH(QStringList, lines);
        // Three lines, matching the three "---" placeholders an empty list shows.
        TTrayList list(3);
        for (int i = 0; i < keys.size(); ++i) {
            list.AddLine(keys[i], std::to_string(i));
        }
        QCOMPARE(Lines(list), lines);
    }

    void trayLineText()
    {
        TStateContainer state;
        TResult& plain = Running(state, "a", "3", 0.1234);
        // The fraction 0.1234 is shown as a percent with two decimals, after the name and the slot
        // in parentheses.
        QCOMPARE(TTrayList::LineText("alpha", plain, kNumbers), std::string("alpha(3): 12.34%"));
        TResult& unknown = Running(state, "b", "0", -1);
        // A negative fraction done is shown as 0%.
        QCOMPARE(TTrayList::LineText("alpha", unknown, kNumbers), std::string("alpha(0): 0%"));
        const std::string thirty(30, 'x');
        // A 30-character name is cut to 25 characters followed by "...". The slot and the percent
        // are kept.
        QCOMPARE(TTrayList::LineText(thirty, plain, kNumbers), std::string(25, 'x') + "...(3): 12.34%");
        // A 28-character name is kept whole, so under this test the cut starts somewhere above 28
        // characters.
        QCOMPARE(TTrayList::LineText(std::string(28, 'y'), plain, kNumbers), std::string(28, 'y') + "(3): 12.34%");
    }

    void trayPicture_data()
    {
        // Each row lists result states, one entry per task. Repeats count more than once.
        QTest::addColumn<QList<int>>("states");
        // The expected picture, where -1 means the states choose none.
        QTest::addColumn<int>("picture");
        // A single computation error outranks the running and uploading tasks beside it.
        QTest::newRow("one computation error wins")
            << QList<int>{rsRunning, rsUploading, rsErrorComputation} << int(tpError);
        // A download outranks running work.
        QTest::newRow("transfers before running work") << QList<int>{rsRunning, rsDownloading} << int(tpTransfer);
        QTest::newRow("running") << QList<int>{rsWaitingRun, rsRunning} << int(tpWorking);
        QTest::newRow("suspended") << QList<int>{rsSuspendedUser, rsWaitingReport} << int(tpSuspended);
        QTest::newRow("finished") << QList<int>{rsWaitingReport} << int(tpFinished);
        // New tasks alone, like the waiting states in the next row, leave the picture undecided.
        QTest::newRow("only new tasks decide nothing") << QList<int>{rsNew, rsNew} << -1;
        QTest::newRow("waiting for memory or to start decide nothing")
            << QList<int>{rsWaitingMemory, rsWaitingStart} << -1;
        QTest::newRow("no tasks") << QList<int>{} << -1;
    }

    void trayPicture()
    {
        QFETCH(QList<int>, states);
        QFETCH(int, picture);
        // TrayPicture sees only how many tasks are in each state, so the order of the states in a
        // row does not matter.
        std::array<int, kResultStateCount> counts{};
        for (const int state : states) {
            ++counts[static_cast<std::size_t>(state)];
        }
        QCOMPARE(TrayPicture(counts), picture);
    }

    // Every task of a suspended client counts as suspended; the hint comes from the running tasks
    // of all counted computers.
    void traySummary()
    {
        // busy holds one running task and one new task. paused holds one running task and one
        // upload.
        TStateContainer busy;
        Running(busy, "r1", "0", 0.5);
        AddTask(busy, "new", rsNew, 0);
        TStateContainer paused;
        Running(paused, "r2", "1", 0.25);
        AddTask(paused, "up", rsUploading, 4);

        // Each entry gives the name, the suspended flag and the state. Here only the suspended
        // computer is counted.
        const TTrayComputer suspendedOnly[] = {{"paused", true, &paused}};
        TTraySummary summary = SummarizeTray(suspendedOnly, kNumbers);
        // Both of paused's tasks, the upload included, count as suspended, so rsUploading stays at
        // 0.
        QCOMPARE(summary.counts[rsSuspended], 2);
        QCOMPARE(summary.counts[rsUploading], 0);
        QCOMPARE(summary.picture, int(tpSuspended));

        const TTrayComputer both[] = {{"busy", false, &busy}, {"paused", true, &paused}};
        summary = SummarizeTray(both, kNumbers);
        // Once busy is counted, its running task makes the picture "working" despite the suspended
        // computer.
        QCOMPARE(summary.picture, int(tpWorking));
        QCOMPARE(summary.counts[rsNew], 1);
        // The hint's lines are separated by newlines. The two running tasks fill two lines and the
        // third keeps "---".
        const QStringList hint = QString::fromStdString(summary.hint).split('\n');
        QCOMPARE(hint.size(), 3);
        QVERIFY(hint.contains(QStringLiteral("busy(0): 50.00%")));
        QVERIFY(hint.contains(QStringLiteral("paused(1): 25.00%")));
        QCOMPARE(hint.last(), QStringLiteral("---"));

        // With no computers, all three lines keep their placeholder and no picture is chosen.
        summary = SummarizeTray({}, kNumbers);
        QCOMPARE(summary.hint, std::string("---\n---\n---"));
        QCOMPARE(summary.picture, -1);
    }

    // The hint lists what a list offered every running task in its computer's order holds: the
    // three shortest, the last offered first among equal times, whatever a negative time does.
    void trayHintIsTheListOfTheTasksInTheirOrder()
    {
        // The fixed seed makes every run draw the same 40 rounds.
        std::mt19937 random(7);
        for (int round = 0; round < 40; ++round) {
            // Each state sits behind a unique_ptr, so it keeps its address as the vector grows.
            // The computers keep raw pointers to the states.
            std::vector<std::unique_ptr<TStateContainer>> states;
            std::vector<TTrayComputer> computers;
            const std::vector<std::string> names = {"alpha", "beta", "gamma", "delta"};
            for (const std::string& name : names) {
                auto& state = *states.emplace_back(std::make_unique<TStateContainer>());
                // Each computer gets 0 to 11 tasks, so some have none at all.
                const int tasks = static_cast<int>(random() % 12);
                for (int task = 0; task < tasks; ++task) {
                    TResult& result = Running(state, name + std::to_string(task), std::to_string(task), 0.5);
                    // few distinct times, so that ties are common; now and then one that is negative
                    result.estimated_cpu_time_remaining = static_cast<double>(random() % 6) * 100;
                    // About one task in 25 gets a negative estimate and a negative CPU time, which
                    // exercises the unknown-time branch.
                    if (random() % 25 == 0) {
                        result.estimated_cpu_time_remaining = -1;
                        result.active_task->current_cpu_time = -100;
                    }
                }
                computers.push_back({name, false, &state});
            }
            // The reference: a three-line list offered every running task, computer by computer,
            // with the time left taken from that state's estimates.
            TTrayList list(3);
            for (const TTrayComputer& computer : computers) {
                for (const TResult& result : computer.state->results) {
                    list.AddResult(computer.name, result, computer.state->Estimates().RunningRemainingTime(result),
                                   kNumbers);
                }
            }
            // Text() ends with one more character than the hint, so pop_back removes it before the
            // comparison.
            std::string expected = list.Text();
            expected.pop_back();
            QCOMPARE(QString::fromStdString(SummarizeTray(computers, kNumbers).hint), QString::fromStdString(expected));
        }
    }

    // The counter that keeps what it read answers as a fresh summary does after every change: new
    // tasks of one computer (a merge) and a change of its suspension are seen, the others reused.
    void trayCounterFollowsChanges()
    {
        TStateContainer busy;
        Running(busy, "r1", "0", 0.5);
        TStateContainer quiet;
        AddTask(quiet, "new", rsNew, 0);
        TTrayComputer computers[] = {{"busy", false, &busy}, {"quiet", false, &quiet}};
        TTrayCounter counter;
        TTraySummary kept;
        // Runs the caching counter and a fresh SummarizeTray on the same computers and requires
        // equal hint, counts and picture. kept holds the counter's answer for the checks that
        // follow.
        const auto same = [&](const char* step) {
            kept = counter.Summarize(computers, kNumbers);
            const TTraySummary fresh = SummarizeTray(computers, kNumbers);
            QVERIFY2(kept.hint == fresh.hint, step);
            QVERIFY2(kept.counts == fresh.counts, step);
            QVERIFY2(kept.picture == fresh.picture, step);
        };
        same("first");
        // quiet's one new task is counted on the first pass.
        QCOMPARE(kept.counts[rsNew], 1);

        // A task is added to quiet's own state, and the counter has to notice it.
        Running(quiet, "r2", "2", 0.9);
        same("a task came");
        QVERIFY(QString::fromStdString(kept.hint).contains(QStringLiteral("quiet(2): 90.00%")));

        // The flag is changed in the array entry the counter reads, not in any copy.
        computers[1].suspended = true;
        same("suspended");
        // quiet's new task and its running task now both count as suspended.
        QCOMPARE(kept.counts[rsSuspended], 2);

        // With every result removed, nothing is left to count as suspended.
        quiet.results.Clear();
        same("tasks gone");
        QCOMPARE(kept.counts[rsSuspended], 0);
    }

    // Rows of the watched computers that move or failed; a computer offline, not authorized or
    // not watched lists nothing. Rows keep their place; new ones come last; gone ones go.
    void statusRows()
    {
        test::TSandbox sandbox;
        THMPreferences preferences;
        // The CPU-time texts expected below, such as "1:02:05", are for this time format.
        preferences.TimeFormat = 1;
        TComputers computers(preferences, test::HeldStateOptions(sandbox.File("computers.ini")));
        // Registers a computer, switches it on and returns its fake tracker. The tracker is passed
        // as the state to Running and AddTask, and it also carries the online and authorized
        // flags.
        const auto add = [&computers](const std::string& name) -> test::TFakeTracker& {
            TComputer* computer = computers.Add({name, "h", "", 31416, {}, 0});
            computer->SetActive(true);
            return test::FakeTracker(*computer);
        };
        test::TFakeTracker& alpha = add("alpha");
        TResult& running = Running(alpha, "run", "0", 0.25);
        // 3725 seconds is 1 hour, 2 minutes and 5 seconds, which is shown as "1:02:05".
        running.active_task->current_cpu_time = 3725;
        AddTask(alpha, "done", rsWaitingReport, 5);
        TResult& upload = AddTask(alpha, "up", rsUploading, 4);
        // 60 seconds of final CPU time is shown as "0:01:00" in the upload's row.
        upload.final_cpu_time = 60;
        AddTask(alpha, "down", rsDownloading, 1);
        test::TFakeTracker& offline = add("offline");
        Running(offline, "x", "0", 0.5);
        offline.online = false;
        test::TFakeTracker& refused = add("refused");
        Running(refused, "y", "0", 0.5);
        refused.authorized = false;

        TStatusRows rows;
        rows.Update(StatusEntries(computers, preferences, kNumbers));
        // Only alpha's running task, upload and download get rows. The task waiting to report, the
        // offline computer and the refused computer add nothing.
        QCOMPARE(rows.Rows().size(), std::size_t(3));
        const TStatusEntry& first = rows.Rows()[0];
        QCOMPARE(first.icon, siRunning);
        QCOMPARE(first.progress, std::string("25.0%"));
        QCOMPARE(first.cpuTime, std::string("1:02:05"));
        QCOMPARE(first.project, std::string("Demo"));
        QCOMPARE(first.hint, std::string("Running"));
        const TStatusEntry& second = rows.Rows()[1];
        QCOMPARE(second.icon, siTransfer);
        // The upload row shows 100.0% progress, and its time left is "---".
        QCOMPARE(second.progress, std::string("100.0%"));
        QCOMPARE(second.cpuTime, std::string("0:01:00"));
        QCOMPARE(second.timeLeft, std::string("---"));
        // The download in the third row has no progress to show.
        QCOMPARE(rows.Rows()[2].progress, std::string("---"));

        // The upload ends, a new download starts before the running task in the client's list:
        // the running task keeps the first row and the new one comes last.
        const std::uint64_t runningId = running.ID();
        upload.rstate = rsWaitingReport;
        alpha.results.Items(0).rstate = rsRunning;
        AddTask(alpha, "down2", rsDownloading, 1);
        rows.Update(StatusEntries(computers, preferences, kNumbers));
        QCOMPARE(rows.Rows().size(), std::size_t(3));
        // The running task keeps the first row it already had.
        QCOMPARE(rows.Rows()[0].result, runningId);
        // The new download's row is appended at the end, after the existing ones.
        QCOMPARE(rows.Rows()[2].icon, siTransfer);
        // The last row is the new download, not the old row under another place.
        QVERIFY(rows.Rows()[2].result != rows.Rows()[1].result);

        // Switched off: the computer lists nothing.
        computers.Items(0)->SetActive(false);
        rows.Update(StatusEntries(computers, preferences, kNumbers));
        // A computer switched off drops all of its rows.
        QVERIFY(rows.Rows().empty());
    }

    // The window stays while the mouse is over it; after the mouse leaves it closes on the fourth
    // tick.
    void statusWindowCountdown()
    {
        test::TSandbox sandbox;
        THMPreferences preferences;
        TComputers computers(preferences, test::HeldStateOptions(sandbox.File("computers.ini")));
        TStatusWindow window(computers, preferences);
        bool inside = true;
        // A flag replaces the real mouse test, so the test decides where the mouse is.
        window.SetMouseInside([&inside] { return inside; });
        window.Popup();
        QVERIFY(window.isVisible());
        // Ten ticks with the mouse inside do not close the window.
        for (int tick = 0; tick < 10; ++tick) {
            window.Tick();
        }
        QVERIFY(window.isVisible());
        inside = false;
        // The window survives the first three ticks after the mouse leaves.
        for (int tick = 1; tick <= 3; ++tick) {
            window.Tick();
            QVERIFY2(window.isVisible(), qPrintable(QStringLiteral("closed on tick %1").arg(tick)));
        }
        // The fourth tick closes it.
        window.Tick();
        QVERIFY(!window.isVisible());
        // Toggle reopens the hidden window with the countdown back at kStart. A second Toggle
        // hides it again.
        window.Toggle();
        QVERIFY(window.isVisible());
        QCOMPARE(window.Countdown().Left(), TStatusCountdown::kStart);
        window.Toggle();
        QVERIFY(!window.isVisible());
    }

    void aboutWindow()
    {
        TAboutDialog about;
        QCOMPARE(about.Title().text(), QStringLiteral("Hivemeter 1.4.2"));
        QCOMPARE(about.windowTitle(), QStringLiteral("About Hivemeter"));
        // The home page and e-mail labels must carry their links as HTML anchors.
        QVERIFY(about.Homepage().text().contains(QStringLiteral("href=\"https://hivemeter.org/\"")));
        QVERIFY(about.Email().text().contains(QStringLiteral("href=\"mailto:")));
    }

    // One row per address in the order given; the names fill in as the lookups answer, and a
    // window closed while they run is left alone by them.
    void addressesWindow()
    {
        // Supplies a fixed pair of addresses in place of the machine's own, so the rows are
        // predictable.
        const auto loopback = [] {
            return std::vector<TLocalAddress>{{"127.0.0.1", "00:00:00:00:00:00"}, {"::1", ""}};
        };
        {
            TAddressesWindow window(nullptr, loopback);
            QSignalSpy updated(&window, &TAddressesWindow::updated);
            window.show();
            // Waits up to 10 seconds for the updated signal, which shows that the lookups have
            // answered.
            QVERIFY(updated.wait(10000));
            QVERIFY(window.Updated());
            QTreeWidget& list = window.List();
            QCOMPARE(list.topLevelItemCount(), 2);
            QCOMPARE(list.topLevelItem(0)->text(0), QStringLiteral("127.0.0.1"));
            // Column 2 shows the entry's second field, and column 1 holds the looked-up name.
            QCOMPARE(list.topLevelItem(0)->text(2), QStringLiteral("00:00:00:00:00:00"));
            QCOMPARE(list.topLevelItem(1)->text(0), QStringLiteral("::1"));
            for (int row = 0; row < 2; ++row) {
                const QString name = list.topLevelItem(row)->text(1);
                // Every name must be filled in and no longer the "..." placeholder.
                QVERIFY(!name.isEmpty() && name != QStringLiteral("..."));
            }
        }
        // Each window is deleted right after it is shown, while its lookups may still be running.
        // The QPointer becomes null on deletion.
        for (int round = 0; round < 5; ++round) {
            QPointer<TAddressesWindow> window = new TAddressesWindow(nullptr, loopback);
            window->show();
            QCoreApplication::processEvents();
            delete window;
        }
        // This leaves time for late lookup answers to arrive after their windows are gone.
        QTest::qWait(300);
        // The real address list has at least one entry.
        QVERIFY(LocalAddresses().size() >= 1);
    }
};

} // namespace
} // namespace hm

QTEST_MAIN(hm::TrayTest)
#include "tray_test.moc"
