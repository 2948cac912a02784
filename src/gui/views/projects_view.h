#pragma once

#include "core/settings/preference_types.h"
#include "gui/views/projects_builder.h"
#include "gui/views/view.h"

#include <QPointer>
#include <functional>

class QAction;
class QMenu;
class QObject;

namespace hm {

// The "Projects" tab: the projects of the selected computers in the grid vtProjects, one row per
// project and computer or summarized by name, user, cross-project ID or host.
class TProjectsView final : public TView
{
public:
    explicit TProjectsView(QWidget* parent = nullptr);
    ~TProjectsView() override;
    TProjectsView(const TProjectsView&) = delete;
    TProjectsView& operator=(const TProjectsView&) = delete;

    QString Caption() const override;
    QWidget* Widget() override;
    THivemeterVST* Grid() override { return m_grid; }
    void Rebuild(const TViewContext& context) override;
    QString CountText() const override { return m_countText; }

    // The submenu "Summarize" with one checkable item per mode, in the menu's order, the item of
    // `current` checked; `chosen` runs with the mode of the item the user picks. Owned by `parent`.
    QMenu* MakeSummarizeMenu(QWidget* parent, TProjectSum current, std::function<void(TProjectSum)> chosen);
    // The grid's context menu gets a "Projects" submenu with "Summarize" and these (the filter
    // window's actions).
    void SetFilterActions(QAction* useFilter, QAction* editFilter);

private:
    void ShowContextMenu(const QPoint& position);

    THivemeterVST* m_grid; // none once the tab control freed it
    QMetaObject::Connection m_gridGone;
    TProjectsBuilder m_builder;
    QString m_countText;
    QPointer<QMenu> m_summarize;
    QPointer<QAction> m_useFilter;
    QPointer<QAction> m_editFilter;
};

} // namespace hm
