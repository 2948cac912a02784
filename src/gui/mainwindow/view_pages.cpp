/*
 * Keeps the main window's views as tabs. Each new tab is placed by its view's layout name against
 * a fixed table of seven built-in tabs, and its page carries a tab item name in a dynamic
 * property. That property is what TabOrder saves and what RestoreTabOrder matches when it moves
 * tabs back. The grid layouts are loaded and saved one view at a time, and views without a grid
 * are skipped.
 */
#include "gui/mainwindow/view_pages.h"

#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"
#include "core/log/logging.h"
#include "core/program/startup_state.h"
#include "core/settings/hm_config.h"
#include "gui/foundation/qt_text.h"
#include "gui/grid/hivemeter_vst.h"
#include "gui/views/view.h"

#include <QTabBar>
#include <algorithm>
#include <array>

namespace hm {

namespace {

struct TTabItem
{
    const char* layout; // the grid's layout name
    const char* name;   // the tab item's component name
    const char* hint;
};

// The built-in tab order.
constexpr std::array<TTabItem, 7> kTabItems{{
    {N_("Projects"), "tabitemProjects", N_("List of attached projects")},
    {N_("Hosts"), "tabitemHosts", N_("List of hosts")},
    {N_("Tasks"), "tabitemWork", N_("List of current tasks")},
    {N_("Completed"), "tabitemCompleted", N_("List of logged results")},
    {N_("Transfers"), "tabitemTransfers", N_("List of current file transfers")},
    {N_("Disk"), "tabitemDisk", N_("Statistics about disk usage")},
    {N_("Messages"), "tabitemMessages", N_("List of client messages")},
}};

// The page's tab item name (the page itself keeps its own object name, which names its layout).
constexpr const char* kTabItemProperty = "hmTabItem";

// Gives the view's index in kTabItems, found by comparing its layout name with the untranslated
// entries; "Tasks" gives 2. A name not in the table gives 7, the table's size, so that view sorts
// after every built-in tab.
int DesignPosition(TView& view)
{
    const std::string layout = view.Name();
    const auto found =
        std::find_if(kTabItems.begin(), kTabItems.end(), [&](const TTabItem& item) { return layout == item.layout; });
    return static_cast<int>(found - kTabItems.begin());
}

} // namespace

TViewPages::TViewPages(QWidget* parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("pageData"));
    setMovable(true);
    setUsesScrollButtons(true);
    setDocumentMode(true);
}

// The pages are detached first, while m_views still holds the views that may own them.
TViewPages::~TViewPages()
{
    // The pages may belong to the views; the tab widget must not delete them a second time.
    while (count() > 0) {
        QWidget* page = widget(0);
        removeTab(0);
        page->setParent(nullptr);
    }
    m_views.clear();
}

std::string TViewPages::TabItemName(TView& view)
{
    const int position = DesignPosition(view);
    // Built-in views take the table's name. Any other view gets "tabitem" plus its layout name, or
    // "tabitemView" when that name is empty.
    if (position < static_cast<int>(kTabItems.size())) {
        return kTabItems[static_cast<std::size_t>(position)].name;
    }
    const std::string name = view.Name();
    return "tabitem" + (name.empty() ? std::string("View") : name);
}

std::optional<TFilterView> TViewPages::FilterViewOf(TView& view)
{
    const std::string layout = view.Name();
    static const std::array<std::pair<const char*, TFilterView>, 5> kinds{{
        {"Projects", fvProjects},
        {"Hosts", fvHosts},
        {"Tasks", fvTasks},
        {"Transfers", fvTransfers},
        {"Messages", fvMessages},
    }};
    // Completed and Disk have no entry, so they get no filter switch.
    for (const auto& [name, kind] : kinds) {
        if (layout == name) {
            return kind;
        }
    }
    return std::nullopt;
}

void TViewPages::AddView(std::unique_ptr<TView> view)
{
    const int position = DesignPosition(*view);
    // Skips the tabs whose view sorts at or before this one, so two unknown views keep the order
    // they were added in. The walk stops at a page that has no view here.
    int index = 0;
    while (index < count()) {
        TView* shown = ViewOfPage(widget(index));
        if (shown == nullptr || DesignPosition(*shown) > position) {
            break;
        }
        ++index;
    }
    QWidget* page = view->Widget();
    page->setProperty(kTabItemProperty, QString::fromStdString(TabItemName(*view)));
    // insertTab returns the index it actually used, and the tooltip must go on that index.
    index = insertTab(index, page, view->Caption());
    if (position < static_cast<int>(kTabItems.size())) {
        setTabToolTip(index, Tr(kTabItems[static_cast<std::size_t>(position)].hint));
    }
    m_views.push_back(std::move(view));
}

// This is a linear search. It returns null for a page not held in m_views, including a null
// current page when there are no tabs.
TView* TViewPages::ViewOfPage(const QWidget* page) const
{
    for (const auto& view : m_views) {
        if (view->Widget() == page) {
            return view.get();
        }
    }
    return nullptr;
}

TView* TViewPages::ActiveView() const
{
    return ViewOfPage(currentWidget());
}

std::vector<std::string> TViewPages::TabOrder() const
{
    std::vector<std::string> names;
    for (int index = 0; index < count(); ++index) {
        names.push_back(widget(index)->property(kTabItemProperty).toString().toStdString());
    }
    return names;
}

void TViewPages::RestoreTabOrder(const std::vector<std::string>& names)
{
    if (names.empty()) {
        return;
    }
    // Each entry of order is an index into current. Each step looks from the target position on,
    // because the tabs before it are already settled. For example, with current {A,B,C} and order
    // {2,0,1}, C moves to position 0, then A and B are already in place.
    const std::vector<std::string> current = TabOrder();
    const std::vector<int> order = ArrangeTabs(current, names);
    // The active page is set again after the moves so that it stays the active one.
    QWidget* active = currentWidget();
    for (int target = 0; target < static_cast<int>(order.size()); ++target) {
        const QString name =
            QString::fromStdString(current[static_cast<std::size_t>(order[static_cast<std::size_t>(target)])]);
        for (int from = target; from < count(); ++from) {
            if (widget(from)->property(kTabItemProperty).toString() == name) {
                tabBar()->moveTab(from, target);
                break;
            }
        }
    }
    if (active != nullptr) {
        setCurrentWidget(active);
    }
}

void TViewPages::LoadLayouts(const THMConfig& config) const
{
    for (const auto& view : m_views) {
        THivemeterVST* grid = view->Grid();
        if (grid == nullptr) {
            continue;
        }
        const std::string name = grid->LayoutName();
        // A layout that does not fit leaves the grid with the layout it was built with.
        if (config.LayoutFits(*grid, name)) {
            config.LoadLayoutEx(*grid, name);
        } else {
            LogAdd({}, StrFormat(_("Resetting %s tab"), ToUtf8(view->Caption()).c_str()));
        }
    }
}

void TViewPages::SaveLayouts(THMConfig& config) const
{
    for (const auto& view : m_views) {
        if (THivemeterVST* grid = view->Grid()) {
            config.SaveLayoutEx(*grid, grid->LayoutName());
        }
    }
}

} // namespace hm
