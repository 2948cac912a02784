/*
 * Hosts the projects grid in a tab. The constructor sets up the columns, their order and the sort.
 * Rebuild pushes the preferences and a fresh builder input into the grid, then keeps the count
 * text. The context menu joins the command actions with a "Projects" submenu built from the
 * summarize menu and the filter actions; these are held by QPointer, so one that has been deleted
 * is skipped. The grid's parent may delete the grid first; a connection to its destroyed signal
 * records this by clearing m_grid, and both Rebuild and the destructor check for it.
 */
#include "gui/views/projects_view.h"

#include "core/foundation/translate.h"
#include "core/settings/preferences.h"
#include "gui/foundation/qt_text.h"
#include "gui/grid/grid_header.h"
#include "gui/grid/hivemeter_vst.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace hm {

// The grid is owned by `parent`; m_gridGone clears m_grid as soon as the grid is destroyed.
TProjectsView::TProjectsView(QWidget* parent) : m_grid(new THivemeterVST(parent))
{
    m_gridGone = QObject::connect(m_grid, &QObject::destroyed, [this] { m_grid = nullptr; });
    m_grid->setObjectName(QStringLiteral("vtProjects"));
    m_grid->SetColumns(ProjectsColumns());
    // "Cross Project ID" after "Team", "Host ID" after "Host", "Work buffer" before "Resource share".
    TGridHeader& header = m_grid->Header();
    // moveSection takes visual positions, so each logical column is looked up first. Every move
    // reads positions left by the previous one: "Cross Project ID" goes to where "User credits"
    // stood, which lands it after "Team".
    header.moveSection(header.visualIndex(pcCPID), header.visualIndex(pcUserCredits));
    header.moveSection(header.visualIndex(pcHostID), header.visualIndex(pcRegistered));
    header.moveSection(header.visualIndex(pcWorkBuffer), header.visualIndex(pcResourceShare));
    m_grid->SetSortColumn(pcProject);
    m_grid->SetSortAscending(false);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // With m_grid as the context object, this connection ends together with the grid.
    QObject::connect(m_grid, &QWidget::customContextMenuRequested, m_grid,
                     [this](const QPoint& position) { ShowContextMenu(position); });
}

TProjectsView::~TProjectsView()
{
    // The tab control may have freed the page already.
    if (m_grid != nullptr) {
        // Disconnecting first keeps the destroyed handler from running during the delete below.
        QObject::disconnect(m_gridGone);
        delete m_grid;
    }
}

QString TProjectsView::Caption() const
{
    return Tr("Projects");
}

QWidget* TProjectsView::Widget()
{
    return m_grid;
}

void TProjectsView::Rebuild(const TViewContext& context)
{
    if (m_grid == nullptr) {
        return;
    }
    // The designs are replaced only when the preferences hold a different object.
    if (m_grid->Designs() != &context.preferences.Designs) {
        m_grid->SetDesigns(&context.preferences.Designs);
    }
    m_grid->SetShowFooter(context.preferences.TotalRow);
    const TProjectSum mode = context.preferences.SummarizeProjects;
    TGridModel& model = m_grid->Model();
    model.SetColumnAlignment(pcProject, ProjectColumnAlignment(mode));
    model.SetColumnAlignment(pcHost, HostColumnAlignment(mode));
    m_builder.SetInput(TProjectsInput::From(context));
    // CountText reads what the builder holds after the grid's rebuild, so it has to come last.
    m_grid->Rebuild(m_builder);
    m_countText = m_builder.CountText();
}

QMenu* TProjectsView::MakeSummarizeMenu(QWidget* parent, TProjectSum current, std::function<void(TProjectSum)> chosen)
{
    auto* menu = new QMenu(Tr("Summarize"), parent);
    menu->setObjectName(QStringLiteral("menuSummarize"));
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    // Each item's data and object name carry the mode as an int. A separator follows "Don't
    // summarize" to set it apart from the four modes.
    static constexpr std::pair<TProjectSum, const char*> kItems[] = {
        {psNone, N_("Don't summarize")}, {psProjectName, N_("by projectname")}, {psCPID, N_("by cross project ID")},
        {psUserName, N_("by username")}, {psHost, N_("by hostname")},
    };
    for (const auto& [mode, caption] : kItems) {
        QAction* item = menu->addAction(Tr(caption));
        item->setObjectName(QStringLiteral("actSummarizeProjects%1").arg(int(mode)));
        item->setCheckable(true);
        item->setChecked(mode == current);
        item->setData(int(mode));
        group->addAction(item);
        // `chosen` is copied into each handler; with the menu as the context object, the
        // connections end when the menu goes.
        QObject::connect(item, &QAction::triggered, menu, [chosen, mode] { chosen(mode); });
        if (mode == psNone) {
            menu->addSeparator();
        }
    }
    // The menu is remembered for the context menu; the QPointer becomes null once `parent` deletes
    // it.
    m_summarize = menu;
    return menu;
}

void TProjectsView::SetFilterActions(QAction* useFilter, QAction* editFilter)
{
    m_useFilter = useFilter;
    m_editFilter = editFilter;
}

void TProjectsView::ShowContextMenu(const QPoint& position)
{
    QMenu menu(m_grid);
    menu.addActions(m_commandActions);
    // The submenu is added only when at least one of its entries exists, and the separator only
    // when command actions come before it.
    if (m_summarize != nullptr || m_useFilter != nullptr || m_editFilter != nullptr) {
        if (!menu.isEmpty()) {
            menu.addSeparator();
        }
        QMenu* projects = menu.addMenu(Tr("Projects"));
        if (m_summarize != nullptr) {
            projects->addMenu(m_summarize);
            projects->addSeparator();
        }
        for (QAction* action : {m_useFilter.data(), m_editFilter.data()}) {
            if (action != nullptr) {
                projects->addAction(action);
            }
        }
    }
    // An empty menu is never shown. exec blocks until the menu closes, and the stack-built menu is
    // then destroyed.
    if (!menu.isEmpty()) {
        menu.exec(m_grid->viewport()->mapToGlobal(position));
    }
}

} // namespace hm
