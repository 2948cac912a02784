/*
 * Creates the main window's actions in the constructor; Build then arranges them, together with
 * the computers' actions, into the Program and Computers toolbars and the File, Options, Tools and
 * Info menus. Build must run after construction and before AddTabOptions, which adds submenus to
 * the Options menu that Build creates. The two website actions carry their address in the action's
 * data, which both their status tip and OpenLink read back.
 */
#include "gui/mainwindow/main_actions.h"

#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"
#include "core/log/logging.h"
#include "core/update/boinc_versions.h"
#include "gui/computers/computers_actions.h"
#include "gui/foundation/desktop_links.h"
#include "gui/foundation/qt_text.h"
#include "gui/foundation/tool_bar.h"

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

namespace hm {

namespace {

constexpr const char* kBoincHomePage = "https://boinc.berkeley.edu/";

} // namespace

// Parented to the window, so Qt deletes this object with it; the window reference is kept for
// Build.
TMainActions::TMainActions(QMainWindow& window) : QObject(&window), m_window(window)
{
    actShowProgram = MakeAction(this, "actShowProgram", Tr("&Show"));
    actHideProgram = MakeAction(this, "actHideProgram", Tr("Hide"), Tr("Hide Hivemeter"));
    actExitProgram = MakeAction(this, "actExitProgram", Tr("Exit"), Tr("Exit Hivemeter"));
    // The application shortcut context makes F10 work whenever any window of the application is
    // active, not only the main window.
    actExitProgram->setShortcut(Qt::Key_F10);
    actExitProgram->setShortcutContext(Qt::ApplicationShortcut);
    actToggleStatusbar = MakeAction(this, "actToggleStatusbar", Tr("Show status bar"));
    actToggleStatusbar->setCheckable(true);
    actBoincWebsite = MakeAction(this, "actOpenLinkBoinc", Tr("BOINC website"));
    // The address is kept in the action's data; the loop at the end of the constructor reads it
    // back for the status tip and for opening.
    actBoincWebsite->setData(QString::fromLatin1(kBoincHomePage));
    actHivemeterWebsite = MakeAction(this, "actOpenLinkHivemeter", Tr("Hivemeter website"));
    actHivemeterWebsite->setData(QString::fromLatin1(kHivemeterHomePage.data(), int(kHivemeterHomePage.size())));
    actAboutDialog = MakeAction(this, "actAboutDialog", Tr("About"), Tr("About Hivemeter"));
    actAboutDialog->setShortcut(Qt::Key_F2);
    actShowAddresses =
        MakeAction(this, "actShowAddresses", Tr("Show local addresses"), Tr("Show current network addresses"));
    actPreferencesDialog =
        MakeAction(this, "actPreferencesDialog", Tr("Preferences"), Tr("Change program preferences"));
    actPreferencesDialog->setShortcut(Qt::Key_F11);
    actPreferencesDialog->setShortcutContext(Qt::ApplicationShortcut);
    actComputersDialog = MakeAction(this, "actComputersDialog", Tr("Computers"), Tr("Add, remove or change computers"));
    actComputersDialog->setShortcut(Qt::Key_F12);
    actComputersDialog->setShortcutContext(Qt::ApplicationShortcut);
    actClientDialog = MakeAction(this, "actClientDialog", Tr("Check client versions"),
                                 Tr("Check for informations about client updates"));
    actStatistics = MakeAction(this, "actStatistics", Tr("Statistics"), Tr("Charts of the finished tasks per day"));
    actImportLogs =
        MakeAction(this, "actImportLogs", Tr("Import logs"), Tr("Import logfiles of older Hivemeter versions"));
    // Each lambda captures its own action, so one OpenLink serves both links.
    for (QAction* link : {actBoincWebsite, actHivemeterWebsite}) {
        link->setStatusTip(link->data().toString());
        connect(link, &QAction::triggered, this, [this, link] { OpenLink(*link); });
    }
}

void TMainActions::OpenLink(const QAction& action)
{
    const QString address = action.data().toString();
    LogAdd({}, StrFormat(_("Opening %s"), ToUtf8(address).c_str()));
    OpenDesktopAddress(address);
}

void TMainActions::Build(TComputersActions& computers, QDockWidget& computersPanel, QDockWidget& statusPanel,
                         QWidget& dataPanel, const QList<QToolBar*>& others)
{
    toolbarProgram = MakeToolbar(m_window, "toolbarProgram", Tr("Program"));
    toolbarProgram->addAction(actExitProgram);
    toolbarProgram->addSeparator();
    // The toolbar's own hint for the same action.
    auto* preferences = toolbarProgram->addAction(actPreferencesDialog->icon(), actPreferencesDialog->text());
    preferences->setObjectName(QStringLiteral("tbPreferences"));
    preferences->setToolTip(Tr("Open program preferences"));
    preferences->setStatusTip(Tr("Open program preferences"));
    // Triggering this toolbar copy triggers the real action, so whatever is connected to
    // actPreferencesDialog runs the same way from the toolbar or the menu.
    connect(preferences, &QAction::triggered, actPreferencesDialog, &QAction::trigger);
    toolbarLocations = MakeToolbar(m_window, "toolbarLocations", Tr("Computers"));
    computers.FillToolbar(*toolbarLocations);

    QMenuBar* bar = m_window.menuBar();
    // File holds only Hide and Exit; Show is offered in the tray menu that the main window builds.
    QMenu* file = bar->addMenu(Tr("&File"));
    file->addAction(actHideProgram);
    file->addSeparator();
    file->addAction(actExitProgram);

    menuOptions = bar->addMenu(Tr("&Options"));
    menuOptions->addAction(actPreferencesDialog);
    menuOptions->addAction(actComputersDialog);
    menuOptions->addSeparator();
    QMenu* toolbars = menuOptions->addMenu(Tr("Toolbars"));
    toolbars->addSection(Tr("Toolbars"));
    // The toggles appear in this order: Program, Computers, then `others` in the order given.
    QList<QToolBar*> all{toolbarProgram, toolbarLocations};
    all.append(others);
    for (QToolBar* toolbar : all) {
        QAction* toggle = toolbar->toggleViewAction();
        // Each toggle's text is set to its toolbar's title, so the menu lists the toolbars by
        // name.
        toggle->setText(toolbar->windowTitle());
        toolbars->addAction(toggle);
    }
    toolbars->addSection(Tr("Panels"));
    QAction* computersToggle = computersPanel.toggleViewAction();
    computersToggle->setText(Tr("Computers"));
    toolbars->addAction(computersToggle);
    QAction* statusToggle = statusPanel.toggleViewAction();
    statusToggle->setText(Tr("Status"));
    toolbars->addAction(statusToggle);
    // The data panel is taken as a plain widget, which has no toggleViewAction. This checkable
    // action, checked at start, shows or hides the panel directly.
    m_toggleData = toolbars->addAction(Tr("Informations"));
    m_toggleData->setObjectName(QStringLiteral("actToggleInformations"));
    m_toggleData->setCheckable(true);
    m_toggleData->setChecked(true);
    connect(m_toggleData, &QAction::toggled, &dataPanel, &QWidget::setVisible);
    toolbars->addSeparator();
    toolbars->addAction(actToggleStatusbar);
    menuOptions->addSeparator();

    menuTools = bar->addMenu(Tr("&Tools"));
    // Reads computers.actRefreshLocation, so the computers' actions must be complete before Build
    // runs.
    menuTools->addAction(computers.actRefreshLocation);
    menuTools->addSeparator();
    menuTools->addAction(actStatistics);
    menuTools->addAction(actImportLogs);
    menuTools->addAction(actClientDialog);
    menuTools->addAction(actShowAddresses);

    QMenu* info = bar->addMenu(Tr("&Info"));
    info->addAction(actBoincWebsite);
    info->addAction(actHivemeterWebsite);
    info->addSeparator();
    info->addAction(actAboutDialog);
}

QMenu* TMainActions::AddTabOptions(const QString& caption, const QString& hint, const QList<QAction*>& actions)
{
    // menuOptions is null until Build has run.
    QMenu* menu = menuOptions->addMenu(caption);
    menu->setToolTip(hint);
    // The hint is set as the menu's tooltip and as the status tip of its entry in Options, so
    // hovering the entry sends it to the status bar.
    menu->menuAction()->setStatusTip(hint);
    menu->addActions(actions);
    return menu;
}

} // namespace hm
