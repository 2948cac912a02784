// The client configuration editor under the offscreen platform: the grid a template gives, editing
// values in it, the computers it offers, files, and what it keeps in the settings.
#include "core/clientconfig/config_rows.h"
#include "core/clientconfig/template.h"
#include "core/computers/computers.h"
#include "core/foundation/file_io.h"
#include "core/jobs/thread_queue.h"
#include "core/settings/ini_file.h"
#include "core/settings/preferences.h"
#include "gui/clientconfig/client_config_window.h"
#include "gui/clientconfig/config_grid.h"
#include "scripted_asker.h"
#include "support/fake_tracker.h"
#include "support/sandbox.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTest>
#include <filesystem>

namespace hm {
namespace {

// Categories nest, and items carry type, default, bounds and texts with entities to unescape.
// Orphan lies outside every category and gets no row. Cc_config and secret are hidden by visible
// 0, alt has no type, and loose sits directly in the hidden cc_config.
constexpr const char* kTemplate = R"(<?xml version="1.0"?>
<items>
<item><tag>orphan</tag><type>bool</type></item>
<item><tag>cc_config</tag><type>category</type><visible>0</visible>
  <item><tag>log_flags</tag><type>category</type><name>Log &amp; flags</name><text>Flags &lt;help&gt;</text>
    <item><tag>task</tag><type>bool</type><default>1</default><name>Tasks</name>
      <text>Start &amp; end</text><hint>Hint &quot;task&quot;</hint></item>
    <item><tag>secret</tag><type>bool</type><default>0</default><visible>0</visible></item>
  </item>
  <item><tag>options</tag><type>category</type>
    <item><tag>ncpus</tag><type>integer</type><default>-1</default><min>-1</min><max>64</max></item>
    <item><tag>rec_half_life_days</tag><type>float</type><default>10</default><min>0.01</min><max>365</max></item>
    <item><tag>alt</tag><default>x</default></item>
  </item>
  <item><tag>loose</tag><type>bool</type></item>
</item>
</items>
)";

// These are the first three columns, which the tests read as name, type and value. The type column
// is read even while it is hidden.
QStringList Texts(const QTreeWidgetItem* row)
{
    return {row->text(0), row->text(1), row->text(2)};
}

// Mouse events go to the viewport, and visualRect is already in viewport coordinates, so its
// center is the point to click.
QPoint CellCenter(const TConfigGrid& grid, QTreeWidgetItem* row, int column)
{
    return grid.visualRect(grid.indexFromItem(row, column)).center();
}

// As the desktop delivers one: a click, then the double-click event and its release.
void DoubleClick(TConfigGrid& grid, QTreeWidgetItem* row, int column)
{
    const QPoint at = CellCenter(grid, row, column);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, at);
}

// Finds the open inline editor by its object name under the viewport. Nullptr means no editor of
// that type is open, and the tests wait for that to know an edit ended.
template <typename Editor> Editor* OpenEditor(TConfigGrid& grid)
{
    return grid.viewport()->findChild<Editor*>(QStringLiteral("editValue"));
}

class ClientConfigWindowTest : public QObject
{
    Q_OBJECT

    // A window over the fixture template, with computers whose trackers the test sets.
    struct TSetup
    {
        test::TSandbox sandbox;
        THMPreferences preferences;
        // Members are built in declaration order, so the sandbox and preferences exist before
        // computers, which needs both.
        TComputers computers{preferences, test::HeldStateOptions(sandbox.File("computers.ini"))};
        TThreadQueue queue;
        TIniFile settings;
        test::TScriptedAsker asker;

        // Writes the fixture as list_config.xml and hands the sandbox over as the sole template
        // directory, so every window from Window() loads it. The result of the write is ignored.
        TSetup() { (void)WriteFileAtomic(sandbox.File("list_config.xml"), kTemplate); }
        std::unique_ptr<TClientConfigWindow> Window()
        {
            return std::make_unique<TClientConfigWindow>(computers, queue, settings, asker,
                                                         std::vector<std::string>{sandbox.Path()});
        }
    };

private slots:
    void gridRowsFollowTheTemplate()
    {
        TTemplate config;
        QVERIFY(config.LoadFromText(kTemplate));
        // The comma passed here is the decimal separator the grid shows, so the value 2.50 later
        // reads 2,5 with its trailing zero dropped.
        TConfigGrid grid(config, ",");
        grid.Build();
        grid.show();

        // A row per category, in template order, over the settings directly in it; a setting
        // outside any category has none.
        QCOMPARE(grid.topLevelItemCount(), 3);
        QCOMPARE(grid.RowOf("orphan"), nullptr);
        const QTreeWidgetItem* top = grid.topLevelItem(0);
        QCOMPARE(top->text(0), QStringLiteral("cc_config"));
        // Nested categories still become top-level rows. Cc_config keeps its own hidden row over
        // its one direct setting, loose.
        QVERIFY(top->isHidden());
        QCOMPARE(top->childCount(), 1);
        const QTreeWidgetItem* flags = grid.topLevelItem(1);
        QCOMPARE(flags->text(0), QStringLiteral("Log & flags"));
        // A shown category starts expanded.
        QVERIFY(!flags->isHidden() && flags->isExpanded());
        QCOMPARE(flags->childCount(), 2);
        // The hidden setting secret still has a row, only hidden.
        QVERIFY(flags->child(1)->isHidden());
        QCOMPARE(grid.topLevelItem(2)->childCount(), 3);
        // The type column is hidden, yet Texts still reads it.
        QVERIFY(grid.isColumnHidden(ccType));

        QCOMPARE(Texts(grid.RowOf("task")), (QStringList{"Tasks", "bool", "yes"}));
        // The hint becomes the value cell's tooltip, with its entities unescaped.
        QCOMPARE(grid.RowOf("task")->toolTip(ccValue), QStringLiteral("Hint \"task\""));
        QCOMPARE(Texts(grid.RowOf("ncpus")), (QStringList{"ncpus", "integer", "-1"}));
        config.FindTag("rec_half_life_days")->SetValue("2.50");
        // The grid shows the changed template value once RefreshValues runs.
        grid.RefreshValues();
        QCOMPARE(Texts(grid.RowOf("rec_half_life_days")), (QStringList{"rec_half_life_days", "float", "2,5"}));
        QVERIFY(grid.RowOf("rec_half_life_days")->font(ccValue).bold()); // not at its default
        QVERIFY(!grid.RowOf("ncpus")->font(ccValue).bold());
        QCOMPARE(Texts(grid.RowOf("alt")), (QStringList{"alt", "string", "x"}));
    }

    void editingByDoubleClickAndKeys()
    {
        TTemplate config;
        QVERIFY(config.LoadFromText(kTemplate));
        TConfigGrid grid(config, ",");
        // A fixed size and an exposed window give the cells real rectangles to click.
        grid.resize(600, 400);
        grid.Build();
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QTreeWidgetItem* task = grid.RowOf("task");

        // A boolean toggles off the value column; a category ignores double-clicks.
        DoubleClick(grid, task, ccPreference);
        // Task defaulted to 1, so one toggle stores 0, shows no and marks the row bold as off its
        // default.
        QCOMPARE(config.FindTag("task")->Value(), std::string("0"));
        QCOMPARE(task->text(ccValue), QStringLiteral("no"));
        QVERIFY(task->font(ccPreference).bold());
        DoubleClick(grid, grid.topLevelItem(1), ccPreference);
        QCOMPARE(OpenEditor<QWidget>(grid), nullptr);

        // On the value column it gets its list.
        DoubleClick(grid, task, ccValue);
        auto* list = OpenEditor<QComboBox>(grid);
        QVERIFY(list != nullptr);
        QCOMPARE(list->currentText(), QStringLiteral("no"));
        // Index 1 of the list is yes. Choosing it stores 1, which is back at the default, so the
        // bold goes.
        list->setCurrentIndex(1);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_COMPARE(OpenEditor<QWidget>(grid), nullptr);
        QCOMPARE(config.FindTag("task")->Value(), std::string("1"));
        QVERIFY(!task->font(ccValue).bold());

        // A float takes a comma or a full stop and is kept with a full stop.
        QTreeWidgetItem* rate = grid.RowOf("rec_half_life_days");
        DoubleClick(grid, rate, ccPreference); // not a boolean: edits the value
        auto* number = OpenEditor<TFloatSpinBox>(grid);
        QVERIFY(number != nullptr);
        // The spin box takes its bounds from the template's min and max.
        QCOMPARE(number->minimum(), 0.01);
        QCOMPARE(number->maximum(), 365.0);
        number->selectAll();
        QTest::keyClicks(number, "0,5");
        QTest::keyClick(number, Qt::Key_Return);
        QTRY_COMPARE(OpenEditor<QWidget>(grid), nullptr);
        QCOMPARE(config.FindTag("rec_half_life_days")->Value(), std::string("0.5"));
        QCOMPARE(rate->text(ccValue), QStringLiteral("0,5"));
        DoubleClick(grid, rate, ccValue);
        number = OpenEditor<TFloatSpinBox>(grid);
        QVERIFY(number != nullptr);
        // Reopening shows the stored 0.5 in the grid's comma form.
        QCOMPARE(number->text(), QStringLiteral("0,5"));
        number->selectAll();
        QTest::keyClicks(number, "12.25");
        // Down ends the edit and moves on.
        QTest::keyClick(number, Qt::Key_Down);
        QTRY_COMPARE(OpenEditor<QWidget>(grid), nullptr);
        QCOMPARE(config.FindTag("rec_half_life_days")->Value(), std::string("12.25"));
        // Down committed 12.25 and made alt, the row after rec_half_life_days, current.
        QCOMPARE(grid.currentItem(), grid.RowOf("alt"));

        // An integer within the template's bounds; an unchanged value is no change.
        QTreeWidgetItem* cpus = grid.RowOf("ncpus");
        DoubleClick(grid, cpus, ccValue);
        auto* spin = OpenEditor<QSpinBox>(grid);
        QVERIFY(spin != nullptr);
        QCOMPARE(spin->minimum(), -1);
        QCOMPARE(spin->maximum(), 64);
        // Escape closes without storing. Return on the untouched value then stores nothing either,
        // so ncpus does not count as changed.
        QTest::keyClick(spin, Qt::Key_Escape);
        QTRY_COMPARE(OpenEditor<QWidget>(grid), nullptr);
        DoubleClick(grid, cpus, ccValue);
        QTest::keyClick(OpenEditor<QSpinBox>(grid), Qt::Key_Return);
        QTRY_COMPARE(OpenEditor<QWidget>(grid), nullptr);
        QVERIFY(!config.FindTag("ncpus")->HasChanged());

        // Text.
        DoubleClick(grid, grid.RowOf("alt"), ccValue);
        auto* line = OpenEditor<QLineEdit>(grid);
        QVERIFY(line != nullptr);
        // The line editor caps input at 1023 characters, and an ampersand is stored as typed.
        QCOMPARE(line->maxLength(), 1023);
        line->setText(QStringLiteral("R&D"));
        QTest::keyClick(line, Qt::Key_Return);
        QTRY_COMPARE(OpenEditor<QWidget>(grid), nullptr);
        QCOMPARE(config.FindTag("alt")->Value(), std::string("R&D"));
    }

    // Return inside the window's grid commits the edit without reaching the dialog: it stays
    // visible and its result stays Rejected.
    void enterInAnEditorDoesNotCloseTheWindow()
    {
        TSetup setup;
        auto window = setup.Window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        TConfigGrid& grid = window->Grid();
        // The row is scrolled into view first so its cell's rectangle lies on the viewport.
        grid.scrollToItem(grid.RowOf("alt"));
        DoubleClick(grid, grid.RowOf("alt"), ccValue);
        auto* line = OpenEditor<QLineEdit>(grid);
        QVERIFY(line != nullptr);
        line->setText(QStringLiteral("typed"));
        QTest::keyClick(line, Qt::Key_Return);
        QTRY_COMPARE(OpenEditor<QWidget>(grid), nullptr);
        QCOMPARE(window->Template().FindTag("alt")->Value(), std::string("typed"));
        QVERIFY(window->isVisible());
        QCOMPARE(window->result(), int(QDialog::Rejected)); // not accepted through "&Close"

        // The mouse over a row explains it.
        grid.scrollToItem(grid.RowOf("task"));
        QTest::mouseMove(grid.viewport(), CellCenter(grid, grid.RowOf("task"), ccPreference));
        // A setting's description is its text element, unescaped, under a header naming its tag
        // rather than its display name Tasks. A category shows its text under the plain header.
        QTRY_COMPARE(window->Description().text(), QStringLiteral("Start & end"));
        QCOMPARE(window->DescriptionHeader().text(), QStringLiteral("Description - task"));
        QTest::mouseMove(grid.viewport(), CellCenter(grid, grid.topLevelItem(1), ccPreference));
        QTRY_COMPARE(window->Description().text(), QStringLiteral("Flags <help>"));
        QCOMPARE(window->DescriptionHeader().text(), QStringLiteral("Description"));
    }

    // The sandbox holds no list_config.xml, so there is no template: no rows, and the description
    // area carries the message.
    void missingTemplateLeavesAnEmptyGrid()
    {
        test::TSandbox sandbox;
        THMPreferences preferences;
        TComputers computers(preferences, test::HeldStateOptions(sandbox.File("computers.ini")));
        TThreadQueue queue;
        TIniFile settings;
        test::TScriptedAsker asker;
        TClientConfigWindow window(computers, queue, settings, asker, {sandbox.Path()});
        window.show();
        QCOMPARE(window.Grid().topLevelItemCount(), 0);
        QVERIFY(window.Description().text().startsWith(QStringLiteral("Couldn't find file with template.")));
    }

    // Computers are offered when active, online and of a version that takes cc_config requests;
    // 5.0409 is refused while 5.051 passes. New entries start unticked, and the combo picks the
    // first.
    void computersOfferedAreTheReadyOnes()
    {
        TSetup setup;
        const auto add = [&](const char* name, double version) {
            // The fake tracker's version and online state are written directly by the test.
            TComputer* computer = setup.computers.Add({name, "127.0.0.1", "", 31416, {}, 0});
            test::FakeTracker(*computer).version = version;
            computer->SetActive(true);
            return computer;
        };
        TComputer* alpha = add("alpha", 7.2005);
        add("old", 5.0409); // 5.4.9: no cc_config requests
        add("gamma", 5.051);
        TComputer* idle = add("idle", 7.2005);
        idle->SetActive(false);

        auto window = setup.Window();
        window->show();
        QListWidget& list = window->ComputerList();
        QCOMPARE(list.count(), 2);
        QCOMPARE(list.item(0)->text(), QStringLiteral("alpha"));
        QCOMPARE(list.item(1)->text(), QStringLiteral("gamma"));
        QCOMPARE(list.item(0)->checkState(), Qt::Unchecked);
        QCOMPARE(window->ComputerCombo().currentText(), QStringLiteral("alpha"));
        list.item(1)->setCheckState(Qt::Checked);

        // Going offline drops a computer at the next tick; the others keep their ticks.
        test::FakeTracker(*alpha).online = false;
        setup.computers.Update();
        idle->SetActive(true);
        // Tick rebuilds the list. Alpha, now offline, goes; idle, now active, joins at the end;
        // gamma keeps its tick. The combo moves to gamma because alpha left it.
        window->Tick();
        QCOMPARE(list.count(), 2);
        QCOMPARE(list.item(0)->text(), QStringLiteral("gamma"));
        QCOMPARE(list.item(0)->checkState(), Qt::Checked);
        QCOMPARE(list.item(1)->text(), QStringLiteral("idle"));
        QCOMPARE(window->ComputerCombo().count(), 2);
        QCOMPARE(window->ComputerCombo().currentText(), QStringLiteral("gamma"));

        // Nothing ticked: nothing is asked or sent.
        list.item(0)->setCheckState(Qt::Unchecked);
        window->findChild<QAction*>(QStringLiteral("actSaveToClients"))->trigger();
        QCOMPARE(setup.asker.questions.size(), 0);
        // The one message is how the window reports that nothing is ticked.
        QCOMPARE(setup.asker.messages.size(), 1);
        // Ticked, and the question answered No.
        list.item(0)->setCheckState(Qt::Checked);
        setup.asker.answers = {QMessageBox::No};
        window->findChild<QAction*>(QStringLiteral("actSaveToClients"))->trigger();
        // The question counts the ticked computers, in the singular for one. After No, no job is
        // running.
        QCOMPARE(setup.asker.questions, QStringList{"Replace the client configuration of 1 computer?"});
        QCOMPARE(setup.queue.Running(), 0);
        // A name no computer has loads nothing.
        window->ComputerCombo().setEditable(true);
        window->ComputerCombo().setEditText(QStringLiteral("nobody"));
        // The combo text must name a known computer; nobody does not, so no load starts.
        window->findChild<QAction*>(QStringLiteral("actLoadFromClient"))->trigger();
        QVERIFY(!window->Loading());
    }

    void filesAndReset()
    {
        TSetup setup;
        auto window = setup.Window();
        window->show();
        const std::string path = setup.sandbox.File("cc_config.xml");
        // A lambda returning the sandbox path replaces the chooser, so no file dialog opens for
        // save or load.
        window->SetFileChooser([&](QWidget*, bool) { return QString::fromStdString(path); });
        QAction* save = window->findChild<QAction*>(QStringLiteral("actSaveToFile"));
        QAction* load = window->findChild<QAction*>(QStringLiteral("actLoadFromFile"));
        QAction* reset = window->findChild<QAction*>(QStringLiteral("actClear"));

        // Everything at its default: no file, and the user is told.
        save->trigger();
        QVERIFY(!std::filesystem::exists(path));
        QCOMPARE(setup.asker.messages.size(), 1);

        window->Template().FindTag("task")->SetValue("0");
        window->Template().FindTag("ncpus")->SetValue("4");
        save->trigger();
        // Only values off their default are written, each inside its category and the cc_config
        // root. Each level indents two spaces and lines end in CR LF.
        QCOMPARE(ReadWholeFile(path).value_or(""),
                 std::string("<cc_config>\r\n  <log_flags>\r\n    <task>0</task>\r\n"
                             "  </log_flags>\r\n  <options>\r\n    <ncpus>4</ncpus>\r\n"
                             "  </options>\r\n</cc_config>\r\n"));
        // Clear puts every value back to its default, and the grid follows at once.
        reset->trigger();
        QCOMPARE(window->Template().FindTag("ncpus")->Value(), std::string("-1"));
        QCOMPARE(window->Grid().RowOf("ncpus")->text(ccValue), QStringLiteral("-1"));
        // Loading the saved file restores both values and the bold marks.
        load->trigger();
        QCOMPARE(window->Template().FindTag("ncpus")->Value(), std::string("4"));
        QCOMPARE(window->Grid().RowOf("task")->text(ccValue), QStringLiteral("no"));
        QVERIFY(window->Grid().RowOf("task")->font(ccValue).bold());
        // A missing file gives false and a second message.
        QVERIFY(!window->LoadFromFile(QString::fromStdString(setup.sandbox.File("missing.xml"))));
        QCOMPARE(setup.asker.messages.size(), 2);
    }

    void sizeComesFromAndGoesToTheSettings()
    {
        TSetup setup;
        auto window = setup.Window();
        // Without stored settings the window opens at 600 by 500.
        QCOMPARE(window->size(), QSize(600, 500));
        QCOMPARE(window->windowTitle(), QStringLiteral("Core client configuration"));
        QCOMPARE(window->objectName(), QStringLiteral("TfrmClientPrefs"));
        // The clear-from-clients button exists but would stay hidden when the window shows.
        QVERIFY(!window->findChild<QWidget*>(QStringLiteral("btnClearFromClients"))->isVisibleTo(window.get()));
        window->resize(700, 450);
        // Destroying the window writes its size under Program as ClientConfigWidth and
        // ClientConfigHeight, and the next window reads them back.
        window.reset();
        QCOMPARE(setup.settings.ReadInteger("Program", "ClientConfigWidth", 0), 700);
        QCOMPARE(setup.settings.ReadInteger("Program", "ClientConfigHeight", 0), 450);
        window = setup.Window();
        QCOMPARE(window->size(), QSize(700, 450));
    }
};

} // namespace
} // namespace hm

// QTEST_MAIN creates the application and runs each private slot as a test. The moc include
// compiles the Q_OBJECT class declared in this file.
QTEST_MAIN(hm::ClientConfigWindowTest)
#include "client_config_window_test.moc"
