#pragma once

#include <QList>
#include <QObject>

class QAction;
class QDockWidget;
class QMainWindow;
class QMenu;
class QToolBar;

namespace hm {

class TComputersActions;

// The main window's own actions, its menus and its toolbars. Menu entries appear only for what
// the program has.
class TMainActions : public QObject
{
    Q_OBJECT

public:
    explicit TMainActions(QMainWindow& window);

    QAction* actShowProgram;
    QAction* actHideProgram;
    QAction* actExitProgram;
    QAction* actToggleStatusbar;
    QAction* actBoincWebsite;
    QAction* actHivemeterWebsite;
    QAction* actAboutDialog;
    QAction* actShowAddresses;
    QAction* actComputersDialog;
    QAction* actPreferencesDialog;
    QAction* actClientDialog;
    QAction* actImportLogs;
    QAction* actStatistics;

    QToolBar* toolbarProgram = nullptr;
    QToolBar* toolbarLocations = nullptr;
    QMenu* menuOptions = nullptr;
    QMenu* menuTools = nullptr;

    // The menu bar and the toolbars "Program" and "Computers"; their toggles, those of `others`
    // and the panels' go to Options > Toolbars.
    void Build(TComputersActions& computers, QDockWidget& computersPanel, QDockWidget& statusPanel, QWidget& dataPanel,
               const QList<QToolBar*>& others = {});
    // A submenu of Options for one tab ("Tasks": "Use filter", "Edit filter").
    QMenu* AddTabOptions(const QString& caption, const QString& hint, const QList<QAction*>& actions);

private:
    void OpenLink(const QAction& action);

    QMainWindow& m_window;
    QAction* m_toggleData = nullptr;
};

} // namespace hm
