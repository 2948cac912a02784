/*
 * Builds the Disk tab as two side-by-side vertical splitters, each holding a pie above a
 * three-column table. Rebuild collects the states of the shown computers and computes a TDiskUsage
 * from them. It then fills the overall table and pie, fills the projects table, sorts it by the
 * remembered column and order, and redraws the projects pie from the table's current row order.
 * Each row keeps its colour index, bytes and URL as item data, so the pie can be rebuilt from the
 * table alone after any re-sort. Moving either splitter gives the other one the same sizes.
 */
#include "gui/views/disk_view.h"

#include "core/computers/computers.h"
#include "core/foundation/number_format.h"
#include "core/foundation/translate.h"
#include "core/settings/preferences.h"
#include "core/state/state_container.h"
#include "gui/foundation/qt_text.h"
#include "gui/grid/grid_format.h"
#include "gui/views/hivemeter_pie.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTreeWidget>

namespace hm {

namespace {

// Both roles are set on column 0 of every row by AddRow. The delegate reads the colour, TUsageItem
// sorts by the value, and UpdateProjectsPie reads both back; Qt::UserRole itself holds the URL.
constexpr int kColorRole = Qt::UserRole + 1; // the row's colour index
constexpr int kValueRole = Qt::UserRole + 2; // the row's bytes
// Fixed by sizeHint and also used for the initial table share of each splitter: 6 * 20 + 28 = 148
// pixels.
constexpr int kRowHeight = 20;
constexpr int kSwatchInset = 2;

// Column 0 shows the row's colour as a swatch.
class TSwatchDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The text is painted first and the swatch on top of it. Rows with ColorIndex -1 get no
        // swatch, and the colour test stops columns 1 and 2 from drawing one.
        QStyledItemDelegate::paint(painter, option, index);
        const int color = index.data(kColorRole).toInt();
        if (index.column() == 0 && color >= 0) {
            painter->save();
            painter->setBrush(THivemeterPie::ToColor(ColorOf(color)));
            painter->setPen(option.palette.color(QPalette::Text));
            // With a 20x20 cell this gives a 15x15 rect at (2,2). The outline pen adds one pixel
            // to the right and bottom, so the box spans 16 pixels and leaves a 2-pixel margin on
            // each side.
            const QRect swatch = option.rect.adjusted(kSwatchInset, kSwatchInset, -kSwatchInset - 1, -kSwatchInset - 1);
            painter->drawRect(swatch);
            painter->restore();
        }
    }

    // The height is fixed whatever the font, so rows match the kRowHeight used for the splitter
    // sizes and the uniform row heights.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(kRowHeight);
        return size;
    }
};

// A projects row sorts by its name in the user's language, or by its bytes.
class TUsageItem final : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    // Rows compare by the tree's current sort column, or by name when the item is not in a tree.
    // Column 2 compares the stored bytes, not the formatted text, so "900 MiB" sorts below "1.5
    // GiB". Any other column reports every pair as equal.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 1;
        if (column == 1) {
            return QString::localeAwareCompare(text(1), other.text(1)) < 0;
        }
        if (column == 2) {
            return data(0, kValueRole).toDouble() < other.data(0, kValueRole).toDouble();
        }
        return false;
    }
};

// Column 0 has a blank header for the swatch, column 1 the caption, and column 2 the right-aligned
// size. With stretching off, the columns keep their 20/256/96 widths. The table is the delegate's
// parent.
QTreeWidget* MakeTable(QWidget* parent, const char* name, const QString& caption)
{
    auto* table = new QTreeWidget(parent);
    table->setObjectName(QString::fromLatin1(name));
    table->setColumnCount(3);
    table->setHeaderLabels({QString(), caption, Tr("Disk usage")});
    table->setRootIsDecorated(false);
    table->setUniformRowHeights(true);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setItemDelegate(new TSwatchDelegate(table));
    table->header()->resizeSection(0, 20);
    table->header()->resizeSection(1, 256);
    table->header()->resizeSection(2, 96);
    table->header()->setStretchLastSection(false);
    table->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    return table;
}

// Rows are appended in the order given, and the projects table is sorted afterwards by Rebuild. A
// value of zero or less shows "---" instead of a size. The URL is stored so UpdateProjectsPie can
// hand it back to ProjectSlices.
void AddRow(QTreeWidget& table, const TUsageData& data, const std::string& decimal)
{
    auto* item = new TUsageItem();
    item->setData(0, kColorRole, data.ColorIndex);
    item->setData(0, kValueRole, data.Value);
    item->setData(0, Qt::UserRole, ToQString(data.Url));
    item->setText(1, ToQString(data.Text));
    item->setText(2, data.Value > 0 ? ToQString(FormatBinary(_("iB"), data.Value, decimal)) : QStringLiteral("---"));
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    table.addTopLevelItem(item);
}

// An offset of 225 starts the first slice down-left of the centre. The resize comes before
// SetPadding because SetPadding checks against the current width; at 395 it accepts up to 197, so
// 8 is kept.
THivemeterPie* MakePie(QWidget* parent, const char* name)
{
    auto* pie = new THivemeterPie(parent);
    pie->setObjectName(QString::fromLatin1(name));
    pie->SetOffset(225);
    pie->resize(395, 131);
    pie->SetPadding(8);
    return pie;
}

} // namespace

TDiskView::TDiskView(QWidget* parent) : m_page(new QWidget(parent))
{
    m_page->setObjectName(QStringLiteral("pageDisk"));
    auto* layout = new QHBoxLayout(m_page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    // The pie is added first and the table second, so index 0 in the stretch factors and sizes
    // below is the pie.
    m_overallSplit = new QSplitter(Qt::Vertical, m_page);
    m_overallSplit->setObjectName(QStringLiteral("pnlDiskOverall"));
    m_overallPie = MakePie(m_overallSplit, "imgDiskOverall");
    m_overall = MakeTable(m_overallSplit, "vtDiskOverall", Tr("Information"));
    m_overallSplit->addWidget(m_overallPie);
    m_overallSplit->addWidget(m_overall);

    m_projectsSplit = new QSplitter(Qt::Vertical, m_page);
    m_projectsSplit->setObjectName(QStringLiteral("pnlDiskProjects"));
    m_projectsPie = MakePie(m_projectsSplit, "imgDiskProjects");
    m_projects = MakeTable(m_projectsSplit, "vtDiskProjects", Tr("Project"));
    m_projectsSplit->addWidget(m_projectsPie);
    m_projectsSplit->addWidget(m_projects);
    // Only the projects table is sortable. The widget's own sorting is not switched on;
    // ProjectsHeaderClicked sorts explicitly so the pie can follow. The indicator starts at bytes,
    // descending, from the member defaults.
    m_projects->header()->setSectionsClickable(true);
    m_projects->header()->setSortIndicatorShown(true);
    m_projects->header()->setSortIndicator(m_sortColumn, m_sortOrder);
    // m_projects is the context object, so the connection ends with the table.
    QObject::connect(m_projects->header(), &QHeaderView::sectionClicked, m_projects,
                     [this](int column) { ProjectsHeaderClicked(column); });

    // On resize only the pie grows, since its stretch is 1 and the table's is 0. Each splitter
    // starts at 200 pixels of pie over 148 of table, and the two splitters share the page width
    // equally.
    for (QSplitter* split : {m_overallSplit, m_projectsSplit}) {
        split->setChildrenCollapsible(false);
        split->setStretchFactor(0, 1);
        split->setStretchFactor(1, 0);
        split->setSizes({200, 6 * kRowHeight + 28});
        layout->addWidget(split, 1);
    }
    m_overall->setMinimumHeight(64);
    m_projects->setMinimumHeight(64);
    // The two panels split alike.
    QObject::connect(m_overallSplit, &QSplitter::splitterMoved, m_projectsSplit,
                     [this] { m_projectsSplit->setSizes(m_overallSplit->sizes()); });
    // Each panel copies the other's sizes when the user drags a handle. setSizes itself does not
    // emit splitterMoved, so the two connections do not feed each other.
    QObject::connect(m_projectsSplit, &QSplitter::splitterMoved, m_overallSplit,
                     [this] { m_overallSplit->setSizes(m_projectsSplit->sizes()); });
}

// The page may already have been deleted through its parent; QPointer then holds null and the
// delete does nothing. The tables, pies and splitters are children of the page and go with it.
TDiskView::~TDiskView()
{
    delete m_page.data();
}

QString TDiskView::Caption() const
{
    return Tr("Disk");
}

void TDiskView::Rebuild(const TViewContext& context)
{
    // Once the page is gone, the raw member pointers refer to destroyed widgets, so nothing is
    // touched.
    if (m_page == nullptr) {
        return;
    }
    // The state pointers are only needed during From; m_usage holds plain numbers and strings
    // afterwards.
    std::vector<const TStateContainer*> states;
    for (const TShownComputer& shown : ShownComputers(context)) {
        states.push_back(&shown.state);
    }
    m_usage = TDiskUsage::From(states);
    const std::string& decimal = TNumberFormat::System().decimal;

    // Updates are off while clearing and refilling so the table does not repaint once per row.
    m_overall->setUpdatesEnabled(false);
    m_overall->clear();
    for (const TUsageData& row : m_usage.Overall()) {
        AddRow(*m_overall, row, decimal);
    }
    m_overall->setUpdatesEnabled(true);
    // SetData does not repaint, so update is called right after it.
    m_overallPie->SetData(m_usage.OverallSlices());
    m_overallPie->update();

    m_projects->setUpdatesEnabled(false);
    m_projects->clear();
    for (const TUsageData& row : m_usage.projects) {
        AddRow(*m_projects, row, decimal);
    }
    // Sorting must happen before UpdateProjectsPie, because the pie takes its slice order from the
    // rows as shown.
    m_projects->sortItems(m_sortColumn, m_sortOrder);
    m_projects->setUpdatesEnabled(true);
    UpdateProjectsPie();
}

void TDiskView::ProjectsHeaderClicked(int column)
{
    // Clicks on the swatch column are ignored. The header may already have moved its indicator, so
    // it is set back to the current sort.
    if (column != 1 && column != 2) {
        m_projects->header()->setSortIndicator(m_sortColumn, m_sortOrder);
        return;
    }
    // A second click on the same column flips the order, while a new column keeps the current
    // order. For example, sorting by bytes descending and then clicking the name column sorts
    // names descending.
    if (column == m_sortColumn) {
        m_sortOrder = m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    m_sortColumn = column;
    m_projects->header()->setSortIndicator(m_sortColumn, m_sortOrder);
    m_projects->sortItems(m_sortColumn, m_sortOrder);
    UpdateProjectsPie();
}

// Rebuilds the slice input from the table's top-level items in display order. Each row gets its
// URL, bytes and colour index back from the item roles; the text is left empty.
void TDiskView::UpdateProjectsPie()
{
    std::vector<TUsageData> rows;
    for (int i = 0; i < m_projects->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_projects->topLevelItem(i);
        rows.push_back({ToUtf8(item->data(0, Qt::UserRole).toString()),
                        {},
                        item->data(0, kValueRole).toDouble(),
                        item->data(0, kColorRole).toInt()});
    }
    m_projectsPie->SetData(m_usage.ProjectSlices(rows));
    m_projectsPie->update();
}

} // namespace hm
