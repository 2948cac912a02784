/*
 * Shows six preference pages beside a tree of their names and keeps every edit in the dialog's own
 * copy of the preferences. The constructor makes the pages, registers each with AddPage (stacked
 * index stored in the tree item under kPageRole), wires tree selection to ShowPage, and then lets
 * each page Fill itself from the copy before the first item is selected. A label at the bottom
 * shows hints from the tree, the sample grid and status-tip events. The sample grid's column
 * layout is loaded from the config on construction and saved again in the destructor under one
 * key. OK accepts only when the keyboard focus is outside the number editors.
 */
#include "gui/settings/preferences_dialog.h"

#include "core/foundation/translate.h"
#include "core/settings/hm_config.h"
#include "gui/foundation/qt_text.h"
#include "gui/settings/design_sample_grid.h"
#include "gui/settings/look_page.h"

#include <QAbstractSpinBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusTipEvent>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace hm {

namespace {

// One key for both the load in the constructor and the save in the destructor, so the two must
// agree.
constexpr const char* kLayoutName = "DesignSetup";
// Item data role that holds a page's index in the stacked widget; AddPage writes it and both the
// parent search and the selection handler read it.
constexpr int kPageRole = Qt::UserRole + 1;

} // namespace

// m_preferences is initialised from `live`, so the pages below edit this copy and `live` stays as
// it was until the opener takes Result().
TPreferencesDialog::TPreferencesDialog(const THMPreferences& live, THMConfig& config, TAsker& asker, QWidget* parent)
    : QDialog(parent), m_preferences(live), m_config(config), m_tree(new QTreeWidget(this)),
      m_panels(new QStackedWidget(this)), m_info(new QLabel(this))
{
    setObjectName(QStringLiteral("TfrmPreferences"));
    setWindowTitle(Tr("Preferences"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(780, 560);
    // Default folder picker, a modal directory dialog parented to the dialog. It is stored before
    // the pages are made because two of them are handed it.
    m_pickFolder = [this](const QString& caption, const QString& start) {
        return QFileDialog::getExistingDirectory(this, caption, start);
    };

    m_tree->setObjectName(QStringLiteral("treePreferences"));
    m_tree->setHeaderHidden(true);
    m_tree->setItemsExpandable(false);
    m_tree->setRootIsDecorated(false);
    m_tree->setFixedWidth(170);
    m_tree->setMouseTracking(true);
    // The pages are made before AddPage runs, because AddPage puts the widget into the stack. Each
    // page is handed the dialog's copy of the preferences.
    m_program = new TProgramPage(m_preferences, m_panels);
    m_client = new TClientPage(m_preferences, asker, m_pickFolder, m_panels);
    m_look = new TLookPage(m_preferences, m_panels);
    m_tasks = new TTasksPage(m_preferences, m_panels);
    m_logs = new TLogsPage(m_preferences, asker, m_pickFolder, m_panels);
    m_confirmations = new TConfirmationsPage(m_preferences, m_panels);
    // Stacked indexes follow this call order: Program 0, Local client 1, Look 2, Tasks 3, Logs 4,
    // Confirmations 5. The last argument names a parent by that index, so Local client goes under
    // Program (0) and Logs under Tasks (3). AddPage searches only pages already added, so a parent
    // must come first.
    AddPage(m_program, N_("Program"), N_("Hivemeter related program preferences"), -1);
    AddPage(m_client, N_("Local client"), N_("Preferences for the use of the local BOINC client in Hivemeter"), 0);
    AddPage(m_look, N_("Look"), N_("Preferences for the look of Hivemeter"), -1);
    AddPage(m_tasks, N_("Tasks"), N_("Preferences for the Tasks tab"), -1);
    AddPage(m_logs, N_("Logs"), N_("Preferences for the log and Completed tab"), 3);
    AddPage(m_confirmations, N_("Confirmations"), N_("Setup for the confirmation messages used in Hivemeter"), -1);
    // The user cannot fold items (setItemsExpandable false), so the children are opened once here
    // and stay visible.
    m_tree->expandAll();

    m_info->setObjectName(QStringLiteral("lblInfo"));
    m_info->setWordWrap(true);
    m_info->setFrameShape(QFrame::StyledPanel);
    // Room for two wrapped lines of a hint plus a little frame padding, so a long hint does not
    // make the dialog grow.
    m_info->setMinimumHeight(m_info->fontMetrics().lineSpacing() * 2 + 8);
    m_info->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(Tr("&Ok"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(Tr("&Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setStatusTip(Tr("Close dialog without saving changes"));
    // The button box would accept on its own; OK first looks where the keyboard focus is.
    connect(ok, &QPushButton::clicked, this, &TPreferencesDialog::OkClicked);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* pages = new QHBoxLayout;
    pages->addWidget(m_tree);
    pages->addWidget(m_panels, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_info, 1);
    bottom->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(pages, 1);
    layout->addLayout(bottom);

    // Collects the spin boxes of the three pages that have them; OkClicked checks the focus
    // against this list.
    for (const auto& edits : {m_look->NumberEdits(), m_tasks->NumberEdits(), m_logs->NumberEdits()}) {
        m_numberEdits.insert(m_numberEdits.end(), edits.begin(), edits.end());
    }
    TDesignSampleGrid& grid = m_look->SampleGrid();
    // A stored layout is applied only when the config says it fits this grid; otherwise the grid
    // keeps its built-in columns.
    if (m_config.LayoutFits(grid, kLayoutName)) {
        m_config.LoadLayoutEx(grid, kLayoutName);
    }
    connect(&grid, &TDesignSampleGrid::hintChanged, m_info, &QLabel::setText);
    // Picking a tree item shows its page and puts its description in the info label. The null
    // check covers the signal sent when there is no current item.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item != nullptr) {
            ShowPage(item->data(0, kPageRole).toInt());
            m_info->setText(item->statusTip(0));
        }
    });

    // Filling happens after all connections exist. Each page's Fill suppresses its own
    // write-backs, so loading the widgets does not change the copy.
    m_program->Fill();
    m_client->Fill();
    m_look->Fill();
    m_tasks->Fill();
    m_logs->Fill();
    m_confirmations->Fill();
    // Selecting the first item fires currentItemChanged, which shows page 0 and its description.
    m_tree->setCurrentItem(m_tree->topLevelItem(0));
}

// Runs on OK and Cancel alike, so column widths changed in the sample grid are kept either way.
TPreferencesDialog::~TPreferencesDialog()
{
    m_config.SaveLayoutEx(m_look->SampleGrid(), kLayoutName);
}

QString TPreferencesDialog::InfoText() const
{
    return m_info->text();
}

// Adds the panel to the stack and makes a bold tree item that carries the stack index plus a
// translated tooltip and status tip. A negative parentPage makes a top-level item; otherwise the
// item goes under the top-level item whose stored index equals parentPage.
void TPreferencesDialog::AddPage(QWidget* panel, const char* name, const char* description, int parentPage)
{
    const int page = m_panels->addWidget(panel);
    QTreeWidgetItem* item = nullptr;
    if (parentPage < 0) {
        item = new QTreeWidgetItem(m_tree);
    } else {
        QTreeWidgetItem* parent = nullptr;
        for (int top = 0; top < m_tree->topLevelItemCount() && parent == nullptr; ++top) {
            if (m_tree->topLevelItem(top)->data(0, kPageRole).toInt() == parentPage) {
                parent = m_tree->topLevelItem(top);
            }
        }
        item = new QTreeWidgetItem(parent);
    }
    item->setText(0, Tr(name));
    item->setData(0, kPageRole, page);
    item->setToolTip(0, Tr(description));
    item->setStatusTip(0, Tr(description));
    QFont bold = m_tree->font();
    bold.setBold(true);
    item->setFont(0, bold);
}

void TPreferencesDialog::ShowPage(int page)
{
    m_panels->setCurrentIndex(page);
}

// Return in a spin box presses the default OK button. When the focus is a listed spin box or
// inside one (its line edit, found by isAncestorOf), the click only ends the typing and the dialog
// stays open. For example, typing 7 in the last-days field and pressing Return keeps the dialog
// open with 7 taken.
void TPreferencesDialog::OkClicked()
{
    // Return in these fields takes the number typed; it must not close the dialog as well.
    const QWidget* focus = focusWidget();
    const bool inNumber =
        std::any_of(m_numberEdits.begin(), m_numberEdits.end(), [focus](const QAbstractSpinBox* edit) {
            return focus != nullptr && (focus == edit || edit->isAncestorOf(focus));
        });
    if (!inNumber) {
        accept();
    }
}

// Status-tip events from widgets under the mouse reach the dialog. Returning true keeps QDialog
// from passing them on.
bool TPreferencesDialog::event(QEvent* event)
{
    // The hint of the control under the mouse; leaving it keeps the last one readable.
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        // Leaving a widget sends an empty tip; ignoring it keeps the last hint readable.
        if (!tip.isEmpty()) {
            m_info->setText(tip);
        }
        return true;
    }
    return QDialog::event(event);
}

} // namespace hm
