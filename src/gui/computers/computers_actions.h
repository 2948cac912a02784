#pragma once

#include "core/settings/client_init.h"

#include <QObject>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QToolBar;
class QWidget;

namespace hm {

class TAsker;
class TComputers;
class TComputersTree;
class TComputer;
class THMPreferences;

// The actions of the computers panel: set up (the computers dialog), add, remove, rename, stop and
// start monitoring, refresh.
class TComputersActions : public QObject
{
    Q_OBJECT

public:
    // Opens the computers dialog on a computer (none: none selected), in adding mode or not.
    using TDialogOpener = std::function<void(TComputer* selected, bool adding)>;

    TComputersActions(TComputers& computers, TComputersTree& tree, const THMPreferences& preferences, TAsker& asker,
                      QWidget* window);

    QAction* actSetupLocation;
    QAction* actAddComputer;
    QAction* actDelComputer;
    QAction* actRenameComputer;
    QAction* actPauseComputer;
    QAction* actResumeComputer;
    QAction* actRefreshLocation;

    // The toolbar "Computers" and the tree's context menu.
    void FillToolbar(QToolBar& toolbar) const;
    void FillMenu(QMenu& menu) const;

    // Replaces the computers dialog (tests answer it themselves).
    void SetDialogOpener(TDialogOpener opener) { m_opener = std::move(opener); }

    // The computers dialog on `selected`; afterwards the tree is rebuilt and everything saved.
    // Nothing while the dialog is open already.
    void OpenSetup(TComputer* selected, bool adding = false);
    void AddComputer();
    void RemoveComputer();
    void SetMonitoring(bool active);
    void RefreshNow();

signals:
    // Computers were added or removed: the tree must be rebuilt, and the computers saved.
    void listChanged();
    // Names or monitoring changed: save the computers and the preferences.
    void saveAsked();

private:
    std::vector<TComputer*> Addressed() const;

    TComputers& m_computers;
    TComputersTree& m_tree;
    const THMPreferences& m_preferences;
    TAsker& m_asker;
    QWidget* m_window;
    TDialogOpener m_opener;
    bool m_dialogOpen = false;
};

} // namespace hm
