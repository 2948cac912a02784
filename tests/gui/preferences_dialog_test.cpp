// The preferences dialog: it edits a copy, each page's controls reach that copy, and the rules of
// the fields (ports, "all" days, languages, task-state moves, design "Set" and "Default").
#include "core/foundation/translate.h"
#include "core/model/result_state.h"
#include "core/settings/hm_config.h"
#include "gui/settings/design_sample_grid.h"
#include "gui/settings/look_page.h"
#include "gui/settings/preference_choices.h"
#include "gui/settings/preferences_dialog.h"
#include "gui/settings/x_color_box.h"
#include "scripted_asker.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEnterEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

namespace hm {
namespace {

// Design number the Look-page tests focus, edit and toggle; the "Task paused" part of
// setDefaultAndLinkFonts clicks this same row, and design 8 serves as the neighbour that must keep
// its defaults.
constexpr int kPausedDesign = 9;

// Everything the preferences store would write, designs included.
std::string SavedText(THMPreferences& preferences)
{
    // Starting from an empty config store means the text holds only what Save writes, so two such
    // texts compare every stored field, designs included; that is how the tests prove the live
    // preferences were left alone.
    THMConfig config({});
    preferences.Save(config);
    return config.Text();
}

// Baseline handed to every dialog: default designs, exactly two confirmations (exit and abort
// result), the default task order and LastDays 2; confirmationsRoundTrip relies on those two
// checks, and portField on the default client port 31416 left in place here.
THMPreferences LivePreferences()
{
    THMPreferences live;
    live.InstallDefaultDesigns();
    live.Confirmations = {cfExit, cfAbortResult};
    live.TasksPriority = THMPreferences::DefaultTasksPriority();
    live.LastDays = 2;
    return live;
}

// Each private slot is a separate Qt test case that builds its own dialog on a fresh
// LivePreferences copy, edits through the widgets, then reads Result() for the edits and the live
// object for proof that nothing leaked back.
class PreferencesDialogTest : public QObject
{
    Q_OBJECT

    template <typename Widget> static Widget* Child(const QWidget& parent, const char* name)
    {
        // Controls are found by object name among all descendants; qFatal stops the run with "no
        // child <name>" instead of letting a renamed control surface later as a null dereference.
        auto* widget = parent.findChild<Widget*>(QString::fromLatin1(name));
        if (widget == nullptr) {
            qFatal("no child %s", name);
        }
        return widget;
    }

    static void ShowPage(TPreferencesDialog& dialog, const QString& name)
    {
        // Pages are picked by their exact caption in the tree, searched recursively so nested
        // pages count; the comparison with 1 catches a caption that is missing or appears twice.
        auto* tree = Child<QTreeWidget>(dialog, "treePreferences");
        const auto items = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(items.size(), 1);
        tree->setCurrentItem(items.front());
    }

    // Rows follow the grid's own order, not the design number, so a linear scan maps number to
    // row; -1 means the design has no row.
    static int RowOfDesign(const TDesignSampleGrid& grid, int number)
    {
        for (int row = 0; row < grid.Model().RowCount(); ++row) {
            if (grid.DesignAt(row) == number) {
                return row;
            }
        }
        return -1;
    }

    static void FocusDesign(TDesignSampleGrid& grid, int number)
    {
        // Making a cell on the name column current is what loads that design into the Look page's
        // sample, as setDefaultAndLinkFonts shows by the panel text switching from "select a row"
        // to "Sample Text".
        grid.setCurrentIndex(grid.Model().index(RowOfDesign(grid, number), TDesignSampleGrid::colDesignName));
    }

    static void ChooseColor(TXColorBox& box, const char* name)
    {
        const int index = box.findText(QString::fromLatin1(name));
        QVERIFY(index >= 0);
        // setCurrentIndex does not emit activated, so the signal is emitted by hand to reach the
        // page the way a user's pick would; an unknown colour name fails at the QVERIFY above.
        box.setCurrentIndex(index);
        emit box.activated(index);
    }

private slots:
    // Checks the port parser on its own and then the client port edit that uses it.
    void portField()
    {
        // The table pins the accepted range 1..65535 with leading zeros allowed ("08080" is 8080);
        // empty, zero, too large, letters, a leading space or a sign all give no port, written
        // here as -1.
        const struct
        {
            const char* text;
            int port; // -1: not a port
        } cases[] = {
            {"31416", 31416}, {"1", 1},      {"65535", 65535}, {"08080", 8080}, {"", -1},    {"0", -1},
            {"65536", -1},    {"99999", -1}, {"123456", -1},   {"12a", -1},     {" 80", -1}, {"-1", -1},
        };
        for (const auto& c : cases) {
            // value_or(-1) folds the empty optional into -1 so one column covers both outcomes.
            QCOMPARE(PortOfText(c.text).value_or(-1), c.port);
        }

        THMPreferences live = LivePreferences();
        THMConfig config({});
        test::TScriptedAsker asker;
        TPreferencesDialog dialog(live, config, asker);
        auto* port = Child<QLineEdit>(dialog, "editClientPort");
        QCOMPARE(port->text(), QStringLiteral("31416"));
        // Clearing the field leaves 31416 in the copy: empty text is not a port, so the last valid
        // value stands instead of becoming zero.
        port->selectAll();
        QTest::keyClick(port, Qt::Key_Backspace);
        QCOMPARE(dialog.Result().ClientPort, 31416);
        // Keys that are not digits are refused as typed, so "3a1b2 8-" ends up as "3128", and that
        // valid port reaches the copy at once.
        QTest::keyClicks(port, "3a1b2 8-");
        QCOMPARE(port->text(), QStringLiteral("3128"));
        QCOMPARE(dialog.Result().ClientPort, 3128);
        // Of the two 9s only one is kept, leaving "31289", which is within 65535 and becomes the
        // result.
        QTest::keyClicks(port, "99");
        QCOMPARE(port->text(), QStringLiteral("31289"));
        QCOMPARE(dialog.Result().ClientPort, 31289);
        QCOMPARE(Child<QLineEdit>(dialog, "editClientPassword")->echoMode(), QLineEdit::Password);
        // The live object still holds the original port because every edit went to the dialog's
        // copy.
        QCOMPARE(live.ClientPort, 31416);
    }

    // Covers the "all" spelling of LastDays in the helpers and in the spin box.
    void lastDaysAll()
    {
        // Zero and any negative value both display as "all".
        QCOMPARE(LastDaysText(0), QStringLiteral("all"));
        QCOMPARE(LastDaysText(-3), QStringLiteral("all"));
        QCOMPARE(LastDaysText(7), QStringLiteral("7"));
        // "all" means 0 whatever its case and surrounding spaces; numbers up to the bound pass.
        // The intermediate column marks text that may still become valid while typing, empty or a
        // prefix such as "al", which the spin box lets stand instead of refusing the key.
        const struct
        {
            const char* text;
            int days; // -1: no value
            bool intermediate;
        } cases[] = {
            {"all", 0, true},    {"ALL", 0, true},   {" all ", 0, true}, {"0", 0, false},  {"1000", 1000, false},
            {"1001", -1, false}, {"abc", -1, false}, {"", -1, true},     {"al", -1, true}, {"-1", -1, false},
        };
        for (const auto& c : cases) {
            const QString text = QString::fromLatin1(c.text);
            // The second argument 1000 is the upper bound, which is why "1000" passes and "1001"
            // yields nothing.
            QCOMPARE(LastDaysOfText(text, 1000).value_or(-1), c.days);
            QCOMPARE(LastDaysIntermediate(text), c.intermediate);
        }

        // In the dialog: 0 shows "all" the next time, and "all" typed sets 0.
        THMPreferences live = LivePreferences();
        live.LastDays = 0;
        THMConfig config({});
        test::TScriptedAsker asker;
        TPreferencesDialog dialog(live, config, asker);
        auto* days = Child<QSpinBox>(dialog, "spinLastDays");
        // With LastDays 0 the box shows the word "all", not the digit 0.
        QCOMPARE(days->text(), QStringLiteral("all"));
        days->selectAll();
        QTest::keyClicks(days, "12");
        QCOMPARE(dialog.Result().LastDays, 12);
        days->selectAll();
        // After select-all the leading x is refused, since "x" is neither valid nor intermediate;
        // "all" then builds up through intermediate prefixes and sets LastDays back to 0.
        QTest::keyClicks(days, "xall");
        QCOMPARE(days->text(), QStringLiteral("all"));
        QCOMPARE(dialog.Result().LastDays, 0);
        QCOMPARE(live.LastDays, 0);
    }

    // Covers the language entry format, the catalogue scan and the language combo.
    void languages()
    {
        // The code is taken from the last parenthesised group that closes the entry, so "a (b)
        // (sr@latin)" gives "sr@latin"; "automatic", an unclosed group and empty parentheses all
        // give "", the value the combo's automatic entry stores.
        const struct
        {
            const char* entry;
            const char* code;
        } cases[] = {
            {"Deutsch (de)", "de"},           {"automatic", ""},  {"português, Brasil (pt_BR)", "pt_BR"},
            {"a (b) (sr@latin)", "sr@latin"}, {"broken (de", ""}, {"()", ""},
        };
        for (const auto& c : cases) {
            QCOMPARE(LanguageOfEntry(c.entry), std::string(c.code));
        }
        QCOMPARE(LanguageEntryText("de"), QStringLiteral("Deutsch (de)"));

        // The catalogues found in the folder the translation layer reads.
        QTemporaryDir locale;
        // A throwaway locale tree: de and fr carry the program's catalogue, nl only a differently
        // named one, plus a loose file. Only de and fr count, listed as de, fr although fr was
        // created first.
        const std::filesystem::path root = locale.path().toStdString();
        for (const char* file :
             {"fr/LC_MESSAGES/hivemeter.mo", "de/LC_MESSAGES/hivemeter.mo", "nl/LC_MESSAGES/other.mo"}) {
            std::filesystem::create_directories((root / file).parent_path());
            std::ofstream(root / file) << "catalogue";
        }
        std::ofstream(root / "README") << "not a language";
        QCOMPARE(CatalogueLanguages(root.string()), (std::vector<std::string>{"de", "fr"}));
        // The dialog reads its language list from the folder given here; the argument-less call at
        // the end switches it back so later tests don't see these fake catalogues.
        InitTranslations(root.string());

        THMPreferences live = LivePreferences();
        live.Language = "fr";
        THMConfig config({});
        test::TScriptedAsker asker;
        TPreferencesDialog dialog(live, config, asker);
        auto* combo = Child<QComboBox>(dialog, "comboLanguage");
        // Three entries, automatic first, then de and fr in the scanned order; the live value "fr"
        // is preselected by its entry text.
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(0), QStringLiteral("automatic"));
        QCOMPARE(combo->currentText(), LanguageEntryText("fr"));
        QVERIFY(combo->statusTip().startsWith(QStringLiteral("Choose the program language.")));
        // Row 1 is "de" because the languages follow the automatic entry in the scanned order; row
        // 0 stores the empty code.
        emit combo->activated(1);
        QCOMPARE(dialog.Result().Language, std::string("de"));
        emit combo->activated(0);
        QCOMPARE(dialog.Result().Language, std::string());
        QCOMPARE(live.Language, std::string("fr"));
        InitTranslations();
    }

    // Covers moving task states in the priority list, in the helper and through the Tasks page.
    void taskStateMoves()
    {
        std::vector<int> order{4, 7, 9};
        // Moves past either end or from an index outside the list return false and leave the order
        // as it was; a valid move swaps neighbours, so moving index 1 down turns {4, 7, 9} into
        // {4, 9, 7}.
        QVERIFY(!MoveTaskState(order, 0, -1));
        QVERIFY(!MoveTaskState(order, 2, 1));
        QVERIFY(!MoveTaskState(order, 5, -1));
        QCOMPARE(order, (std::vector<int>{4, 7, 9}));
        QVERIFY(MoveTaskState(order, 1, 1));
        QCOMPARE(order, (std::vector<int>{4, 9, 7}));
        // Even an incomplete list such as {3, 1} comes back with one entry per result state,
        // starting with state 0.
        QCOMPARE(TaskStateOrder({3, 1}).size(), std::size_t(kResultStateCount));
        QCOMPARE(TaskStateOrder({3, 1}).front(), 0);

        THMPreferences live = LivePreferences();
        const std::vector<int> before = live.TasksPriority;
        THMConfig config({});
        test::TScriptedAsker asker;
        TPreferencesDialog dialog(live, config, asker);
        auto* list = Child<QListWidget>(dialog, "listTaskPriority");
        auto* up = Child<QToolButton>(dialog, "btnTaskStateUp");
        auto* down = Child<QToolButton>(dialog, "btnTaskStateDown");
        QCOMPARE(list->count(), kResultStateCount);
        // Rows list state texts in priority order, so row 3 shows the state at before[3].
        QCOMPARE(list->item(3)->text(), QString::fromUtf8(ResultStateText(static_cast<TResultState>(before[3]))));

        list->setCurrentRow(0);
        // At the first row "up" is disabled, at the last row "down" is; calling MoveSelected past
        // an end directly changes nothing either, so the order still equals before.
        QVERIFY(!up->isEnabled());
        dialog.findChild<TTasksPage*>()->MoveSelected(-1);
        list->setCurrentRow(kResultStateCount - 1);
        QVERIFY(!down->isEnabled());
        dialog.findChild<TTasksPage*>()->MoveSelected(1);
        QCOMPARE(dialog.Result().TasksPriority, before);

        list->setCurrentRow(3);
        // Down on row 3 swaps positions 3 and 4 in the copy, and the selection follows the moved
        // item to row 4.
        down->click();
        std::vector<int> expected = before;
        std::swap(expected[3], expected[4]);
        QCOMPARE(dialog.Result().TasksPriority, expected);
        QCOMPARE(list->currentRow(), 4);
        QCOMPARE(list->item(4)->text(), QString::fromUtf8(ResultStateText(static_cast<TResultState>(before[3]))));
        QCOMPARE(live.TasksPriority, before);
    }

    void cancelLeavesTheLivePreferencesAndOkCarriesEveryChange()
    {
        // The same edits run once ending in Cancel and once in OK; in both cases the live store
        // must save the same text as before and Result() must hold every edit, because the dialog
        // never writes back and applying is left to the caller.
        for (const bool ok : {false, true}) {
            THMPreferences live = LivePreferences();
            const std::string saved = SavedText(live);
            THMConfig config({});
            test::TScriptedAsker asker;
            TPreferencesDialog dialog(live, config, asker);
            dialog.show();

            // One click toggles a checkbox, so the later asserts also pin the defaults: run at
            // startup, no background and their opposites start off, close to tray, indicator and
            // XML log start on.
            Child<QCheckBox>(dialog, "checkRunAtStartup")->click();
            Child<QCheckBox>(dialog, "checkCloseToTray")->click();
            QTest::keyClicks(Child<QLineEdit>(dialog, "editClientPassword"), "secret");
            Child<QLineEdit>(dialog, "editClientParameter")->clear();
            QTest::keyClicks(Child<QLineEdit>(dialog, "editClientParameter"), "--allow_remote_gui_rpc");
            Child<QCheckBox>(dialog, "checkNoBackground")->click();
            Child<QCheckBox>(dialog, "checkShowIndicator")->click();
            Child<QDoubleSpinBox>(dialog, "spinSlowProgress")->setValue(0.4);
            Child<QCheckBox>(dialog, "checkLogXML")->click();
            // Confirmation rows are indexed by the TConfirmation value, so item(cfExit) is the
            // exit confirmation.
            Child<QListWidget>(dialog, "listConfirmations")->item(cfExit)->setCheckState(Qt::Unchecked);

            TLookPage& look = dialog.LookPage();
            TDesignSampleGrid& grid = look.SampleGrid();
            // The red background reaches design 9 only through Set, while toggling design 18 in
            // the grid switches it off in the copy directly.
            FocusDesign(grid, kPausedDesign);
            ChooseColor(*Child<TXColorBox>(dialog, "colorBackground"), "Red");
            Child<QPushButton>(dialog, "btnSet")->click();
            grid.ToggleEnabled(RowOfDesign(grid, 18));

            if (ok) {
                Child<QPushButton>(dialog, "btnOk")->click();
                QCOMPARE(dialog.result(), int(QDialog::Accepted));
            } else {
                Child<QPushButton>(dialog, "btnCancel")->click();
                QCOMPARE(dialog.result(), int(QDialog::Rejected));
            }
            QCOMPARE(SavedText(live), saved);

            const THMPreferences& copy = dialog.Result();
            QVERIFY(copy.RunAtStartup && !copy.CloseToTray);
            QCOMPARE(copy.ClientPassword, std::string("secret"));
            QCOMPARE(copy.ClientParameter, std::string("--allow_remote_gui_rpc"));
            QVERIFY(copy.Designs.NoBackground && !copy.ShowIndicator && !copy.LogXML);
            QCOMPARE(copy.SlowProgress, 0.4);
            QCOMPARE(copy.Confirmations, (TConfirmations{cfAbortResult}));
            QCOMPARE(copy.Designs.Get(kPausedDesign)->Background, RgbColor(255, 0, 0));
            // Design 18 is off in the copy but still on in the live store.
            QVERIFY(!copy.Designs.Get(18)->Enabled);
            QVERIFY(live.Designs.Get(18)->Enabled);

            // What the opener does after OK.
            live.Assign(dialog.Result());
            QCOMPARE(SavedText(live), SavedText(dialog.Result()));
        }
    }

    // Return inside a spin box must only commit the number; elsewhere it presses OK.
    void returnInNumberEditsDoesNotClose()
    {
        THMPreferences live = LivePreferences();
        THMConfig config({});
        test::TScriptedAsker asker;
        TPreferencesDialog dialog(live, config, asker);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // A design is focused first so the font size edit has a sample to change.
        FocusDesign(dialog.LookPage().SampleGrid(), kPausedDesign);
        const struct
        {
            const char* page;
            const char* edit;
        } edits[] = {{"Look", "spinFontSize"},
                     {"Look", "spinBlendFactor"},
                     {"Tasks", "spinSlowProgress"},
                     {"Logs", "spinLastDays"}};
        // The blend factor edit sits on the second tab of the Look page, the other Look edit on
        // the first, so the tab is switched before each edit gets focus.
        auto* tabs = Child<QTabWidget>(dialog, "tabsLook");
        for (const auto& edit : edits) {
            ShowPage(dialog, QString::fromLatin1(edit.page));
            auto* spin = Child<QAbstractSpinBox>(dialog, edit.edit);
            tabs->setCurrentIndex(QByteArray(edit.edit) == "spinBlendFactor" ? 1 : 0);
            spin->setFocus();
            QVERIFY(spin->hasFocus());
            spin->selectAll();
            QTest::keyClicks(spin, "9");
            QTest::keyClick(spin, Qt::Key_Return);
            // result() 0 means neither accepted nor rejected: the dialog is still open after
            // Return.
            QVERIFY2(dialog.isVisible() && dialog.result() == 0, edit.edit);
        }
        // The typed 9 replaced each value, so blend factor, LastDays and the sample's font size
        // all read 9.
        QCOMPARE(dialog.Result().SelectionBlendFactor, std::uint8_t(9));
        QCOMPARE(dialog.Result().LastDays, 9);
        QCOMPARE(dialog.LookPage().Sample().Font.Size, 9);

        // Elsewhere Return is OK.
        ShowPage(dialog, QStringLiteral("Logs"));
        auto* check = Child<QCheckBox>(dialog, "checkLogResults");
        check->setFocus();
        // On a checkbox Return accepts the dialog.
        QTest::keyClick(check, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void confirmationsRoundTrip()
    {
        THMPreferences live = LivePreferences();
        THMConfig config({});
        test::TScriptedAsker asker;
        // Held by pointer so the dialog can be destroyed and rebuilt on the same config and asker.
        auto dialog = std::make_unique<TPreferencesDialog>(live, config, asker);
        auto* list = Child<QListWidget>(*dialog, "listConfirmations");
        QCOMPARE(list->count(), kConfirmationCount);
        // Row 0 is the "don't ask" entry, and every row's index is its TConfirmation value.
        QCOMPARE(list->item(0)->text(), QStringLiteral("Don't ask at all"));
        QCOMPARE(list->item(cfRetryComm)->text(), QStringLiteral("Retry communication"));
        for (int row = 0; row < list->count(); ++row) {
            QCOMPARE(list->item(row)->checkState() == Qt::Checked, row == cfExit || row == cfAbortResult);
        }
        list->item(cfExit)->setCheckState(Qt::Unchecked);
        // Checking the "don't ask" row does not clear the other checks: the result holds cfNone
        // together with cfAbortResult and cfGetWork.
        list->item(cfNone)->setCheckState(Qt::Checked);
        list->item(cfGetWork)->setCheckState(Qt::Checked);
        const TConfirmations edited{cfNone, cfAbortResult, cfGetWork};
        QCOMPARE(dialog->Result().Confirmations, edited);
        QCOMPARE(live.Confirmations, (TConfirmations{cfExit, cfAbortResult}));

        // A dialog opened on the result shows the same checks.
        live.Assign(dialog->Result());
        dialog = std::make_unique<TPreferencesDialog>(live, config, asker);
        list = Child<QListWidget>(*dialog, "listConfirmations");
        for (int row = 0; row < list->count(); ++row) {
            QCOMPARE(list->item(row)->checkState() == Qt::Checked, edited.Contains(static_cast<TConfirmation>(row)));
        }
    }

    // Covers copying a sample into designs, with and without linked fonts, and the Look page's
    // Set, Default and enable check.
    void setDefaultAndLinkFonts()
    {
        // On the designs alone.
        TDesignsList designs;
        InstallDefaultDesigns(designs, THMPreferences::DefaultFont());
        TDesign sample;
        sample.Font.Name = "DejaVu Sans";
        SetFontSize(sample.Font, 12);
        sample.Background = RgbColor(1, 2, 3);
        sample.Progress = RgbColor(4, 5, 6);
        sample.Enabled = false;
        // Without linking, font and colours go to design 9 only, and its Enabled flag is kept even
        // though the sample's is false; design 8 keeps the default font.
        SetDesignFromSample(designs, kPausedDesign, sample, false);
        QCOMPARE(designs.Get(kPausedDesign)->Font, sample.Font);
        QCOMPARE(designs.Get(kPausedDesign)->Background, RgbColor(1, 2, 3));
        QCOMPARE(designs.Get(kPausedDesign)->Progress, RgbColor(4, 5, 6));
        QVERIFY(designs.Get(kPausedDesign)->Enabled);
        QCOMPARE(designs.Get(8)->Font, THMPreferences::DefaultFont());
        // SetFontSize keeps Height in step: size 12 is stored with Height -16, so comparing fonts
        // covers both fields.
        QCOMPARE(sample.Font.Height, -16);
        sample.Font.Bold = true;
        // With linking, every design in the list gets the sample's font, but colours only go to
        // design 9; design 8 keeps its catalogue start background.
        SetDesignFromSample(designs, kPausedDesign, sample, true);
        for (int position = 0; position < designs.Count(); ++position) {
            QCOMPARE(designs.Get(designs.NumberAt(position))->Font, sample.Font);
        }
        QCOMPARE(designs.Get(8)->Background, FindDesignInfo(8)->startBackground);
        TDesignsList sparse;
        // On an empty list, setting design 21 creates that one entry.
        SetDesignFromSample(sparse, 21, sample, false);
        QCOMPARE(sparse.Count(), 1);
        QCOMPARE(sparse.Get(21)->Background, RgbColor(1, 2, 3));

        // In the dialog: the sample changes first, the design only with "Set".
        THMPreferences live = LivePreferences();
        THMConfig config({});
        test::TScriptedAsker asker;
        TPreferencesDialog dialog(live, config, asker);
        TLookPage& look = dialog.LookPage();
        TDesignSampleGrid& grid = look.SampleGrid();
        auto* panel = Child<TSamplePanel>(dialog, "pnlSample");
        // Until a row is focused the panel shows "select a row" and has no design to preview.
        QCOMPARE(panel->Text(), QStringLiteral("select a row"));
        FocusDesign(grid, kPausedDesign);
        QCOMPARE(panel->Text(), QStringLiteral("Sample Text"));
        QCOMPARE(look.Sample().Background, live.Designs.Get(kPausedDesign)->Background);

        // These edits change only the sample; design 9 in the copy keeps font size 8 until Set is
        // pressed.
        Child<QSpinBox>(dialog, "spinFontSize")->setValue(14);
        Child<QListWidget>(dialog, "listFontStyle")->item(1)->setCheckState(Qt::Checked);
        ChooseColor(*Child<TXColorBox>(dialog, "colorProgress"), "Navy");
        QCOMPARE(look.Sample().Font.Size, 14);
        QVERIFY(look.Sample().Font.Italic);
        QCOMPARE(dialog.Result().Designs.Get(kPausedDesign)->Font.Size, 8);
        Child<QPushButton>(dialog, "btnSet")->click();
        // A reference into the copy, read again after the later clicks to see what they did to
        // design 9.
        const TDesign& paused = *dialog.Result().Designs.Get(kPausedDesign);
        QVERIFY(paused.Font.Size == 14 && paused.Font.Italic);
        // The Navy pick is stored as RgbColor(0, 0, 128).
        QCOMPARE(paused.Progress, RgbColor(0, 0, 128));
        QCOMPARE(dialog.Result().Designs.Get(8)->Font.Size, 8);

        // "Default" resets the sample; "Set" with "Link fonts" gives every design its font.
        Child<QPushButton>(dialog, "btnDefault")->click();
        // Default resets the sample's colours and font and moves the size box back to 8, while
        // design 9 itself keeps size 14 because no Set followed.
        QCOMPARE(look.Sample().Background, RgbColor(115, 216, 115));
        QCOMPARE(look.Sample().Progress, kDefaultProgressColor);
        QCOMPARE(look.Sample().Font, THMPreferences::DefaultFont());
        QCOMPARE(Child<QSpinBox>(dialog, "spinFontSize")->value(), 8);
        QCOMPARE(paused.Font.Size, 14);
        Child<QSpinBox>(dialog, "spinFontSize")->setValue(10);
        Child<QCheckBox>(dialog, "checkLinkFonts")->setChecked(true);
        // With "Link fonts" checked, Set gives every catalogued design size 10; design 9 keeps its
        // Navy progress colour, and the live store still has the default font.
        Child<QPushButton>(dialog, "btnSet")->click();
        for (const TDesignInfo& info : DesignCatalogue()) {
            QCOMPARE(dialog.Result().Designs.Get(info.number)->Font.Size, 10);
        }
        QCOMPARE(paused.Progress, RgbColor(0, 0, 128));
        QCOMPARE(live.Designs.Get(kPausedDesign)->Font, THMPreferences::DefaultFont());

        // Unchecking "Task paused" switches the design off; its row keeps its colours.
        dialog.show();
        ShowPage(dialog, QStringLiteral("Look"));
        const int row = RowOfDesign(grid, kPausedDesign);
        grid.scrollTo(grid.Model().index(row, TDesignSampleGrid::colDesignName));
        const QRect cell = grid.visualRect(grid.Model().index(row, TDesignSampleGrid::colDesignName));
        // A click on the check area inside the name cell switches design 9 off in the copy while
        // its grid row keeps the same background; a second click switches it on again.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CheckRect(cell).center());
        QVERIFY(!dialog.Result().Designs.Get(kPausedDesign)->Enabled);
        QCOMPARE(grid.DesignOf(*grid.Model().GetRowAt(row))->Background, paused.Background);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CheckRect(cell).center());
        QVERIFY(dialog.Result().Designs.Get(kPausedDesign)->Enabled);
        const int normal = RowOfDesign(grid, 0);
        // Toggling design 0's row leaves it enabled.
        grid.ToggleEnabled(normal);
        QVERIFY(dialog.Result().Designs.Get(0)->Enabled);
    }

    void gridOptionsShowOnTheSampleAtOnce()
    {
        THMPreferences live = LivePreferences();
        THMConfig config({});
        test::TScriptedAsker asker;
        TPreferencesDialog dialog(live, config, asker);
        TDesignSampleGrid& grid = dialog.LookPage().SampleGrid();
        // One row per catalogued design, each with an example value from 21 to 80.
        QCOMPARE(grid.Model().RowCount(), int(DesignCatalogue().size()));
        QCOMPARE(grid.Model().headerData(1, Qt::Horizontal).toString(), QStringLiteral("Design"));
        QCOMPARE(grid.Model().FooterText(TDesignSampleGrid::colDesignExample), QStringLiteral("Footer"));
        for (int row = 0; row < grid.Model().RowCount(); ++row) {
            const double example = grid.Model().GetRowAt(row)->Floats(TDesignSampleGrid::colDesignExample);
            QVERIFY(example >= 21 && example <= 80);
        }
        QVERIFY(grid.ShowIndicator());
        // Each option reaches the grid as soon as its control changes, before OK: indicator off,
        // footer ftNone, header wrapping opposite to ShortenHeader, blend factor 200.
        Child<QCheckBox>(dialog, "checkShowIndicator")->click();
        QVERIFY(!grid.ShowIndicator());
        Child<QCheckBox>(dialog, "checkTotalRow")->click();
        QCOMPARE(grid.ShowFooter(), ftNone);
        QCOMPARE(dialog.Result().TotalRow, ftNone);
        Child<QCheckBox>(dialog, "checkShortenHeader")->click();
        QCOMPARE(grid.WrapHeaderText(), dialog.Result().ShortenHeader == false);
        Child<QSpinBox>(dialog, "spinBlendFactor")->setValue(200);
        QCOMPARE(grid.SelectionBlendFactor(), 200);
        ChooseColor(*Child<TXColorBox>(dialog, "colorSelectionBack"), "Teal");
        // Teal is stored as RgbColor(0, 128, 128) and used as the focused selection colour, while
        // the live store keeps clHighlight.
        QCOMPARE(grid.FocusedSelectionColor(), RgbColor(0, 128, 128));
        QCOMPARE(dialog.Result().SelectionBackColor, RgbColor(0, 128, 128));
        QCOMPARE(live.SelectionBackColor, clHighlight);
    }

    void sampleGridLayoutIsKept()
    {
        THMPreferences live = LivePreferences();
        THMConfig config({});
        test::TScriptedAsker asker;
        {
            TPreferencesDialog dialog(live, config, asker);
            // The dialog is destroyed at the end of this block, and its grid header layout lands
            // in the config section "DesignSetupHeader"; a new dialog on the same config comes
            // back with width 222.
            dialog.LookPage().SampleGrid().header()->resizeSection(TDesignSampleGrid::colDesignTabs, 222);
        }
        QVERIFY(config.SectionExists("DesignSetupHeader"));
        TPreferencesDialog dialog(live, config, asker);
        QCOMPARE(dialog.LookPage().SampleGrid().header()->sectionSize(TDesignSampleGrid::colDesignTabs), 222);
    }

    void foldersAreChosenAndChecked()
    {
        QTemporaryDir home;
        TSettingsPaths paths;
        // The default client data folder lies inside the temporary folder and does not exist yet.
        paths.ClientDataDir = (home.path() + QStringLiteral("/client")).toStdString();
        THMPreferences live(paths);
        THMConfig config({});
        test::TScriptedAsker asker;
        TPreferencesDialog dialog(live, config, asker);
        QString picked;
        // The folder dialog is replaced by a lambda returning picked, so each browse click takes
        // whatever picked holds at that moment.
        dialog.SetFolderPicker([&picked](const QString&, const QString&) { return picked; });
        auto* data = Child<QLabel>(dialog, "lblClientData");
        auto* browse = Child<QPushButton>(dialog, "btnClientData");
        // With no folder chosen the label's status tip shows the default path.
        QCOMPARE(data->statusTip(), QString::fromStdString(paths.ClientDataDir));

        // A folder that does not exist brings one message and leaves ClientData empty.
        picked = home.path() + QStringLiteral("/missing");
        browse->click();
        QCOMPARE(asker.messages.size(), 1);
        QVERIFY(dialog.Result().ClientData.empty());
        picked = home.path();
        browse->click();
        QCOMPARE(dialog.Result().ClientData, home.path().toStdString());
        QCOMPARE(data->statusTip(), home.path());
        // Once the default folder exists, picking it stores an empty ClientData, the same as not
        // choosing one; the Default button clears an earlier choice the same way.
        picked = QString::fromStdString(paths.ClientDataDir);
        std::filesystem::create_directories(paths.ClientDataDir);
        browse->click();
        QVERIFY(dialog.Result().ClientData.empty());
        picked = home.path();
        browse->click();
        Child<QPushButton>(dialog, "btnClientDataDefault")->click();
        QVERIFY(dialog.Result().ClientData.empty());
        QVERIFY(live.ClientData.empty());

        // The log folder through the store's setter; a folder without a client is taken with a warning.
        Child<QPushButton>(dialog, "btnLogPath")->click();
        // LogPath() returns the folder with a trailing slash; the client path is taken even though
        // the asker's message count rises to 2, and an empty pick leaves the log path as it was.
        QCOMPARE(dialog.Result().LogPath(), home.path().toStdString() + "/");
        Child<QPushButton>(dialog, "btnClientPath")->click();
        QCOMPARE(dialog.Result().ClientPath, home.path().toStdString());
        QCOMPARE(asker.messages.size(), 2);
        picked.clear();
        Child<QPushButton>(dialog, "btnLogPath")->click();
        QCOMPARE(dialog.Result().LogPath(), home.path().toStdString() + "/");
    }

    void infoShowsTheHintUnderTheMouse()
    {
        THMPreferences live = LivePreferences();
        THMConfig config({});
        test::TScriptedAsker asker;
        TPreferencesDialog dialog(live, config, asker);
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Preferences"));
        QCOMPARE(dialog.InfoText(), QStringLiteral("Hivemeter related program preferences"));
        ShowPage(dialog, QStringLiteral("Logs"));
        QCOMPARE(dialog.InfoText(), QStringLiteral("Preferences for the log and Completed tab"));

        ShowPage(dialog, QStringLiteral("Look"));
        auto* set = Child<QPushButton>(dialog, "btnSet");
        // A synthetic enter event stands in for the mouse reaching the button, which puts the
        // button's hint into the info text.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), set->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(set, &enter);
        QCOMPARE(dialog.InfoText(), QStringLiteral("Accepts the changes and changes the design to the new settings"));

        TDesignSampleGrid& grid = dialog.LookPage().SampleGrid();
        const int row = RowOfDesign(grid, 17);
        // Entering a cell of design 17 shows that design's description as the info text.
        emit grid.entered(grid.Model().index(row, TDesignSampleGrid::colDesignTabs));
        QCOMPARE(dialog.InfoText(), QStringLiteral("The marked task finished with an error"));
    }
};

} // namespace
} // namespace hm

// QTEST_MAIN creates the QApplication and runs every private slot of the class in declaration
// order.
QTEST_MAIN(hm::PreferencesDialogTest)
#include "preferences_dialog_test.moc"
