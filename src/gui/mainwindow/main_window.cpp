#include "gui/mainwindow/main_window.h"

#include "core/computers/computer.h"
#include "core/computers/computers.h"
#include "core/filters/view_filters.h"
#include "core/foundation/str_format.h"
#include "core/foundation/time_utils.h"
#include "core/foundation/translate.h"
#include "core/foundation/version.h"
#include "core/log/logging.h"
#include "core/program/program.h"
#include "core/settings/hm_config.h"
#include "core/settings/preferences.h"
#include "core/update/boinc_versions.h"
#include "gui/clientconfig/client_config_window.h"
#include "gui/commands/command_actions.h"
#include "gui/computers/computers_actions.h"
#include "gui/computers/computers_tree.h"
#include "gui/dialogs/about_dialog.h"
#include "gui/dialogs/addresses_window.h"
#include "gui/dialogs/import_window.h"
#include "gui/dialogs/updater_window.h"
#include "gui/filters/filter_window.h"
#include "gui/foundation/asker.h"
#include "gui/foundation/qt_text.h"
#include "gui/grid/hivemeter_vst.h"
#include "gui/mainwindow/main_actions.h"
#include "gui/mainwindow/main_status_bar.h"
#include "gui/mainwindow/status_panel.h"
#include "gui/mainwindow/view_pages.h"
#include "gui/mainwindow/window_settings.h"
#include "gui/settings/design_sample_grid.h"
#include "gui/settings/preferences_dialog.h"
#include "gui/statistics/statistics_window.h"
#include "gui/tray/status_window.h"
#include "gui/tray/tray_icon.h"
#include "gui/tray/tray_summary.h"
#include "gui/views/completed_view.h"
#include "gui/views/disk_view.h"
#include "gui/views/hosts_view.h"
#include "gui/views/messages_view.h"
#include "gui/views/projects_view.h"
#include "gui/views/tasks_view.h"
#include "gui/views/transfers_view.h"
#include "gui/views/view.h"
#include "gui/wizards/account_manager_wizard.h"
#include "gui/wizards/attach_project_wizard.h"

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusTipEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <optional>

namespace hm {

// Without a given asker, the window creates and owns a message-box asker; m_asker then refers to
// whichever one is in use.
THivemeter::THivemeter(TProgram& program, TAsker* asker, TViewFactory makeViews)
    : m_program(program), m_config(program.Config()), m_preferences(program.Preferences()),
      m_computers(program.Computers()), m_filters(program.Filters()),
      m_ownAsker(asker == nullptr ? std::make_unique<TMessageBoxAsker>(this) : nullptr),
      m_asker(asker == nullptr ? *m_ownAsker : *asker), m_cycle(*this), m_lastViewNode(TComputersTree::kNoNode)
{
    setObjectName(QStringLiteral("THivemeter"));
    setWindowTitle(QStringLiteral("%1 %2").arg(Tr("Hivemeter"), QString::fromStdString(ProgramVersion())));
    const TWindowBounds& bounds = Startup().Window.Bounds;
    // The saved bounds are applied here; a saved maximised or minimised state is applied on the
    // first show.
    setGeometry(bounds.Left, bounds.Top, bounds.Width, bounds.Height);

    CreateWidgets();
    // A null factory means the program's own seven views from ProgramViews.
    CreateViews(makeViews ? makeViews : TViewFactory(&THivemeter::ProgramViews));

    m_pages->LoadLayouts(m_config);
    // The Status grid's saved layout is loaded only when LayoutFits accepts it; otherwise the grid
    // keeps its defaults and the reset is logged.
    if (m_config.LayoutFits(m_status->Grid(), "Status")) {
        m_config.LoadLayoutEx(m_status->Grid(), "Status");
    } else {
        LogAdd({}, StrFormat(_("Resetting %s tab"), _("Status")));
    }
    for (const auto& view : m_pages->Views()) {
        if (THivemeterVST* grid = view->Grid()) {
            grid->SetShowFooter(m_preferences.TotalRow);
            grid->SetDesigns(&m_preferences.Designs);
        }
    }
    m_status->Grid().SetDesigns(&m_preferences.Designs);
    m_pages->RestoreTabOrder(Startup().TabOrder);
    // A saved tab index outside the current tab count is ignored, leaving whichever tab is
    // current.
    if (Startup().Window.Tab >= 0 && Startup().Window.Tab < m_pages->count()) {
        m_pages->setCurrentIndex(Startup().Window.Tab);
    }
    ApplyGridOptions();
    // ConnectGrids wires each grid once; calling it again would connect every signal a second
    // time.
    ConnectGrids();
    m_actions->actToggleStatusbar->setChecked(m_preferences.ShowStatusbar);
    statusBar()->setVisible(m_preferences.ShowStatusbar);
    m_tree->SetSortMode(m_preferences.SortLocations);
    // Default dock sizes, 120 pixels high for Status and 180 wide for Computers, are used only
    // when no saved toolbar and dock state could be restored.
    if (!RestoreToolbarState(m_config, *this)) {
        resizeDocks({m_statusDock}, {120}, Qt::Vertical);
        resizeDocks({m_computersDock}, {180}, Qt::Horizontal);
    }

    m_program.StartLocalClient();
    // A window that starts minimised is not shown here, so showEvent, which otherwise starts the
    // cycle, does not run; the cycle is started here instead.
    if (Startup().StartMinimized) {
        m_cycle.Start();
    }
}

THivemeter::~THivemeter()
{
    // A window destroyed without going through FinishExit still saves its settings and shuts the
    // program down here.
    if (!m_finished) {
        Shutdown();
    }
    // The widgets go first, while the registry they show still exists (an open editor commits
    // when it loses the focus).
    m_statusWindow.reset();
    // Only direct children are deleted here; deleting each one also deletes its own children.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

void THivemeter::CreateWidgets()
{
    m_pages = new TViewPages(this);
    setCentralWidget(m_pages);
    // Switching tabs asks for a rebuild at the next cycle. Focus moves to the new grid only while
    // the window is visible and not minimised.
    connect(m_pages, &QTabWidget::currentChanged, this, [this] {
        m_cycle.RebuildRequested = true;
        if (WindowVisible()) {
            if (TView* view = m_pages->ActiveView(); view != nullptr && view->Grid() != nullptr) {
                view->Grid()->setFocus();
            }
        }
    });

    m_tree = new TComputersTree(m_computers, m_asker, this);
    m_computersDock = new QDockWidget(Tr("Computers"), this);
    m_computersDock->setObjectName(QStringLiteral("pnlComputers"));
    m_computersDock->setWidget(m_tree);
    addDockWidget(Qt::LeftDockWidgetArea, m_computersDock);
    connect(m_tree, &TComputersTree::focusMoved, this, [this] { m_cycle.RebuildRequested = true; });
    // A click shows the active view right away, inside the cycle's Bracket; a focus move only
    // flags a rebuild for the next cycle.
    connect(m_tree, &TComputersTree::nodeClicked, this, [this] { m_cycle.Bracket([this] { ShowActiveView(); }); });

    m_status = new TStatusPanel(this);
    m_statusDock = new QDockWidget(Tr("Status"), this);
    m_statusDock->setObjectName(QStringLiteral("dockStatus"));
    m_statusDock->setWidget(m_status);
    addDockWidget(Qt::BottomDockWidgetArea, m_statusDock);

    m_computersActions = new TComputersActions(m_computers, *m_tree, m_preferences, m_asker, this);
    connect(m_computersActions, &TComputersActions::listChanged, this, &THivemeter::ComputerListChanged);
    connect(m_computersActions, &TComputersActions::saveAsked, this,
            [this] { (void)m_program.SaveComputersAndPreferences(); });

    m_commands = new TCommandActions(m_computers, m_preferences, m_program.Jobs(), *m_tree, m_asker, *this);
    m_commands->Build();
    // The command actions ask for the active grid through this callback on each use, so they
    // follow tab changes. The callback answers null for a view without a grid.
    m_commands->SetActiveGrid([this]() -> THivemeterVST* {
        TView* view = m_pages->ActiveView();
        return view != nullptr ? view->Grid() : nullptr;
    });
    connect(m_tree, &QTreeWidget::itemSelectionChanged, m_commands, &TCommandActions::FocusChanged);
    m_actions = new TMainActions(*this);
    // The command toolbars are passed as `others` so their toggles join Options > Toolbars;
    // m_computersActions and m_commands must already exist here.
    m_actions->Build(*m_computersActions, *m_computersDock, *m_statusDock, *m_pages,
                     {m_commands->toolbarHosts, m_commands->toolbarProjects, m_commands->toolbarResults,
                      m_commands->toolbarTransfers});
    // The Commands menu is inserted just before Tools, so it follows File and Options.
    menuBar()->insertMenu(m_actions->menuTools->menuAction(), m_commands->menuCommands);
    // Two rows: the computers, their commands and "Program"; then projects, tasks and transfers.
    const auto place = [this](QToolBar* toolbar) {
        // Removing first makes addToolBar append each toolbar in loop order, wherever it was
        // before. show() is needed because removeToolBar hides the toolbar.
        removeToolBar(toolbar);
        addToolBar(Qt::TopToolBarArea, toolbar);
        toolbar->show();
    };
    for (QToolBar* toolbar : {m_actions->toolbarLocations, m_commands->toolbarHosts, m_actions->toolbarProgram}) {
        place(toolbar);
    }
    addToolBarBreak(Qt::TopToolBarArea);
    for (QToolBar* toolbar : {m_commands->toolbarProjects, m_commands->toolbarResults, m_commands->toolbarTransfers}) {
        place(toolbar);
    }
    // Exit from the menu, toolbar or tray goes through the same close decision as the close
    // button, as an ExitAction request.
    connect(m_actions->actExitProgram, &QAction::triggered, this, [this] { RequestClose(TCloseRequest::ExitAction); });
    connect(m_actions->actHideProgram, &QAction::triggered, this, &THivemeter::HideProgram);
    connect(m_actions->actShowProgram, &QAction::triggered, this, &THivemeter::ShowProgram);
    connect(m_actions->actAboutDialog, &QAction::triggered, this, &THivemeter::ShowAbout);
    connect(m_actions->actShowAddresses, &QAction::triggered, this, &THivemeter::ShowAddresses);
    connect(m_actions->actClientDialog, &QAction::triggered, this, &THivemeter::ShowUpdater);
    connect(m_actions->actPreferencesDialog, &QAction::triggered, this, &THivemeter::ShowPreferences);
    connect(m_commands->actConfigDialog, &QAction::triggered, this, &THivemeter::ShowClientConfiguration);
    connect(m_commands->actAttachProjectWizard, &QAction::triggered, this, &THivemeter::ShowAttachProjectWizard);
    connect(m_commands->actAccountManagerWizard, &QAction::triggered, this, &THivemeter::ShowAccountManagerWizard);
    connect(m_actions->actImportLogs, &QAction::triggered, this, &THivemeter::ImportLogs);
    connect(m_actions->actStatistics, &QAction::triggered, this, &THivemeter::ShowStatistics);
    connect(m_actions->actComputersDialog, &QAction::triggered, this, [this] {
        // The focused computer, unless "all computers" is selected or nothing is.
        const bool none = m_tree->IsAllComputersSelected() || m_tree->selectedItems().isEmpty();
        m_computersActions->OpenSetup(none ? nullptr : m_tree->ComputerOfNode(m_tree->currentItem()));
    });

    // The status window is held by unique_ptr rather than by Qt parentage, and the destructor
    // resets it before deleting the other widgets.
    m_statusWindow = std::make_unique<TStatusWindow>(m_computers, m_preferences);
    m_tray = new TTrayIcon(this);
    QMenu& trayMenu = m_tray->Menu();
    trayMenu.addAction(m_actions->actShowProgram);
    trayMenu.addAction(m_actions->actHideProgram);
    trayMenu.addSeparator();
    trayMenu.addAction(m_actions->actComputersDialog);
    trayMenu.addAction(m_actions->actPreferencesDialog);
    // This named separator and the local client submenu are shown or hidden together by
    // UpdateTrayMenu, which finds the separator by this name.
    trayMenu.addSeparator()->setObjectName(QStringLiteral("separatorLocalClient"));
    trayMenu.addMenu(m_commands->menuLocalClient);
    trayMenu.addSeparator();
    trayMenu.addAction(m_actions->actAboutDialog);
    trayMenu.addAction(m_actions->actExitProgram);
    connect(&trayMenu, &QMenu::aboutToShow, this, &THivemeter::UpdateTrayMenu);
    connect(m_tray, &TTrayIcon::toggleWindowRequested, this, [this] {
        // A tray request hides a window that is shown and not minimised; otherwise it brings the
        // window back.
        if (isVisible() && !isMinimized()) {
            HideProgram();
        } else {
            ShowProgram();
        }
    });
    connect(m_tray, &TTrayIcon::statusWindowRequested, m_statusWindow.get(), &TStatusWindow::Toggle);
    // Without a notification area the tray icon stays hidden, and HideProgram falls back to
    // minimising.
    SetTrayAvailable(TTrayIcon::DesktopHasTray());
    connect(m_actions->actToggleStatusbar, &QAction::toggled, this, [this](bool shown) {
        statusBar()->setVisible(shown);
        // The menu toggle both shows or hides the bar and updates the preference.
        m_preferences.ShowStatusbar = shown;
    });

    m_statusBar = new TMainStatusBar(this);
    setStatusBar(m_statusBar);

    m_filterWindow = new TFilterWindow(m_filters, &m_config, this);
    m_filterWindow->SetComputers(&m_computers);
    // A filter change only flags a rebuild for the next cycle.
    connect(m_filterWindow, &TFilterWindow::filtersChanged, this, [this] { m_cycle.RebuildRequested = true; });
}

std::vector<THivemeterVST*> THivemeter::Grids() const
{
    // The Status grid always comes first, followed by each view's grid in the order of Views();
    // views without a grid are skipped.
    std::vector<THivemeterVST*> grids{&m_status->Grid()};
    for (const auto& view : m_pages->Views()) {
        if (view->Grid() != nullptr) {
            grids.push_back(view->Grid());
        }
    }
    return grids;
}

void THivemeter::ApplyGridOptions()
{
    for (THivemeterVST* grid : Grids()) {
        ApplyGridPreferences(*grid, m_preferences);
    }
}

void THivemeter::ConnectGrids()
{
    for (THivemeterVST* grid : Grids()) {
        grid->setMouseTracking(true);
        // Only a current-row change in the active view's grid updates the commands' focus.
        connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this, grid] {
            if (TView* view = m_pages->ActiveView(); view != nullptr && view->Grid() == grid) {
                m_commands->FocusChanged();
            }
        });
        connect(grid, &QAbstractItemView::entered, this, [this, grid](const QModelIndex& index) {
            // A hovered cell writes its hint only while the status bar is visible; an invalid
            // index leaves the previous text in place.
            if (statusBar()->isVisible() && index.isValid()) {
                m_statusBar->SetStatusText(grid->Model().CellHint(index.row(), index.column()));
            }
        });
    }
}

TComputers& THivemeter::Computers() const
{
    return m_computers;
}

THMPreferences& THivemeter::Preferences() const
{
    return m_preferences;
}

TViewFilters& THivemeter::Filters() const
{
    return m_filters;
}

const TStartupState& THivemeter::Startup() const
{
    return m_program.Startup();
}

QString THivemeter::SummaryText() const
{
    return m_statusBar->Summary();
}

void THivemeter::AddNotices(const std::vector<TLogNotice>& notices)
{
    m_status->AddNotices(notices);
}

void THivemeter::Activate()
{
    ShowProgram();
}

// The main loop's steps.

bool THivemeter::StartUpPending()
{
    return m_preferences.StartUp();
}

void THivemeter::StartUp()
{
    // The cycle is paused while the computers load and the tree and grids are first built, and it
    // is resumed only after that.
    m_cycle.Pause();
    // One progress step for each computer counted before loading, plus two: one for the tree and
    // one for the grids. Loading steps once per computer present after Load.
    m_status->BeginProgress(m_computers.ComputersCount() + 2);
    m_computers.Load();
    for (std::size_t i = 0; i < m_computers.Count(); ++i) {
        m_status->StepProgress();
    }

    // Forgetting the last node makes the first ShowView see the focus as new, so context.requested
    // is true.
    m_lastViewNode = TComputersTree::kNoNode;
    m_cycle.RebuildRequested = true;
    LogAdd({}, _("Creating computer tree"));
    m_cycle.ComputerTreeChanged = true;
    ShowComputers();
    m_status->StepProgress();

    LogAdd({}, _("Creating grids"));
    for (const auto& view : m_pages->Views()) {
        // ShowView clears RebuildRequested after each rebuild, so the flag is set again before
        // every view to make each one rebuild.
        m_cycle.RebuildRequested = true;
        ShowView(*view);
    }
    // Set once more, so the first regular cycle rebuilds the active view again.
    m_cycle.RebuildRequested = true;
    m_status->StepProgress();
    m_status->EndProgress();

    m_program.Versions().Check(false);
    m_cycle.Resume();
    // The version message is shown only after Resume, so the cycle is already running again.
    if (Startup().ShowVersionMessage()) {
        m_asker.Tell(TAsker::Information, Tr(VersionChangedMessage()));
    }
}

void THivemeter::CheckVersions()
{
    m_program.Versions().Check(false);
}

void THivemeter::UpdateComputers()
{
    m_computers.Update(TComputers::kCycleMergeMs);
    m_cycle.MergesPending = m_computers.MergesPending();
}

bool THivemeter::WindowVisible() const
{
    return isVisible() && !isMinimized();
}

void THivemeter::ShowComputers()
{
    // ComputersUpdated holds when the computers report an update or the tree changed; ShowView
    // clears it after a rebuild. ComputerTreeChanged is a one-shot request consumed here.
    m_cycle.ComputersUpdated = m_computers.Updated();
    if (m_tree->UpdateTree(m_cycle.ComputerTreeChanged)) {
        m_cycle.ComputersUpdated = true;
    }
    m_cycle.ComputerTreeChanged = false;
}

void THivemeter::ShowActiveView()
{
    if (TView* view = m_pages->ActiveView()) {
        ShowView(*view);
    }
}

void THivemeter::UpdateTray()
{
    // Every regular cycle falls on a multiple of five ticks; of the immediate ones only those
    // that happen to.
    if (m_cycle.TickCount() % 5 != 0) {
        // For example, tick 12 returns here, while tick 10 goes on to recount.
        return;
    }
    // Offline computers never count. Inactive ones are dropped only when a specific selection is
    // made, and computers without a tracker are skipped.
    const bool all = m_tree->IsAllComputersSelected() || m_tree->selectedItems().isEmpty();
    std::vector<TTrayComputer> counted;
    for (const TComputer* computer : m_tree->SelectedComputers()) {
        if (!computer->Online() || (!all && !computer->Active())) {
            continue;
        }
        if (const TComputerTracker* tracker = computer->Tracker()) {
            counted.push_back({computer->Name(), tracker->Suspended(), tracker->State()});
        }
    }
    m_tray->Apply(m_trayCounter.Summarize(counted, TNumberFormat::System()));
}

void THivemeter::SetTrayAvailable(bool available)
{
    // This flag decides both whether the icon shows and whether HideProgram hides the window or
    // minimises it.
    m_trayAvailable = available;
    m_tray->Icon().setVisible(available);
}

void THivemeter::UpdateTrayMenu()
{
    // Show is enabled only while the window is hidden or minimised, and Hide only otherwise, so
    // exactly one of them is available.
    const bool hidden = !isVisible() || isMinimized();
    m_actions->actShowProgram->setEnabled(hidden);
    m_actions->actHideProgram->setEnabled(!hidden);
    const bool local = m_computers.LocalClient() != nullptr;
    for (QAction* item : m_tray->Menu().actions()) {
        if (item->objectName() == QLatin1String("separatorLocalClient") ||
            item == m_commands->menuLocalClient->menuAction()) {
            item->setVisible(local);
        }
    }
}

void THivemeter::ShowAbout()
{
    auto* about = new TAboutDialog(this);
    // The dialog deletes itself on close; open() shows it window-modal without blocking this call.
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->open();
}

void THivemeter::ShowAddresses()
{
    // There is at most one addresses window: a second request raises the open one, and the
    // destroyed handler clears the pointer once it closes.
    if (m_addresses != nullptr) {
        m_addresses->raise();
        m_addresses->activateWindow();
        return;
    }
    auto* addresses = new TAddressesWindow(this);
    addresses->setAttribute(Qt::WA_DeleteOnClose);
    m_addresses = addresses;
    connect(addresses, &QObject::destroyed, this, [this] { m_addresses = nullptr; });
    addresses->open();
}

void THivemeter::ShowPreferences()
{
    // Keeps a second Preferences dialog from opening while one runs in its nested exec loop, for
    // example from the tray menu or the application-wide F11 shortcut.
    if (m_preferencesOpen) {
        return;
    }
    m_preferencesOpen = true;
    TPreferencesDialog dialog(m_preferences, m_config, m_asker, this);
    // Any result other than Rejected counts as accepted.
    if (dialog.exec() != QDialog::Rejected) {
        m_preferences.Assign(dialog.Result());
        ApplyGridOptions();
        m_tree->SetSortMode(m_preferences.SortLocations);
        m_cycle.RebuildRequested = true; // designs, footers, time format, log folder: at the next build
    }
    m_preferencesOpen = false;
    // Whatever the answer; this also applies "Run at startup".
    ComputerListChanged();
}

void THivemeter::RunModal(const std::function<void()>& show)
{
    // Only one of these modal editors or wizards runs at a time. Once it closes, a rebuild is
    // asked for, whatever the editor did.
    if (m_modalOpen) {
        return;
    }
    m_modalOpen = true;
    show();
    m_modalOpen = false;
    m_cycle.RebuildRequested = true;
}

void THivemeter::ShowClientConfiguration()
{
    RunModal([this] {
        TClientConfigWindow window(m_computers, m_program.Jobs(), m_config, m_asker,
                                   TClientConfigWindow::DefaultTemplateFolders(), this);
        window.exec();
    });
    (void)m_program.SaveComputersAndPreferences(); // with the editor's size
}

void THivemeter::ShowAttachProjectWizard()
{
    RunModal([this] { TAttachProjectWizard(m_computers, m_program.Jobs(), m_preferences, this).exec(); });
}

void THivemeter::ShowAccountManagerWizard()
{
    RunModal([this] { TAccountManagerWizard(m_computers, m_program.Jobs(), m_preferences, this).exec(); });
}

void THivemeter::ShowStatistics()
{
    // The statistics window is created once and is not set to delete itself on close; each call
    // passes it the current computer selection before bringing it forward.
    if (m_statistics == nullptr) {
        auto* statistics = new TStatisticsWindow(m_computers, m_preferences, this);
        statistics->setWindowFlag(Qt::Window);
        m_statistics = statistics;
    }
    std::vector<std::uint64_t> ids;
    for (const TComputer* computer : m_tree->SelectedComputers()) {
        ids.push_back(computer->ID());
    }
    static_cast<TStatisticsWindow*>(m_statistics)
        ->SetComputerSelection(m_tree->IsAllComputersSelected() || m_tree->selectedItems().isEmpty(), std::move(ids));
    m_statistics->show();
    m_statistics->raise();
    m_statistics->activateWindow();
}

void THivemeter::ShowUpdater()
{
    if (m_updater != nullptr) {
        m_updater->raise();
        m_updater->activateWindow();
        return;
    }
    auto* updater = new TUpdaterWindow(m_program.Versions(), m_program.Config(), this);
    updater->setAttribute(Qt::WA_DeleteOnClose);
    m_updater = updater;
    // Closing the updater saves the version settings, whichever way it was closed.
    connect(updater, &QDialog::finished, this, [this] {
        (void)m_program.SaveVersionSettings();
        m_cycle.RebuildRequested = true; // the family that marks old clients may have changed
    });
    connect(updater, &QObject::destroyed, this, [this] { m_updater = nullptr; });
    updater->open();
}

void THivemeter::ImportLogs()
{
    if (m_import != nullptr) {
        m_import->raise();
        m_import->activateWindow();
        return;
    }
    // LogPath is joined to the proposed file name with no separator between them, so it is
    // expected to end with one.
    const QString folder = ToQString(m_preferences.LogPath());
    const QStringList chosen =
        QFileDialog::getOpenFileNames(this, Tr("Select files to import"), folder + QStringLiteral("boinc_log.csv"),
                                      Tr("CSV") + QStringLiteral(" (*.csv);;") + Tr("All") + QStringLiteral(" (*)"));
    // Cancelling the dialog gives an empty list, and no import window opens.
    if (chosen.isEmpty()) {
        return;
    }
    std::vector<std::string> files;
    for (const QString& file : chosen) {
        files.push_back(ToUtf8(file));
    }
    auto* import = new TImportWindow(std::move(files), m_preferences.LogPath(), m_asker, this);
    import->setAttribute(Qt::WA_DeleteOnClose);
    m_import = import;
    // When the import window goes, a rebuild is asked for so the views can show what was imported.
    connect(import, &QObject::destroyed, this, [this] {
        m_import = nullptr;
        m_cycle.RebuildRequested = true;
    });
    import->open();
}

void THivemeter::ShowView(TView& view)
{
    const std::int64_t focus = m_tree->FocusKey();
    const std::vector<TComputer*> selected = m_tree->SelectedComputers();
    const std::vector<const TComputer*> shown(selected.begin(), selected.end());
    TViewContext context{m_computers, shown, m_preferences, &m_filters, NowFileSeconds()};
    // allComputers holds when the all-computers node is selected or nothing is selected at all.
    context.allComputers = m_tree->IsAllComputersSelected() || m_tree->selectedItems().isEmpty();
    context.requested = focus != m_lastViewNode || m_cycle.RebuildRequested;
    context.history = &m_program.History();
    context.versions = &m_program.Versions();
    // A view is rebuilt when Poll reports a change, when the computers were updated, or when a
    // rebuild was requested or the focus moved since the last shown view. For example, with the
    // same focus, no flags and Poll false, the view returns before Rebuild.
    if (!view.Poll(context) && !m_cycle.ComputersUpdated && !context.requested) {
        return;
    }
    view.Rebuild(context);
    // Only the active view updates the toolbars and the status bar; other views are rebuilt
    // without touching them.
    if (&view == m_pages->ActiveView()) {
        UpdateToolbars(view);
        m_statusBar->SetSummary(view.CountText());
        const std::optional<TFilterView> kind = TViewPages::FilterViewOf(view);
        // The filter image shows when the tab's kind of filter is in use or the view reports a
        // filter of its own.
        m_statusBar->SetFiltered((kind && m_filters.UseFilter(*kind)) || view.FilterInUse());
    }
    // These are cleared after any view's rebuild, active or not, which is why StartUp sets
    // RebuildRequested again before each view.
    m_lastViewNode = focus;
    m_cycle.RebuildRequested = false;
    m_cycle.ComputersUpdated = false;
}

void THivemeter::UpdateToolbars(TView& view)
{
    if (&view == m_toolbarView) {
        // The focused row may have come, gone or changed with the rebuild.
        m_commands->FocusChanged();
        return;
    }
    m_toolbarView = &view;
    // A view without a grid enables the commands for an empty layout name.
    m_commands->EnableForTab(view.Grid() != nullptr ? view.Grid()->LayoutName() : std::string());
}

void THivemeter::ComputerListChanged()
{
    // Forces the tree to rebuild from the computer list before a view rebuild is requested and the
    // list is saved.
    m_cycle.ComputerTreeChanged = true;
    ShowComputers();
    m_cycle.RebuildRequested = true;
    (void)m_program.SaveComputersAndPreferences();
}

// Showing, hiding, closing.

void THivemeter::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Each show after the first only asks for a rebuild; applying the saved window state and
    // starting the cycle happen on the first show only.
    if (m_shownOnce) {
        m_cycle.RebuildRequested = true;
        return;
    }
    m_shownOnce = true;
    if (Startup().Window.WindowState == wsMaximized) {
        setWindowState(windowState() | Qt::WindowMaximized);
    } else if (Startup().Window.WindowState == wsMinimized) {
        setWindowState(windowState() | Qt::WindowMinimized);
    }
    m_cycle.Start();
}

void THivemeter::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    m_cycle.RebuildRequested = true;
}

bool THivemeter::event(QEvent* event)
{
    // Status tips from menus and toolbars are routed to the status text label and consumed,
    // instead of reaching the main window's default handling.
    if (event->type() == QEvent::StatusTip) {
        m_statusBar->SetStatusText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    // A state change that leaves the window visible and not minimised, such as a restore, asks for
    // a rebuild.
    if (event->type() == QEvent::WindowStateChange && !isMinimized() && isVisible()) {
        m_cycle.RebuildRequested = true;
    }
    const bool result = QMainWindow::event(event);
    const QEvent::Type type = event->type();
    // m_tray is null until CreateWidgets creates it, and events can arrive before that.
    if ((type == QEvent::Show || type == QEvent::Hide || type == QEvent::WindowStateChange) && m_tray != nullptr) {
        // Show and Hide follow the window, in the tray's menu and the File menu alike.
        UpdateTrayMenu();
    }
    return result;
}

void THivemeter::HideProgram()
{
    if (m_trayAvailable) {
        hide();
        return;
    }
    // Without a notification area the window can only be minimised.
    LogAdd({}, _("There is no notification area: the window is minimised instead"));
    showMinimized();
}

void THivemeter::ShowProgram()
{
    // Once exiting has begun, the window stays hidden whatever asks to show it.
    if (m_exiting) {
        return;
    }
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
    m_cycle.RebuildRequested = true;
}

void THivemeter::closeEvent(QCloseEvent* event)
{
    // Once shutdown has run, the close is accepted. Before that, every close is ignored and turned
    // into a RequestClose, which may hide the window, ask, or start the two-step exit.
    if (m_finished) {
        event->accept();
        return;
    }
    event->ignore();
    RequestClose(TCloseRequest::CloseWindow);
}

void THivemeter::RequestClose(TCloseRequest request)
{
    // Further requests are ignored while an exit is under way.
    if (m_exiting) {
        return;
    }
    switch (request) {
    case TCloseRequest::CloseWindow:
        LogAdd({}, _("Got a request to close the window"));
        // Only a log note; DecideClose itself falls back to exiting when the tray is missing.
        if (m_preferences.CloseToTray && !m_trayAvailable) {
            LogAdd({}, _("There is no notification area: closing the window ends the program"));
        }
        break;
    case TCloseRequest::SessionEnd:
        LogAdd({}, _("The session ends"));
        break;
    case TCloseRequest::ExitAction:
        break;
    }
    // For example, a window close with CloseToTray on and a tray gives HideToTray. With the tray
    // missing it gives AskThenExit, as long as the exit confirmation is on and "don't ask" is off.
    const TCloseInputs inputs{m_preferences.CloseToTray, m_trayAvailable, m_preferences.Confirmations};
    switch (DecideClose(request, inputs)) {
    case TCloseOutcome::HideToTray:
        HideProgram();
        return;
    case TCloseOutcome::AskThenExit:
        if (!m_asker.Confirm(Tr("Exit program?"))) {
            return;
        }
        break;
    case TCloseOutcome::Exit:
        break;
    }
    if (request == TCloseRequest::ExitAction) {
        LogAdd({}, _("Exiting program"));
    }
    BeginExit();
}

void THivemeter::BeginExit()
{
    // From here on, m_exiting blocks ShowProgram and RequestClose, and the stopped cycle keeps
    // views from rebuilding while the client stops.
    m_exiting = true;
    m_cycle.Stop();
    // The StopLocalClient callback below only queues FinishExit, so FinishExit runs on this
    // object's thread rather than inside the callback.
    hide();
    // The client is stopped before anything is saved; on a thread, since it may take seconds.
    m_program.StopLocalClient(
        [this] { QMetaObject::invokeMethod(this, &THivemeter::FinishExit, Qt::QueuedConnection); });
}

void THivemeter::FinishExit()
{
    // Join waits for the stopping thread to end before anything is saved.
    m_program.LocalClient().Join();
    Shutdown();
    // finished is emitted before close(), whose closeEvent now accepts because m_finished is set.
    emit finished();
    close();
}

void THivemeter::Shutdown()
{
    // m_finished is set first, so the destructor and closeEvent know that the shutdown has run.
    m_finished = true;
    m_cycle.Stop();
    SaveWindowSettings(m_config, *this, *m_pages, m_status->Grid(), Startup().Window);
    m_program.Shutdown();
}

std::vector<std::unique_ptr<TView>> THivemeter::ProgramViews(QWidget* parent)
{
    std::vector<std::unique_ptr<TView>> views;
    // This order is the default tab order, used until RestoreTabOrder applies a saved one.
    views.push_back(std::make_unique<TProjectsView>(parent));
    views.push_back(std::make_unique<THostsView>(parent));
    views.push_back(std::make_unique<TTasksView>(parent));
    views.push_back(std::make_unique<TCompletedView>(parent));
    views.push_back(std::make_unique<TTransfersView>(parent));
    views.push_back(std::make_unique<TDiskView>(parent));
    views.push_back(std::make_unique<TMessagesView>(parent));
    return views;
}

std::pair<QAction*, QAction*> THivemeter::FilterActions(TFilterView kind, const char* tab)
{
    QAction* use = m_filterWindow->MakeUseAction(kind, this);
    // The object names are built from the tab name, giving actFilterTasksUse and actFilterTasks
    // for "Tasks".
    use->setObjectName(QStringLiteral("actFilter%1Use").arg(QLatin1String(tab)));
    QAction* edit = m_filterWindow->MakeEditAction(kind, this);
    edit->setObjectName(QStringLiteral("actFilter%1").arg(QLatin1String(tab)));
    return {use, edit};
}

void THivemeter::CreateViews(const TViewFactory& makeViews)
{
    // The views get the pages as parent. Each grid's context actions are looked up by its layout
    // name, so m_commands must already exist, as CreateWidgets ensures.
    for (auto& view : makeViews(m_pages)) {
        m_pages->AddView(std::move(view));
    }
    for (const auto& view : m_pages->Views()) {
        if (view->Grid() != nullptr) {
            view->SetCommandActions(m_commands->ContextActions(view->Grid()->LayoutName()));
        }
    }
    // The filter actions of the tabs that have a filter, in their tab's Options menu.
    for (const auto& view : m_pages->Views()) {
        // Besides its filter, the Projects tab gets a summarize submenu; choosing a mode stores
        // it, rebuilds that view at once and saves the preferences.
        if (auto* projects = dynamic_cast<TProjectsView*>(view.get())) {
            const auto [use, edit] = FilterActions(fvProjects, "Projects");
            QMenu* summarize =
                projects->MakeSummarizeMenu(this, m_preferences.SummarizeProjects, [this, projects](TProjectSum mode) {
                    m_preferences.SummarizeProjects = mode;
                    m_cycle.RebuildRequested = true;
                    m_cycle.Bracket([this, projects] { ShowView(*projects); });
                    (void)m_program.SaveComputersAndPreferences();
                });
            auto* separator = new QAction(this);
            separator->setSeparator(true);
            m_actions->AddTabOptions(Tr("Projects"), Tr("Options for Projects tab"),
                                     {summarize->menuAction(), separator, use, edit});
            projects->SetFilterActions(use, edit);
        }
        // A view that is not a tasks view goes on to the next; CreateHistoryViews handles the
        // remaining tabs.
        auto* tasks = dynamic_cast<TTasksView*>(view.get());
        if (tasks == nullptr) {
            continue;
        }
        const auto [use, edit] = FilterActions(fvTasks, "Tasks");
        m_actions->AddTabOptions(Tr("Tasks"), Tr("Options for Tasks tab"), {use, edit});
        tasks->SetFilterActions(use, edit);
    }
    CreateHistoryViews();
}

void THivemeter::CreateHistoryViews()
{
    // Each call makes a new separator action, because a widget holds each action only once and a
    // shared separator would appear only once in the menu.
    const auto separator = [this] {
        auto* action = new QAction(this);
        action->setSeparator(true);
        return action;
    };
    for (const auto& view : m_pages->Views()) {
        if (auto* transfers = dynamic_cast<TTransfersView*>(view.get())) {
            const auto [use, edit] = FilterActions(fvTransfers, "Transfers");
            m_actions->AddTabOptions(Tr("Transfers"), Tr("Options for Transfers tab"), {use, edit});
            transfers->SetFilterActions(use, edit);
        } else if (auto* messages = dynamic_cast<TMessagesView*>(view.get())) {
            const auto [use, edit] = FilterActions(fvMessages, "Messages");
            // Only the Messages filter has a shortcut.
            edit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
            m_actions->AddTabOptions(Tr("Messages"), Tr("Options for the Messages tab"),
                                     {messages->actMsgsReload, separator(), messages->actEditSelectAll,
                                      messages->actEditCopy, separator(), use, edit});
            messages->SetFilterActions(use, edit);
            connect(messages->actMsgsReload, &QAction::triggered, this, [this] {
                TMessagesView::ReloadMessages(m_computers);
                m_cycle.RebuildRequested = true;
            });
        } else if (auto* completed = dynamic_cast<TCompletedView*>(view.get())) {
            // The completed view can ask for a rebuild at the next cycle through this callback.
            completed->SetRebuildAsked([this] { m_cycle.RebuildRequested = true; });
        }
    }
}

} // namespace hm
