#pragma once

#include "core/commands/command_plan.h"
#include "core/commands/command_runner.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;

namespace hm {

class TAsker;
class TComputers;
class TComputersTree;
class THMPreferences;
class THivemeterVST;
class TThreadQueue;

// The commands a BOINC manager sends: the toolbars "Projects", "Work", "Transfers" and "Hosts",
// the menu "Commands", the grids' context menus and the local client's modes. A command reads the
// focused row of the visible grid and the computers panel's selection, asks its questions, and
// hands its requests to the job queue: nothing here waits on a client.
class TCommandActions : public QObject
{
    Q_OBJECT

public:
    TCommandActions(TComputers& computers, const THMPreferences& preferences, TThreadQueue& jobs, TComputersTree& tree,
                    TAsker& asker, QMainWindow& window);
    ~TCommandActions() override;

    // The grid of the visible tab (none on a tab without one).
    void SetActiveGrid(std::function<THivemeterVST*()> activeGrid) { m_activeGrid = std::move(activeGrid); }

    // The four toolbars and the menu "Commands" (for the menu bar).
    void Build();

    QToolBar* toolbarHosts = nullptr;
    QToolBar* toolbarProjects = nullptr;
    QToolBar* toolbarResults = nullptr;
    QToolBar* toolbarTransfers = nullptr;
    QMenu* menuCommands = nullptr;
    // The windows the toolbars open (the main window opens them): always enabled.
    QAction* actAttachProjectWizard = nullptr;
    QAction* actConfigDialog = nullptr;
    QAction* actAccountManagerWizard = nullptr;
    // "Visit project website": rebuilt for the focused row's project.
    QMenu* menuVisitProject = nullptr;
    // "Local client": the run and network modes of this machine's client, without questions.
    QMenu* menuLocalClient = nullptr;

    // The command actions a grid's context menu offers on the tab of that grid layout.
    QList<QAction*> ContextActions(const std::string& layout) const;
    // Enables the toolbars for the tab whose grid has that layout (empty: a tab without a grid).
    void EnableForTab(const std::string& layout);
    // The focused row changed: the website submenu, "Show", the transfer items and "Detach"
    // follow it.
    void FocusChanged();

    // Runs a command as its menu item does.
    void Trigger(TCommandAction action, TCommandKind tag, std::int32_t duration = 0);
    // The local client's run (or network) mode, as the "Local client" items send it.
    void SetLocalMode(bool run, std::int32_t mode);
    // What a command reads: the focused row of the visible grid and the panel's selection.
    TCommandRow FocusedRow() const;
    TPanelSelection PanelSelection() const;
    TCommandRunner& Runner() { return m_runner; }
    // The action of a menu or toolbar item by its object name; none when there is none.
    QAction* Action(const QString& name) const;

private:
    QAction* Make(const char* name, const QString& caption, TCommandAction action, TCommandKind tag,
                  std::int32_t duration = 0, const QString& hint = {});
    // A toolbar button with a menu: the head runs its own command, the arrow opens the menu.
    QMenu* AddHead(QToolBar& toolbar, QAction* head);
    void BuildProjects();
    void BuildWork();
    void BuildTransfers();
    void BuildHosts();
    void BuildLocalClient();
    void OpenLink(const QAction& action);
    void UpdateLocalClientMenu();
    void Collect();

    TComputers& m_computers;
    const THMPreferences& m_preferences;
    TComputersTree& m_tree;
    TAsker& m_asker;
    QMainWindow& m_window;
    TCommandResolver m_resolver;
    TCommandRunner m_runner;
    QTimer m_collect;
    std::function<THivemeterVST*()> m_activeGrid;
    std::map<QString, QAction*> m_byName;
    QList<QAction*> m_projectActions;
    QList<QAction*> m_workActions;
    QList<QAction*> m_transferActions;
    QList<QAction*> m_hostActions;
    QAction* m_detach = nullptr;
    QAction* m_show = nullptr;
    QAction* m_showFull = nullptr;
    QAction* m_retry = nullptr;
    QAction* m_abortTransfer = nullptr;
    QAction* m_accountManagerSite = nullptr;
    // What the active tab allows before the focused row refines it.
    bool m_tabProjects = false;
    bool m_tabWork = false;
    bool m_tabTransfers = false;
};

} // namespace hm
