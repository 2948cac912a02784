#pragma once

#include "gui/views/tasks_builder.h"
#include "gui/views/view.h"

#include <cstdint>

#include <QPointer>

class QAction;

namespace hm {

// What a task row stands for: handles that stay safe across merges.
struct TTaskHandle
{
    std::uint64_t computer = 0; // TComputer::ID
    std::uint64_t result = 0;   // the result record's ID
    bool operator==(const TTaskHandle&) const = default;
};

// The "Tasks" tab: every task of the selected computers in the grid vtTasks, coloured by its
// state and its deadline, with totals in the footer.
class TTasksView final : public TView
{
public:
    explicit TTasksView(QWidget* parent = nullptr);
    ~TTasksView() override;
    TTasksView(const TTasksView&) = delete;
    TTasksView& operator=(const TTasksView&) = delete;

    QString Caption() const override;
    QWidget* Widget() override;
    THivemeterVST* Grid() override { return m_grid; }
    void Rebuild(const TViewContext& context) override;
    QString CountText() const override { return m_countText; }

    // The focused row's task; all zero when no row has the focus.
    TTaskHandle FocusedTask() const;
    // The grid's context menu gets a "Tasks" submenu with these (the filter window's actions).
    void SetFilterActions(QAction* useFilter, QAction* editFilter);

private:
    void ShowContextMenu(const QPoint& position);

    THivemeterVST* m_grid; // none once the tab control freed it
    QMetaObject::Connection m_gridGone;
    TTasksBuilder m_builder;
    QString m_countText;
    QPointer<QAction> m_useFilter;
    QPointer<QAction> m_editFilter;
};

} // namespace hm
