#pragma once

#include "core/filters/view_filters.h"

#include <QTabWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hm {

class THMConfig;
class TView;

// The tabs of the main window, one per view, in the order the user dragged them to. The views
// are owned here; their pages are the tab widget's children.
class TViewPages : public QTabWidget
{
    Q_OBJECT

public:
    explicit TViewPages(QWidget* parent = nullptr);
    ~TViewPages() override;

    // Inserts the view's tab where it stands in the built-in tab order (Projects, Hosts, Tasks,
    // Completed, Transfers, Disk, Messages); the tab is named after its tab item ("tabitemWork").
    void AddView(std::unique_ptr<TView> view);

    // In built-in order, not display order.
    const std::vector<std::unique_ptr<TView>>& Views() const { return m_views; }
    TView* ActiveView() const;
    TView* ViewOfPage(const QWidget* page) const;

    // The tab item names in display order, and the reverse: arranges the tabs as the names list
    // them (unnamed tabs after them); the active tab stays active.
    std::vector<std::string> TabOrder() const;
    void RestoreTabOrder(const std::vector<std::string>& names);

    // Grid layouts: loaded only when they fit the grid ("Resetting %s tab" otherwise), saved with
    // both sort columns.
    void LoadLayouts(const THMConfig& config) const;
    void SaveLayouts(THMConfig& config) const;

    // The filter switch that applies to a view (projects, hosts, tasks, transfers, messages).
    static std::optional<TFilterView> FilterViewOf(TView& view);
    // The component name of a view's tab item, after its grid's layout name.
    static std::string TabItemName(TView& view);

private:
    std::vector<std::unique_ptr<TView>> m_views;
};

} // namespace hm
