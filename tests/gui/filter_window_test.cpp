// The filter window under the offscreen platform: which sheets a view gets, the lists it loads,
// live check marks, its buttons, and what "&Ok", "A&pply" and "&Cancel" write.
#include "core/foundation/file_io.h"
#include "core/settings/preferences.h"
#include "gui/filters/filter_window.h"
#include "support/fake_tracker.h"
#include "support/sandbox.h"

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <filesystem>

namespace hm {
namespace {

// Gathers the objectName of every tab the sheet widget still shows, in tab order, so each case
// compares both which sheets a view gets and their order.
QStringList VisibleSheets(const TFilterWindow& window)
{
    QStringList names;
    for (int i = 0; i < window.Sheets()->count(); ++i) {
        if (window.Sheets()->isTabVisible(i)) {
            names << window.Sheets()->widget(i)->objectName();
        }
    }
    return names;
}

// Reads each item's text from top to bottom, which lets one comparison cover the whole list, the
// leading "---" entry included.
QStringList Items(const QListWidget& list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i) {
        texts << list.item(i)->text();
    }
    return texts;
}

// Finds a push button among the page's descendants by object name; with no such child it yields
// null, and the click that follows fails the test.
QPushButton* Button(QWidget& page, const char* name)
{
    return page.findChild<QPushButton*>(QString::fromLatin1(name));
}

class FilterWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void SheetsByKindOfView()
    {
        test::TSandbox sandbox;
        TViewFilters filters(sandbox.File("filter.ini"));
        TFilterWindow window(filters, nullptr);
        struct TCase
        {
            TFilterView view;
            QStringList sheets;
        };
        const TCase cases[] = {
            {fvProjects, {"tabProjects", "tabUsers", "tabTeams", "tabProjectStatus"}},
            {fvTasks, {"tabProjects", "tabResultStatus"}},
            {fvTransfers, {"tabProjects"}},
            {fvMessages, {"tabProjects", "tabDebug", "tabOtherMessages"}},
        };
        for (const TCase& c : cases) {
            // Making the last tab current first shows that Prepare moves the window to the view's
            // first visible sheet instead of keeping whichever sheet was open.
            window.Sheets()->setCurrentIndex(window.Sheets()->count() - 1);
            window.Prepare(c.view);
            QCOMPARE(VisibleSheets(window), c.sheets);
            QCOMPARE(window.Sheets()->currentWidget()->objectName(), c.sheets.front());
        }
        // The task states under their labels, all shown in a new filter.
        const QListWidget* states = window.ListOf("tabResultStatus");
        QVERIFY(states != nullptr);
        // Items are indexed by the state value: row rsRunning carries the label Running, and a new
        // filter starts with every state checked.
        QCOMPARE(states->count(), 20);
        QCOMPARE(states->item(rsRunning)->text(), QStringLiteral("Running"));
        QCOMPARE(states->item(rsRunning)->checkState(), Qt::Checked);
        QCOMPARE(window.ListOf("tabProjectStatus")->item(10)->text(), QStringLiteral("Retrying communication"));
        QVERIFY(window.ListOf("tabDebug")->count() == 25);
    }

    // Marks count at once; Cancel writes nothing and the next showing takes the file's marks
    // back; Ok writes the lists and the switches.
    void LiveMarksCancelAndOk()
    {
        test::TSandbox sandbox;
        THMPreferences preferences;
        // One active computer whose fake tracker holds a single project; the window builds its
        // project list from these computers.
        TComputers computers(preferences, test::HeldStateOptions(sandbox.File("computers.ini")));
        TComputer* computer = computers.Add({"one", "h", "", 31416, {}, 0});
        computer->SetActive(true);
        TProject& project = test::FakeTracker(*computer).projects.Add();
        project.master_url = "http://einstein/";
        project.project_name = "Einstein@Home";

        const std::string file = sandbox.File("filter.ini");
        TViewFilters filters(file);
        TIniFile settings(sandbox.File("hivemeter.ini"));
        TFilterWindow window(filters, &settings);
        window.SetComputers(&computers);
        // Counting filtersChanged proves that a mark takes effect on the click itself, before any
        // button is pressed.
        QSignalSpy changed(&window, &TFilterWindow::filtersChanged);

        window.Prepare(fvTasks);
        window.show();
        QListWidget* projects = window.ListOf("tabProjects");
        QCOMPARE(Items(*projects), (QStringList{"---", "Einstein@Home"}));
        QCOMPARE(projects->item(1)->checkState(), Qt::Checked);

        projects->item(1)->setCheckState(Qt::Unchecked);
        QCOMPARE(changed.count(), 1);
        QVERIFY(filters.HideTask("Einstein@Home", rsRunning));

        // reject writes no filter file, yet the unchecked mark keeps hiding the task until the
        // next Prepare reloads the marks, after which the project is checked and shown again.
        window.reject();
        QVERIFY(!std::filesystem::exists(file));
        QVERIFY2(filters.HideTask("Einstein@Home", rsRunning), "Cancel leaves the marks in effect");
        window.Prepare(fvTasks);
        QCOMPARE(projects->item(1)->checkState(), Qt::Checked);
        QVERIFY(!filters.HideTask("Einstein@Home", rsRunning));

        // The buttons act on the list of the active sheet.
        window.show();
        window.Sheets()->setCurrentWidget(window.Sheets()->findChild<QWidget*>("tabResultStatus"));
        QWidget& states = *window.Sheets()->currentWidget();
        QListWidget* stateList = window.ListOf("tabResultStatus");
        stateList->item(rsRunning)->setCheckState(Qt::Unchecked);
        // Invert flips every item on the current sheet only: Running goes from unchecked to
        // checked and WaitingRun from checked to unchecked, and the change hides WaitingRun tasks
        // at once.
        QTest::mouseClick(Button(states, "btnInvert"), Qt::LeftButton);
        QCOMPARE(stateList->item(rsRunning)->checkState(), Qt::Checked);
        QCOMPARE(stateList->item(rsWaitingRun)->checkState(), Qt::Unchecked);
        QVERIFY(filters.HideTask("Einstein@Home", rsWaitingRun));
        QCOMPARE(projects->item(1)->checkState(), Qt::Checked); // other lists stay
        // Select all checks every state again, so WaitingRun tasks show; the Aborted mark removed
        // right after is what the saved file must keep.
        QTest::mouseClick(Button(states, "btnSelectAll"), Qt::LeftButton);
        QVERIFY(!filters.HideTask("Einstein@Home", rsWaitingRun));
        stateList->item(rsAborted)->setCheckState(Qt::Unchecked);

        filters.SetUseFilter(fvTasks, true);
        window.accept();
        QVERIFY(!window.isVisible());
        // accept stores the marks with CRLF line ends: the state list sits under a [resultstatus]
        // section keyed by number with 0 for unchecked, and a checked project is stored by name
        // with 1.
        const std::string text = ReadWholeFile(file).value_or("");
        QVERIFY2(text.find("[resultstatus]") != std::string::npos, text.c_str());
        QVERIFY(text.find("15=0\r\n") != std::string::npos);
        QVERIFY(text.find("Einstein@Home=1\r\n") != std::string::npos);
        QCOMPARE(settings.ReadString("UseFilter", "1", ""), std::string("1"));

        // A fresh filter object reading the same file gets the marks back: Aborted stays hidden
        // and Running is shown.
        TViewFilters reread(file);
        reread.Load();
        QVERIFY(reread.HideTask("Einstein@Home", rsAborted));
        QVERIFY(!reread.HideTask("Einstein@Home", rsRunning));
    }

    void MessageOptionsAndActions()
    {
        test::TSandbox sandbox;
        TViewFilters filters(sandbox.File("filter.ini"));
        TFilterWindow window(filters, nullptr);
        QSignalSpy changed(&window, &TFilterWindow::filtersChanged);
        window.Prepare(fvMessages);
        // The message count starts at 1000. While the window shows, it is the spin box value,
        // otherwise the stored count, so reject drops the 300 and Apply keeps it.
        QCOMPARE(window.MessageCount(), 1000);
        window.show();
        auto* count = window.findChild<QSpinBox*>("editMessagesCount");
        count->setValue(300);
        QCOMPARE(window.MessageCount(), 300); // the spin box while the window shows
        window.reject();
        QCOMPARE(window.MessageCount(), 1000); // the stored count otherwise
        window.show();
        count->setValue(300);
        QVERIFY(window.Apply());
        window.hide();
        QCOMPARE(window.MessageCount(), 300);

        QObject owner;
        // The use action starts unchecked because the transfers filter is off; checking it
        // switches the filter on and emits filtersChanged exactly once.
        QAction* use = window.MakeUseAction(fvTransfers, &owner);
        QVERIFY(use->isCheckable());
        QVERIFY(!use->isChecked());
        changed.clear();
        use->setChecked(true);
        QVERIFY(filters.UseFilter(fvTransfers));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(window.MakeEditAction(fvTransfers, &owner)->text(), QStringLiteral("Edit filter"));
    }
};

} // namespace
} // namespace hm

// QTEST_MAIN creates a full application object, which the window's widgets need.
QTEST_MAIN(hm::FilterWindowTest)
#include "filter_window_test.moc"
