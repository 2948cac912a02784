#pragma once

#include <QList>
#include <QString>
#include <string>
#include <vector>

class QAction;
class QWidget;

namespace hm {

class TBoincVersions;
class TCompletedHistory;
class TComputer;
class TComputerTracker;
class TComputers;
class TStateContainer;
class THMPreferences;
class THivemeterVST;
class TViewFilters;

// What every view is rebuilt from: the registry, the computers the computers panel selects,
// the preferences, the view filters and the moment of the rebuild.
struct TViewContext
{
    const TComputers& computers;
    // The computers whose data the view shows, in the panel's order.
    const std::vector<const TComputer*>& selected;
    const THMPreferences& preferences;
    // The view filters with their "Use filter" switches; none until they are loaded.
    const TViewFilters* filters = nullptr;
    // Now, in seconds since 1601-01-01 UTC.
    double now = 0;
    // The "all computers" node is selected (or none is): `selected` is the whole registry.
    bool allComputers = true;
    // A setting, the selection or a filter changed, or the user asked: not merely new data.
    bool requested = false;
    // The completed-results history of the program; none where nobody loads one.
    TCompletedHistory* history = nullptr;
    // The version service that tells old clients; none: no client is old.
    const TBoincVersions* versions = nullptr;
};

// A selected computer whose state a view shows: online, or offline while the preferences keep
// the state of computers that went offline.
struct TShownComputer
{
    const TComputer& computer;
    const TComputerTracker& tracker;
    const TStateContainer& state;
};
std::vector<TShownComputer> ShownComputers(const TViewContext& context);

// One tab of the main window: a grid and the builder that fills it. The main window owns the
// views, asks each to rebuild when it is visible and something changed, and stores its grid's
// layout.
class TView
{
public:
    virtual ~TView() = default;

    // The tab's caption, translated.
    virtual QString Caption() const = 0;
    // The page shown on the tab; owned by the view (or its Qt parent).
    virtual QWidget* Widget() = 0;
    // The view's grid, for layouts and the shared grid settings.
    virtual THivemeterVST* Grid() = 0;
    // Rebuilds the rows from the context (on the desktop's thread, once per refresh cycle at
    // most); keeps the focused row by its key.
    virtual void Rebuild(const TViewContext& context) = 0;
    // The text for the status bar's count field ("12 tasks").
    virtual QString CountText() const = 0;
    // The name the tab, its layouts and the commands know the view by ("Tasks"): its grid's
    // layout name.
    virtual std::string Name();
    // Asked on every refresh cycle while the tab is shown, before the test whether to rebuild:
    // true when the view has news of its own (work it handed to a thread has finished).
    virtual bool Poll(const TViewContext& /*context*/) { return false; }
    // The view hides rows by a filter of its own (the status bar's filter mark).
    virtual bool FilterInUse() const { return false; }

    // The commands the grid's context menu offers above the view's own items (the main window's
    // actions, which outlive the view's menus).
    void SetCommandActions(QList<QAction*> actions) { m_commandActions = std::move(actions); }

protected:
    QList<QAction*> m_commandActions;
};

} // namespace hm
