/*
 * Wraps the hosts grid: the constructor sets up the grid's columns, their visual order, its sort
 * and its context menu, and watches for the grid's destruction. Each Rebuild hands the builder
 * fresh input from the view context, lets the grid refill itself through the builder and caches
 * the count text. The parent may free the grid first, so methods that touch it check m_grid, which
 * the destroyed connection clears.
 */
#include "gui/views/hosts_view.h"

#include "core/settings/preferences.h"
#include "gui/foundation/qt_text.h"
#include "gui/grid/grid_header.h"
#include "gui/grid/hivemeter_vst.h"

#include <QMenu>

namespace hm {

THostsView::THostsView(QWidget* parent) : m_grid(new THivemeterVST(parent))
{
    m_gridGone = QObject::connect(m_grid, &QObject::destroyed, [this] { m_grid = nullptr; });
    m_grid->setObjectName(QStringLiteral("vtHosts"));
    m_grid->SetColumns(HostsColumns());
    // "CPU capabilities" after "CPU name", "Accelerators" after "OS name", "Account manager"
    // after "Platform", "CPU efficiency" before the fractions.
    TGridHeader& header = m_grid->Header();
    const auto moveAfter = [&header](int column, int after) {
        const int from = header.visualIndex(column);
        const int to = header.visualIndex(after);
        // moveSection shifts the sections in between, so the target depends on direction: moving
        // right onto the index of `after` lands just behind it, and moving left needs one more.
        // Example: CPU capabilities at 24 moved after CPU name at 4 goes to 5.
        header.moveSection(from, from < to ? to : to + 1);
    };
    moveAfter(hcCPUCapabilities, hcCPUName);
    moveAfter(hcAccelerators, hcOSName);
    moveAfter(hcAccountManager, hcPlatform);
    // Here CPU efficiency stands to the right of the active fraction, so moving it onto that index
    // puts it there and pushes the fraction one to the right.
    header.moveSection(header.visualIndex(hcCpuEfficiency), header.visualIndex(hcActiveFrac));
    m_grid->SetSortColumn(hcHost);
    m_grid->SetSortAscending(false);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(m_grid, &QWidget::customContextMenuRequested, m_grid,
                     [this](const QPoint& position) { ShowContextMenu(position); });
}

THostsView::~THostsView()
{
    // The tab control may have freed the page already.
    if (m_grid != nullptr) {
        // The connection is cut before delete, so the destroyed signal that delete emits does not
        // run the lambda on this view while it is being torn down.
        QObject::disconnect(m_gridGone);
        delete m_grid;
    }
}

QString THostsView::Caption() const
{
    return Tr("Hosts");
}

QWidget* THostsView::Widget()
{
    return m_grid;
}

void THostsView::Rebuild(const TViewContext& context)
{
    if (m_grid == nullptr) {
        return;
    }
    if (m_grid->Designs() != &context.preferences.Designs) {
        m_grid->SetDesigns(&context.preferences.Designs);
    }
    m_grid->SetShowFooter(context.preferences.TotalRow);
    m_builder.SetInput(THostsInput::From(context));
    m_grid->Rebuild(m_builder);
    m_countText = m_builder.CountText();
}

void THostsView::ShowContextMenu(const QPoint& position)
{
    // The host commands only: no filter list applies to hosts.
    if (m_commandActions.isEmpty()) {
        return;
    }
    QMenu menu(m_grid);
    menu.addActions(m_commandActions);
    menu.exec(m_grid->viewport()->mapToGlobal(position));
}

} // namespace hm
