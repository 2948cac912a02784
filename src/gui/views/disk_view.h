#pragma once

#include "gui/views/disk_usage.h"
#include "gui/views/view.h"

#include <vector>

#include <QPointer>

class QSplitter;
class QTreeWidget;

namespace hm {

class THivemeterPie;

// The "Disk" tab: the disk usage of the selected computers as two tables, the hosts' disks and
// the projects' shares, each under a pie of the same colours. The two panels split alike.
class TDiskView final : public TView
{
public:
    explicit TDiskView(QWidget* parent = nullptr);
    ~TDiskView() override;
    TDiskView(const TDiskView&) = delete;
    TDiskView& operator=(const TDiskView&) = delete;

    QString Caption() const override;
    QWidget* Widget() override { return m_page; }
    THivemeterVST* Grid() override { return nullptr; }
    std::string Name() override { return "Disk"; }
    void Rebuild(const TViewContext& context) override;
    QString CountText() const override { return QStringLiteral("---"); }

    QTreeWidget* OverallTable() const { return m_overall; }
    QTreeWidget* ProjectsTable() const { return m_projects; }
    THivemeterPie* OverallPie() const { return m_overallPie; }
    THivemeterPie* ProjectsPie() const { return m_projectsPie; }

private:
    void ProjectsHeaderClicked(int column);
    // The projects pie follows the table's order.
    void UpdateProjectsPie();

    QPointer<QWidget> m_page;
    QTreeWidget* m_overall = nullptr;
    QTreeWidget* m_projects = nullptr;
    THivemeterPie* m_overallPie = nullptr;
    THivemeterPie* m_projectsPie = nullptr;
    QSplitter* m_overallSplit = nullptr;
    QSplitter* m_projectsSplit = nullptr;
    TDiskUsage m_usage;
    int m_sortColumn = 2;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
};

} // namespace hm
