/*
 * Wraps a grid widget as the transfers tab. The constructor creates the grid, arranges and sorts
 * its columns, and hooks up its context menu. Rebuild passes the context to the transfers builder,
 * lets the grid refill from it, and then stores the count text. A destroyed connection nulls the
 * grid pointer when its Qt parent deletes it, and Rebuild and the destructor check for that.
 */
#include "gui/views/transfers_view.h"

#include "core/settings/preferences.h"
#include "gui/foundation/qt_text.h"
#include "gui/grid/grid_header.h"
#include "gui/grid/hivemeter_vst.h"

#include <QAction>
#include <QMenu>

namespace hm {

TTransfersView::TTransfersView(QWidget* parent) : m_grid(new THivemeterVST(parent))
{
    // Nulls the pointer when the parent deletes the grid, so later calls can detect it.
    m_gridGone = QObject::connect(m_grid, &QObject::destroyed, [this] { m_grid = nullptr; });
    m_grid->setObjectName(QStringLiteral("vtTransfers"));
    m_grid->SetColumns(TransfersColumns());
    // "Transferred" stands between "Size" and "Time"; "Computer" is hidden until the user shows it.
    TGridHeader& header = m_grid->Header();
    header.moveSection(header.visualIndex(xcTransferred), header.visualIndex(xcTime));
    // hideSection takes the logical column index, while moveSection above takes visual positions,
    // hence the visualIndex lookups there.
    header.hideSection(xcComputer);
    // The default sort is by progress, highest first.
    m_grid->SetSortColumn(xcProgress);
    m_grid->SetSortAscending(false);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(m_grid, &QWidget::customContextMenuRequested, m_grid,
                     [this](const QPoint& position) { ShowContextMenu(position); });
}

TTransfersView::~TTransfersView()
{
    if (m_grid != nullptr) {
        // Disconnects before deleting, so the destroyed signal does not touch a view that is being
        // destroyed.
        QObject::disconnect(m_gridGone);
        delete m_grid;
    }
}

QWidget* TTransfersView::Widget()
{
    return m_grid;
}

QString TTransfersView::Caption() const
{
    return Tr("Transfers");
}

void TTransfersView::Rebuild(const TViewContext& context)
{
    if (m_grid == nullptr) {
        return;
    }
    // Sets the designs only when the grid refers to another designs object than the preferences
    // hold.
    if (m_grid->Designs() != &context.preferences.Designs) {
        m_grid->SetDesigns(&context.preferences.Designs);
    }
    m_grid->SetShowFooter(context.preferences.TotalRow);
    m_builder.SetInput(TTransfersInput::From(context));
    // The count text is read after the grid has filled its rows through the builder.
    m_grid->Rebuild(m_builder);
    m_countText = m_builder.CountText();
}

void TTransfersView::SetFilterActions(QAction* useFilter, QAction* editFilter)
{
    m_useFilter = useFilter;
    m_editFilter = editFilter;
}

void TTransfersView::ShowContextMenu(const QPoint& position)
{
    QMenu menu(m_grid);
    menu.addActions(m_commandActions);
    // QPointer nulls deleted actions, so the submenu appears only while a filter action still
    // exists.
    if (m_useFilter != nullptr || m_editFilter != nullptr) {
        if (!menu.isEmpty()) {
            menu.addSeparator();
        }
        QMenu* transfers = menu.addMenu(Tr("Transfers"));
        for (QAction* action : {m_useFilter.data(), m_editFilter.data()}) {
            if (action != nullptr) {
                transfers->addAction(action);
            }
        }
    }
    if (!menu.isEmpty()) {
        // The position arrives in viewport coordinates, hence the mapping from the viewport rather
        // than from the grid.
        menu.exec(m_grid->viewport()->mapToGlobal(position));
    }
}

} // namespace hm
