#pragma once

#include "gui/mainwindow/close_policy.h"
#include "gui/mainwindow/refresh_cycle.h"
#include "gui/tray/tray_summary.h"

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QDialog;
class QDockWidget;

namespace hm {

class TAsker;
class TCommandActions;
class TComputers;
class TComputersActions;
class TComputersTree;
class TFilterWindow;
class TMainStatusBar;
class THMConfig;
class THMPreferences;
class THivemeterVST;
class TMainActions;
class TProgram;
class TStatusPanel;
class TStatusWindow;
class TTrayIcon;
class TView;
class TViewFilters;
class TViewPages;
struct TLogNotice;
enum TFilterView : int;
struct TStartupState;

// The main window of the program it borrows: the views on movable tabs, the computers panel and
// the status panel. It drives everything from one 100 ms timer, and keeps what the user arranged
// in the settings when the program ends.
class THivemeter : public QMainWindow, private TRefreshTarget
{
    Q_OBJECT

public:
    // Makes the views of the tabs, their pages children of `parent`.
    using TViewFactory = std::function<std::vector<std::unique_ptr<TView>>(QWidget* parent)>;
    // The program's views.
    static std::vector<std::unique_ptr<TView>> ProgramViews(QWidget* parent);

    // `asker` (none: message boxes) asks the questions; `makeViews` (none: ProgramViews) makes
    // the tabs.
    explicit THivemeter(TProgram& program, TAsker* asker = nullptr, TViewFactory makeViews = {});
    ~THivemeter() override;

    TProgram& Program() const { return m_program; }
    TComputers& Computers() const;
    THMPreferences& Preferences() const;
    TViewFilters& Filters() const;
    TFilterWindow& FilterWindow() const { return *m_filterWindow; }
    TMainStatusBar& MainStatusBar() const { return *m_statusBar; }
    TComputersTree& ComputersTree() const { return *m_tree; }
    TComputersActions& ComputersActions() const { return *m_computersActions; }
    TCommandActions& CommandActions() const { return *m_commands; }
    TMainActions& Actions() const { return *m_actions; }
    TViewPages& Pages() const { return *m_pages; }
    TStatusPanel& StatusPanel() const { return *m_status; }
    TTrayIcon& TrayIcon() const { return *m_tray; }
    TStatusWindow& StatusWindow() const { return *m_statusWindow; }
    // Whether the desktop shows the program's icon in a notification area (so that closing and
    // hiding can go to it); tests switch it.
    bool TrayAvailable() const { return m_trayAvailable; }
    void SetTrayAvailable(bool available);
    TRefreshCycle& Cycle() { return m_cycle; }
    const TStartupState& Startup() const;
    // The count text of the view last rebuilt, as the status bar shows it.
    QString SummaryText() const;

    // The program log's notices for the status panel.
    void AddNotices(const std::vector<TLogNotice>& notices);
    // Another start of the program wants this one in front.
    void Activate();
    // Closing, exiting and the end of the session, with the questions the preferences want.
    void RequestClose(TCloseRequest request);
    bool Exiting() const { return m_exiting; }

signals:
    // The shutdown has run: everything is saved and the refreshes are stopped.
    void finished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    // TRefreshTarget
    bool StartUpPending() override;
    void StartUp() override;
    void CheckVersions() override;
    void UpdateComputers() override;
    bool WindowVisible() const override;
    void ShowComputers() override;
    void ShowActiveView() override;
    void UpdateTray() override;

    void CreateWidgets();
    void CreateViews(const TViewFactory& makeViews);
    // "Use filter" and "Edit filter" for a kind of view, named after its tab ("actFilterTasksUse",
    // "actFilterTasks").
    std::pair<QAction*, QAction*> FilterActions(TFilterView kind, const char* tab);
    // The options, filters and menus of the completed, transfers and messages tabs.
    void CreateHistoryViews();
    // The status list's grid and every view's.
    std::vector<THivemeterVST*> Grids() const;
    // The grid options of the preferences, on every grid.
    void ApplyGridOptions();
    // What every grid reports to the window (focus, hover); once, when the views are made.
    void ConnectGrids();
    // The rebuild protocol of one view; `force` builds it whatever changed.
    void ShowView(TView& view);
    void ComputerListChanged();
    // The command toolbars follow the active tab and its focused row.
    void UpdateToolbars(TView& view);
    void HideProgram();
    void ShowProgram();
    // The tray menu's items follow the window and the local client as it opens.
    void UpdateTrayMenu();
    void ShowAbout();
    void ShowAddresses();
    // "Preferences" on a copy, taken over on OK and applied to every view, the tray and the tree.
    void ShowPreferences();
    // "Core client configuration", "Attach a project" and "Account manager wizard": one each at a
    // time, modal.
    void ShowClientConfiguration();
    // Runs `show` (a modal window) unless the editor or a wizard is open already.
    void RunModal(const std::function<void()>& show);
    void ShowAttachProjectWizard();
    void ShowAccountManagerWizard();
    // "Boinc Versions"; its settings are saved when it closes.
    void ShowUpdater();
    // The statistics window over the selected computers; one, kept while the main window lives.
    void ShowStatistics();
    // Files chosen by the user, then "Import CSV logs" on them.
    void ImportLogs();
    void BeginExit();
    void FinishExit();
    void Shutdown();

    TProgram& m_program;
    THMConfig& m_config;
    THMPreferences& m_preferences;
    TComputers& m_computers;
    TViewFilters& m_filters;
    std::unique_ptr<TAsker> m_ownAsker;
    TAsker& m_asker;
    TRefreshCycle m_cycle;
    std::int64_t m_lastViewNode;

    TViewPages* m_pages = nullptr;
    TComputersTree* m_tree = nullptr;
    TStatusPanel* m_status = nullptr;
    QDockWidget* m_computersDock = nullptr;
    QDockWidget* m_statusDock = nullptr;
    TMainStatusBar* m_statusBar = nullptr;
    TFilterWindow* m_filterWindow = nullptr;
    TMainActions* m_actions = nullptr;
    TComputersActions* m_computersActions = nullptr;
    TCommandActions* m_commands = nullptr;
    TTrayIcon* m_tray = nullptr;
    TTrayCounter m_trayCounter;
    // A window of its own, not the main window's child: it shows while the main window is hidden.
    std::unique_ptr<TStatusWindow> m_statusWindow;
    QDialog* m_addresses = nullptr; // the addresses window while it is open
    QDialog* m_updater = nullptr;   // the versions window while it is open
    bool m_preferencesOpen = false;
    bool m_modalOpen = false;             // the configuration editor or a wizard
    QDialog* m_import = nullptr;          // the import window while it is open
    QWidget* m_statistics = nullptr;      // made when first asked for
    const TView* m_toolbarView = nullptr; // the view the toolbars were last enabled for

    bool m_trayAvailable = false; // a notification area shows the program's icon
    bool m_shownOnce = false;
    bool m_exiting = false;
    bool m_finished = false;
};

} // namespace hm
