/*
 * Wraps a grid widget as the tasks tab. The constructor creates and configures the grid and hooks
 * up its context menu. Rebuild hands the context to the tasks builder and has the grid refill
 * itself from it. FocusedTask reads back the handles stored on the focused row. The grid's Qt
 * parent may delete it before the view is deleted, so a destroyed connection nulls the pointer,
 * and Rebuild, FocusedTask and the destructor check it first.
 */
#include "gui/views/tasks_view.h"

#include "core/settings/preferences.h"
#include "gui/foundation/qt_text.h"
#include "gui/grid/grid_header.h"
#include "gui/grid/hivemeter_vst.h"

#include <QAction>
#include <QMenu>

namespace hm {

TTasksView::TTasksView(QWidget* parent) : m_grid(new THivemeterVST(parent))
{
    // Clears the pointer when the parent deletes the grid, so later calls see null instead of a
    // dangling pointer.
    m_gridGone = QObject::connect(m_grid, &QObject::destroyed, [this] { m_grid = nullptr; });
    m_grid->setObjectName(QStringLiteral("vtTasks"));
    m_grid->SetColumns(TasksColumns());
    // "CPU efficiency" and "Short term debt" stand before "Report deadline" and "Status".
    TGridHeader& header = m_grid->Header();
    // Each move reads the current visual positions again, because the first move can shift where
    // the deadline column stands.
    header.moveSection(header.visualIndex(tcCpuEfficiency), header.visualIndex(tcReportDeadline));
    header.moveSection(header.visualIndex(tcShortTermDebt), header.visualIndex(tcReportDeadline));
    // The default sort is by CPU done, largest first.
    m_grid->SetSortColumn(tcCpuDone);
    m_grid->SetSortAscending(false);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(m_grid, &QWidget::customContextMenuRequested, m_grid,
                     [this](const QPoint& position) { ShowContextMenu(position); });
}

TTasksView::~TTasksView()
{
    // The tab control may have freed the page already.
    if (m_grid != nullptr) {
        // Disconnects first, so the destroyed signal raised during delete does not run the lambda
        // on a view that is itself being destroyed.
        QObject::disconnect(m_gridGone);
        delete m_grid;
    }
}

QString TTasksView::Caption() const
{
    return Tr("Tasks");
}

QWidget* TTasksView::Widget()
{
    return m_grid;
}

void TTasksView::Rebuild(const TViewContext& context)
{
    if (m_grid == nullptr) {
        return;
    }
    // Sets the designs only when the grid points at a different designs object than the current
    // preferences hold.
    if (m_grid->Designs() != &context.preferences.Designs) {
        m_grid->SetDesigns(&context.preferences.Designs);
    }
    m_grid->SetShowFooter(context.preferences.TotalRow);
    m_builder.SetInput(TTasksInput::From(context));
    // The grid fills its rows through the builder, so the count text is read only afterwards, once
    // it reflects the new rows.
    m_grid->Rebuild(m_builder);
    m_countText = m_builder.CountText();
}

TTaskHandle TTasksView::FocusedTask() const
{
    if (m_grid == nullptr) {
        return {};
    }
    const int focused = m_grid->FocusedIndex();
    // A negative index means no row has the focus, and the result is an all-zero handle.
    if (focused < 0) {
        return {};
    }
    const TGridModel& grid = m_grid->Model();
    // The handles come from the objects stored on the row, not from the row's position, so they
    // identify the task even after a rebuild reorders rows.
    return {grid.FindObject(colComputer, focused), grid.FindObject(colResult, focused)};
}

void TTasksView::SetFilterActions(QAction* useFilter, QAction* editFilter)
{
    m_useFilter = useFilter;
    m_editFilter = editFilter;
}

void TTasksView::ShowContextMenu(const QPoint& position)
{
    QMenu menu(m_grid);
    menu.addActions(m_commandActions);
    // QPointer turns a deleted action into null, so the submenu appears only while at least one
    // filter action still exists.
    if (m_useFilter != nullptr || m_editFilter != nullptr) {
        if (!menu.isEmpty()) {
            menu.addSeparator();
        }
        QMenu* tasks = menu.addMenu(Tr("Tasks"));
        for (QAction* action : {m_useFilter.data(), m_editFilter.data()}) {
            if (action != nullptr) {
                tasks->addAction(action);
            }
        }
    }
    // No popup is shown when there are neither commands nor filter actions.
    if (!menu.isEmpty()) {
        menu.exec(m_grid->viewport()->mapToGlobal(position));
    }
}

} // namespace hm
