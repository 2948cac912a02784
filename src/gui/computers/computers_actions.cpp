/*
 * Connects the seven computer actions to the tree, the registry and the computers dialog, and
 * places them in the toolbar and in the tree's context menu. Setup and adding go through a
 * replaceable opener that runs the dialog modally. Removing, monitoring and refreshing act
 * directly on the tree's selection. Results are reported only through listChanged and saveAsked,
 * and whoever listens rebuilds the tree and saves.
 */
#include "gui/computers/computers_actions.h"

#include "core/computers/computers.h"
#include "core/settings/preferences.h"
#include "gui/computers/computers_dialog.h"
#include "gui/computers/computers_tree.h"
#include "gui/foundation/asker.h"
#include "gui/foundation/qt_text.h"
#include "gui/foundation/tool_bar.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

namespace hm {

TComputersActions::TComputersActions(TComputers& computers, TComputersTree& tree, const THMPreferences& preferences,
                                     TAsker& asker, QWidget* window)
    : QObject(window), m_computers(computers), m_tree(tree), m_preferences(preferences), m_asker(asker),
      m_window(window)
{
    actSetupLocation = MakeAction(this, "actSetupLocation", Tr("Setup"), Tr("Open the computers setup"));
    actAddComputer = MakeAction(this, "actAddComputer", Tr("Add a computer"), Tr("Add a new computer"));
    actAddComputer->setIconText(Tr("Add"));
    actDelComputer = MakeAction(this, "actDelComputer", Tr("Remove computer"), Tr("Remove the selected computer"));
    actDelComputer->setIconText(Tr("Remove"));
    actRenameComputer = MakeAction(this, "actRenameComputer", Tr("Rename"), Tr("Renames the selected computer"));
    actPauseComputer =
        MakeAction(this, "actPauseComputer", Tr("Stop monitoring"), Tr("Stop monitoring of the selected computers"));
    actResumeComputer =
        MakeAction(this, "actResumeComputer", Tr("Start monitoring"), Tr("Start monitoring of the selected computers"));
    actRefreshLocation =
        MakeAction(this, "actRefreshLocation", Tr("Refresh"), Tr("Start an update at the selected computers now"));
    actRefreshLocation->setShortcut(Qt::Key_F5);
    actRefreshLocation->setShortcutContext(Qt::ApplicationShortcut);

    // This is the default opener, which SetDialogOpener can replace. The removing callback drops
    // the tree node before the dialog deletes the computer. The client data folder is shown only
    // when the preferences load a client.
    m_opener = [this](TComputer* selected, bool adding) {
        TComputersDialog dialog(m_computers, selected, m_asker, m_window);
        if (m_preferences.ClientLoad) {
            dialog.SetLocalClientFolder(ToQString(m_preferences.ClientDataFolder()));
        }
        dialog.SetRemoving([this](TComputer& computer) { m_tree.RemoveComputerNode(&computer); });
        if (adding) {
            dialog.AddComputer();
        }
        dialog.exec();
    };

    // Setup opens on the current node's computer. The root node or no current node gives null, so
    // no computer is preselected.
    connect(actSetupLocation, &QAction::triggered, this,
            [this] { OpenSetup(m_tree.ComputerOfNode(m_tree.currentItem())); });
    connect(actAddComputer, &QAction::triggered, this, &TComputersActions::AddComputer);
    connect(actDelComputer, &QAction::triggered, this, &TComputersActions::RemoveComputer);
    // saveAsked is emitted as soon as editing starts. A committed rename emits it again through
    // the tree's renamed signal.
    connect(actRenameComputer, &QAction::triggered, this, [this] {
        m_tree.StartRename();
        emit saveAsked();
    });
    connect(actPauseComputer, &QAction::triggered, this, [this] { SetMonitoring(false); });
    connect(actResumeComputer, &QAction::triggered, this, [this] { SetMonitoring(true); });
    connect(actRefreshLocation, &QAction::triggered, this, &TComputersActions::RefreshNow);
    // A double-click in the tree refreshes the same way as the Refresh action.
    connect(&m_tree, &TComputersTree::refreshAsked, this, &TComputersActions::RefreshNow);
    connect(&m_tree, &TComputersTree::renamed, this, &TComputersActions::saveAsked);

    // customContextMenuRequested is only emitted under the CustomContextMenu policy. The menu is
    // built anew each time, and the click position is mapped from viewport coordinates to the
    // screen.
    m_tree.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        QMenu menu(&m_tree);
        FillMenu(menu);
        menu.exec(m_tree.viewport()->mapToGlobal(position));
    });
}

void TComputersActions::FillToolbar(QToolBar& toolbar) const
{
    toolbar.addAction(actSetupLocation);
    toolbar.addSeparator();
    toolbar.addAction(actAddComputer);
    toolbar.addAction(actDelComputer);
    toolbar.addSeparator();
    toolbar.addAction(actPauseComputer);
    toolbar.addAction(actResumeComputer);
    toolbar.addAction(actRefreshLocation);
}

void TComputersActions::FillMenu(QMenu& menu) const
{
    menu.addAction(actSetupLocation);
    menu.addSeparator();
    menu.addAction(actAddComputer);
    menu.addAction(actDelComputer);
    menu.addAction(actRenameComputer);
    menu.addSeparator();
    menu.addAction(actPauseComputer);
    menu.addAction(actResumeComputer);
    menu.addAction(actRefreshLocation);
}

void TComputersActions::OpenSetup(TComputer* selected, bool adding)
{
    // The flag stops a second dialog from opening while the first one's exec loop can still
    // trigger actions. listChanged is emitted after every dialog, even when nothing changed.
    if (m_dialogOpen || !m_opener) {
        return;
    }
    m_dialogOpen = true;
    m_opener(selected, adding);
    m_dialogOpen = false;
    emit listChanged();
}

void TComputersActions::AddComputer()
{
    OpenSetup(nullptr, true);
}

void TComputersActions::RemoveComputer()
{
    // Exactly one selected node is required. If that node is the root, ComputerOfNode gives null
    // and nothing happens.
    if (m_tree.selectedItems().size() != 1) {
        m_asker.Tell(TAsker::Information, Tr("You can only remove one computer at once."));
        return;
    }
    const QTreeWidgetItem* node = m_tree.currentItem();
    TComputer* computer = m_tree.ComputerOfNode(node);
    if (computer == nullptr) {
        return;
    }
    // Confirmation is asked only when cfRemoveLocation is set and cfNone is not. The node is
    // deleted before the computer, so the tree never holds a node for a computer already deleted.
    const TConfirmations confirmations = m_preferences.Confirmations;
    if (confirmations.Contains(cfRemoveLocation) && !confirmations.Contains(cfNone) &&
        !m_asker.Confirm(Tr("Are you sure you want remove %1?").arg(ToQString(computer->Name())))) {
        return;
    }
    m_tree.RemoveComputerNode(computer);
    m_computers.Delete(computer);
    emit listChanged();
}

// When the root or no node is selected, SelectedComputers gives every computer, so monitoring and
// refresh then act on all of them.
std::vector<TComputer*> TComputersActions::Addressed() const
{
    return m_tree.SelectedComputers();
}

void TComputersActions::SetMonitoring(bool active)
{
    // saveAsked is emitted even when no computer was addressed.
    for (TComputer* computer : Addressed()) {
        computer->SetActive(active);
    }
    emit saveAsked();
}

void TComputersActions::RefreshNow()
{
    // Refreshing changes no setting, so no signal is emitted.
    for (TComputer* computer : Addressed()) {
        computer->ForceRefresh();
    }
}

} // namespace hm
