/*
 * Builds the "Completed" tab page, a grid with a hidden loading bar under it, and its context
 * menu: the command actions, then "No filter" and one submenu of values per log field. Poll turns
 * the history's change flag and load state into "a rebuild is due", and starts a background load
 * when none runs. Rebuild packs the history's lines, its filter, the time format and the computer
 * selection into the builder's input, rebuilds the grid with it and keeps the count text.
 * m_pending carries "changed but not yet drawn" from one call to the next, and choosing a filter
 * sets the history's FilterSet and calls the rebuild callback.
 */
#include "gui/views/completed_view.h"

#include "core/computers/computers.h"
#include "core/history/completed_history.h"
#include "core/settings/preferences.h"
#include "gui/foundation/qt_text.h"
#include "gui/grid/grid_header.h"
#include "gui/grid/hivemeter_vst.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QVBoxLayout>

namespace hm {

namespace {

// The value of a menu item: "&" would underline the next letter.
QString MenuCaption(const std::string& value)
{
    // Each "&" is doubled so that Qt shows it as written: "R&D" becomes "R&&D" and reads "R&D" in
    // the menu.
    return ToQString(value).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

TCompletedView::TCompletedView(QWidget* parent) : m_page(new QWidget(parent))
{
    // The tab control may delete the page first. Clearing both pointers (the grid is a child of
    // the page) makes later calls and the destructor skip them.
    m_pageGone = QObject::connect(m_page, &QObject::destroyed, [this] {
        m_page = nullptr;
        m_grid = nullptr;
    });
    m_page->setObjectName(QStringLiteral("pageCompleted"));
    auto* layout = new QVBoxLayout(m_page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_grid = new THivemeterVST(m_page);
    m_grid->setObjectName(QStringLiteral("vtCompleted"));
    m_grid->SetColumns(CompletedColumns());
    // "Exit status" stands third, "Application" before "Project".
    TGridHeader& header = m_grid->Header();
    // moveSection changes only visual positions, so the ccXxx logical indexes stay valid. Exit
    // status (13) moves into CPU time's slot 3 and CPU time shifts to 4. Application, now at 6,
    // then moves into Project's slot 5.
    header.moveSection(header.visualIndex(ccExitStatus), header.visualIndex(ccCpuTime));
    header.moveSection(header.visualIndex(ccApplication), header.visualIndex(ccProject));
    // Newest first.
    m_grid->SetSortColumn(ccDate);
    m_grid->SetSortAscending(false);
    layout->addWidget(m_grid, 1);

    m_loadingBar = new QWidget(m_page);
    m_loadingBar->setObjectName(QStringLiteral("barLoadingLog"));
    auto* bar = new QHBoxLayout(m_loadingBar);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->addWidget(new QLabel(Tr("Loading log ..."), m_loadingBar));
    auto* progress = new QProgressBar(m_loadingBar);
    progress->setRange(0, 0); // busy: a load does not know its end
    progress->setMaximumHeight(14);
    progress->setTextVisible(false);
    bar->addWidget(progress, 1);
    m_loadingBar->hide();
    layout->addWidget(m_loadingBar);

    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(m_grid, &QWidget::customContextMenuRequested, m_grid,
                     [this](const QPoint& position) { ShowContextMenu(position); });
}

TCompletedView::~TCompletedView()
{
    // Disconnecting first keeps the destroyed handler from writing into this object while it is
    // being destructed.
    if (m_page != nullptr) {
        QObject::disconnect(m_pageGone);
        delete m_page;
    }
}

QString TCompletedView::Caption() const
{
    return Tr("Completed");
}

bool TCompletedView::FilterInUse() const
{
    return m_history != nullptr && !m_history->Filter().Empty();
}

void TCompletedView::ShowLoading(bool loading)
{
    // isVisibleTo(m_page) judges the bar relative to the page, so this also works while the page
    // itself is hidden.
    if (m_loadingBar != nullptr && m_loadingBar->isVisibleTo(m_page) != loading) {
        m_loadingBar->setVisible(loading);
    }
}

void TCompletedView::RequestLoad(const TViewContext& context)
{
    const THMPreferences& preferences = context.preferences;
    m_history->RequestLoad(preferences.LogPath(), preferences.LastDays, preferences.Completed24Hours, false);
}

bool TCompletedView::Poll(const TViewContext& context)
{
    m_history = context.history;
    if (m_history == nullptr || m_page == nullptr) {
        return false;
    }
    // TakeChanged is consumed here, so m_pending must keep the news until a Rebuild draws it.
    if (m_history->TakeChanged()) {
        m_pending = true;
    }
    const bool loading = m_history->Loading();
    // True only once the news can be drawn, meaning the load has ended.
    if (m_pending && !loading) {
        return true;
    }
    // Reached only with nothing pending. Each such Poll with no load running asks for a load.
    if (!loading) {
        RequestLoad(context);
    }
    // The bar says so while rows wait for a load: the first one, or one whose end shows news.
    ShowLoading(m_history->Loading() && (m_pending || m_history->Loads() == 0));
    return false;
}

void TCompletedView::Rebuild(const TViewContext& context)
{
    m_history = context.history;
    if (m_history == nullptr || m_grid == nullptr) {
        return;
    }
    if (m_history->TakeChanged()) {
        m_pending = true;
    }
    // Nothing to do unless the history changed, a filter was chosen or the user asked.
    if (!m_pending && !m_history->FilterSet && !context.requested) {
        return;
    }
    const TCompletedHistory::TAccess history = m_history->Access();
    if (!history) {
        // Drawn once the load has ended.
        m_pending = true;
        ShowLoading(true);
        return;
    }
    if (history->IsEmpty() && m_history->Loads() == 0) {
        // Nothing was loaded yet: drawn once the first load has ended.
        if (!m_history->Loading()) {
            RequestLoad(context);
        }
        m_pending = true;
        ShowLoading(true);
        return;
    }
    m_pending = false;
    ShowLoading(false);
    if (history->IsEmpty()) {
        // An empty history leaves the rows shown as they are.
        m_history->FilterSet = false;
        return;
    }
    // Cleared on both paths so that one chosen filter does not force every later Rebuild.
    m_history->FilterSet = false;
    if (m_grid->Designs() != &context.preferences.Designs) {
        m_grid->SetDesigns(&context.preferences.Designs);
    }
    m_grid->SetShowFooter(context.preferences.TotalRow);

    TCompletedInput input;
    input.lines = history->Lines();
    input.filter = &m_history->Filter();
    input.timeFormat = context.preferences.TimeFormat;
    std::vector<std::uint64_t> selected;
    // Null entries are skipped.
    for (const TComputer* computer : context.selected) {
        if (computer != nullptr) {
            selected.push_back(computer->ID());
        }
    }
    const TComputers& computers = context.computers;
    // The lambda holds a reference to the context's computers. It is used only during the grid
    // rebuild below, and SetInput({}) drops it afterwards.
    input.selection = TCompletedSelection(context.allComputers, std::move(selected),
                                          [&computers](std::int32_t hostId, std::string_view hostName) {
                                              const TComputer* computer = computers.FindByHost(hostId, {}, hostName);
                                              return computer != nullptr ? computer->ID() : 0;
                                          });
    m_builder.SetInput(std::move(input));
    m_grid->Rebuild(m_builder);
    // Resetting the input leaves the builder with no views into the history's lines, its filter or
    // the computers once this access ends.
    m_builder.SetInput({});
    m_countText = m_builder.CountText();
}

void TCompletedView::FillValues(QMenu& submenu, const char* field)
{
    // Cleared on each opening, so the values follow the current history.
    submenu.clear();
    const TCompletedHistory::TAccess history =
        m_history != nullptr ? m_history->Access() : TCompletedHistory::TAccess();
    if (!history) {
        submenu.addAction(Tr("Loading log ..."))->setEnabled(false);
        return;
    }
    std::vector<std::string> values;
    history->DistinctValues(field, values);
    int position = 0;
    for (const std::string& value : values) {
        QAction* item = submenu.addAction(MenuCaption(value));
        // Items are numbered in the order of the values, starting from 0.
        item->setObjectName(QStringLiteral("menu%1Item%2").arg(QString::fromLatin1(field)).arg(position++));
        // The item carries "field;value", the form that ChooseFilter parses.
        const QString choice = QString::fromLatin1(field) + QLatin1Char(';') + ToQString(value);
        item->setData(choice);
        item->setCheckable(true);
        // A value is checked when it is the field's current condition. Clicking it then removes
        // that condition.
        item->setChecked(m_history->Filter().HasFilter(field, value));
        // With m_grid as the context object, the connection ends if the grid goes first.
        QObject::connect(item, &QAction::triggered, m_grid, [this, choice] { ChooseFilter(choice); });
    }
}

void TCompletedView::FillFilterMenu(QMenu& menu)
{
    QAction* none = menu.addAction(Tr("No filter"));
    none->setObjectName(QStringLiteral("menuNoFilter"));
    // The empty string is the "No filter" case in ChooseFilter.
    QObject::connect(none, &QAction::triggered, m_grid, [this] { ChooseFilter({}); });
    menu.addSeparator();
    for (const TCompletedField& field : CompletedFilterFields()) {
        QMenu* submenu = menu.addMenu(Tr(field.caption));
        submenu->setObjectName(QStringLiteral("pmenu") + QString::fromLatin1(field.field));
        // The values are gathered when the submenu opens: a large history has many.
        const char* name = field.field;
        QObject::connect(submenu, &QMenu::aboutToShow, submenu, [this, submenu, name] { FillValues(*submenu, name); });
        // A placeholder shown until FillValues replaces it when the submenu opens.
        submenu->addAction(Tr("Loading log ..."))->setEnabled(false);
    }
}

void TCompletedView::ChooseFilter(const QString& fieldAndValue)
{
    if (m_history == nullptr) {
        return;
    }
    TCompletedFilter& filter = m_history->Filter();
    if (fieldAndValue.isEmpty()) {
        filter.Clear();
    } else {
        // Only the first ';' splits the choice, so "host;a;b" gives the field "host" and the value
        // "a;b".
        const int split = fieldAndValue.indexOf(QLatin1Char(';'));
        const std::string field = ToUtf8(fieldAndValue.left(split));
        const std::string value = ToUtf8(fieldAndValue.mid(split + 1));
        if (filter.HasFilter(field, value)) {
            filter.RemoveFilter(field);
        } else {
            filter.SetFilter(field, value);
        }
    }
    // Makes the next Rebuild run even though the history did not change.
    m_history->FilterSet = true;
    if (m_rebuildAsked) {
        m_rebuildAsked();
    }
}

void TCompletedView::ShowContextMenu(const QPoint& position)
{
    // The submenus and items that FillFilterMenu adds belong to this menu and go away with it when
    // exec returns.
    QMenu menu(m_grid);
    menu.addActions(m_commandActions);
    // A separator only when there are command actions to separate.
    if (!menu.isEmpty()) {
        menu.addSeparator();
    }
    FillFilterMenu(menu);
    // The request's position is mapped through the viewport to screen coordinates.
    menu.exec(m_grid->viewport()->mapToGlobal(position));
}

} // namespace hm
