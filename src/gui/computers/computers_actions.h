#pragma once

#include "core/settings/client_init.h"

#include <QObject>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QToolBar;
class QWidget;

namespace hm {

class TAsker;
class TComputers;
class TComputersTree;
class THMPreferences;

// The actions of the computers panel: add, remove, rename, stop and start monitoring, refresh.
class TComputersActions : public QObject
{
    Q_OBJECT

public:
    // Asks the user for a new computer's settings; nullopt when cancelled.
    using TNewComputerPrompt = std::function<std::optional<TClientInit>()>;

    TComputersActions(TComputers& computers, TComputersTree& tree, const THMPreferences& preferences, TAsker& asker,
                      QWidget* window);

    QAction* actAddComputer;
    QAction* actDelComputer;
    QAction* actRenameComputer;
    QAction* actPauseComputer;
    QAction* actResumeComputer;
    QAction* actRefreshLocation;

    // The toolbar "Computers" and the tree's context menu.
    void FillToolbar(QToolBar& toolbar) const;
    void FillMenu(QMenu& menu) const;

    // Replaces the dialog that asks for a new computer (tests answer it themselves).
    void SetNewComputerPrompt(TNewComputerPrompt prompt) { m_prompt = std::move(prompt); }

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
    std::vector<class TComputer*> Addressed() const;

    TComputers& m_computers;
    TComputersTree& m_tree;
    const THMPreferences& m_preferences;
    TAsker& m_asker;
    QWidget* m_window;
    TNewComputerPrompt m_prompt;
};

} // namespace hm
