/*
 * Sets up a QTreeView as a flat, row-selecting grid over a TGridModel with its own header,
 * delegate and footer widgets. Header clicks and the sort setters go to the model's two-column
 * sort, since the tree's sorting is off. updateGeometries takes a band of the header's height
 * above or below the rows for the footer and corrects the scroll range for it. Each burst of
 * column resizes queues one layout save into the settings store; m_loadingLayout keeps widths that
 * code sets from being saved. The row height follows the tallest font among the widget and the
 * enabled designs.
 */
#include "gui/grid/hivemeter_vst.h"

#include "core/settings/hm_config.h"
#include "gui/grid/grid_builder.h"
#include "gui/grid/grid_delegate.h"
#include "gui/grid/grid_footer.h"
#include "gui/grid/grid_header.h"
#include "gui/grid/header_layout.h"

#include <algorithm>

#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QWheelEvent>

namespace hm {

// m_colors starts from the widget's palette and is rebuilt in changeEvent when the palette
// changes.
THivemeterVST::THivemeterVST(QWidget* parent)
    : QTreeView(parent), m_grid(new TGridModel(this)), m_header(new TGridHeader(this)),
      m_delegate(new TGridDelegate(this)), m_footer(new TGridFooter(this)), m_colors(palette())
{
    setHeader(m_header);
    setModel(m_grid);
    setItemDelegate(m_delegate);
    // Rows form a flat list: no expand decorations and no indent, so column 0 starts at the left
    // edge.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // FixVerticalRange counts the scroll range in rows, which matches per-item scrolling.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The grid sorts itself on header clicks; the tree's own sorting would take the clicks away.
    setSortingEnabled(false);
    m_header->setSectionsClickable(true);
    m_header->setSortIndicatorShown(false);
    // The footer stays hidden until updateGeometries finds a band for it.
    m_footer->hide();
    UpdateRowHeight();

    // A footer moved, shown or hidden needs the viewport margins and widget geometries placed
    // again.
    connect(m_grid, &TGridModel::footerPlacementChanged, this, [this] { updateGeometries(); });
    connect(m_grid, &TGridModel::footerTextChanged, m_footer, qOverload<>(&QWidget::update));
    connect(m_header, &QHeaderView::sectionClicked, this, &THivemeterVST::HeaderClicked);
    connect(m_header, &QHeaderView::sectionResized, this, &THivemeterVST::ColumnResized);
    // The footer is repainted whenever the columns move, change geometry or scroll sideways, so
    // what it paints follows the header.
    connect(m_header, &QHeaderView::sectionMoved, m_footer, qOverload<>(&QWidget::update));
    connect(m_header, &QHeaderView::geometriesChanged, m_footer, qOverload<>(&QWidget::update));
    connect(m_header, &QWidget::customContextMenuRequested, this, &THivemeterVST::ShowHeaderMenu);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_footer, qOverload<>(&QWidget::update));
}

THivemeterVST::~THivemeterVST() = default;

void THivemeterVST::SetColumns(std::span<const TGridColumn> columns)
{
    m_loadingLayout = true; // the design-time widths are no user's layout
    m_grid->SetColumns(columns);
    // With a minimum of 1, the indicator column and narrow design widths are not raised to the
    // style's minimum section size.
    m_header->setMinimumSectionSize(1);
    // Column 0 is the indicator column, fixed at kIndicatorWidth (12); the columns from 1 on can
    // be resized by the user.
    m_header->setSectionResizeMode(0, QHeaderView::Fixed);
    m_header->resizeSection(0, kIndicatorWidth);
    for (int column = 1; column < m_grid->Columns(); ++column) {
        m_header->setSectionResizeMode(column, QHeaderView::Interactive);
        m_header->resizeSection(column, m_grid->Column(column).width);
    }
    m_loadingLayout = false;
}

void THivemeterVST::Rebuild(TGridBuilder& builder)
{
    RebuildGrid(*m_grid, builder, selectionModel());
}

void THivemeterVST::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // The tree view walks every row of a changed range to measure it; a rebuild changes them all
    // and the rows keep one height, so repainting what shows is enough.
    constexpr int kManyRows = 256;
    // A range spanning more than 256 rows only repaints the viewport: rows 0 to 300 are only
    // repainted, while rows 0 to 256 take the tree's own path.
    if (topLeft.isValid() && bottomRight.isValid() && bottomRight.row() - topLeft.row() > kManyRows) {
        viewport()->update();
        return;
    }
    QTreeView::dataChanged(topLeft, bottomRight, roles);
}

void THivemeterVST::SetDesigns(const TDesignsList* designs)
{
    m_designs = designs;
    // Design fonts set the row height, so it is measured again before the repaint.
    UpdateRowHeight();
    viewport()->update();
}

bool THivemeterVST::WrapHeaderText() const
{
    return m_header->WrapHeaderText();
}

void THivemeterVST::SetWrapHeaderText(bool wrap)
{
    m_header->SetWrapHeaderText(wrap);
    // Wrapping can change the header's height, so the header and the footer band are placed again.
    updateGeometries();
}

void THivemeterVST::SetClassicSelection(bool on)
{
    m_classicSelection = on;
    viewport()->update();
}

void THivemeterVST::SetRowShadeFactor(double factor)
{
    m_rowShadeFactor = factor;
    viewport()->update();
}

void THivemeterVST::SetSelectionBlendFactor(int factor)
{
    // Kept within a byte: 300 becomes 255 and -5 becomes 0.
    m_selectionBlendFactor = std::clamp(factor, 0, 255);
    viewport()->update();
}

void THivemeterVST::SetSelectionTextColor(TColor color)
{
    m_selectionTextColor = color;
    viewport()->update();
}

void THivemeterVST::SetFocusedSelectionColor(TColor color)
{
    m_focusedSelectionColor = color;
    viewport()->update();
}

void THivemeterVST::SetFocusedSelectionBorderColor(TColor color)
{
    m_focusedSelectionBorderColor = color;
    viewport()->update();
}

bool THivemeterVST::ShowIndicator() const
{
    return !isColumnHidden(0);
}

void THivemeterVST::SetShowIndicator(bool show)
{
    setColumnHidden(0, !show);
}

void THivemeterVST::ApplySortState(const TSortState& state)
{
    // The whole grid is resorted at once, then the header is re-measured and repainted.
    m_grid->SetSortState(state);
    m_grid->Resort();
    m_header->updateGeometry();
    m_header->viewport()->update();
}

void THivemeterVST::SetSortColumn(int column)
{
    TSortState state = m_grid->SortState();
    // An index outside 0..Columns()-1 means unsorted: with 5 columns, 7 gives -1. Column 0 passes
    // this check.
    state.Column = column >= 0 && column < m_grid->Columns() ? column : -1;
    ApplySortState(state);
}

void THivemeterVST::SetSortAscending(bool ascending)
{
    TSortState state = m_grid->SortState();
    state.Direction = ascending ? sdAscending : sdDescending;
    ApplySortState(state);
}

void THivemeterVST::SetSecondarySortColumn(int column)
{
    TSortState state = m_grid->SortState();
    // Same range check; -1 means no secondary column, and HasSecondary also treats 0 and the
    // primary column as none.
    state.SecondaryColumn = column >= 0 && column < m_grid->Columns() ? column : -1;
    ApplySortState(state);
}

void THivemeterVST::SetSecondarySortDirection(TSortDirection direction)
{
    TSortState state = m_grid->SortState();
    state.SecondaryDirection = direction;
    ApplySortState(state);
}

void THivemeterVST::SetSecondarySortAscending(bool ascending)
{
    SetSecondarySortDirection(ascending ? sdAscending : sdDescending);
}

void THivemeterVST::HeaderClicked(int logicalIndex)
{
    // When the model reports no change, nothing is redrawn.
    if (!m_grid->ClickColumn(logicalIndex)) {
        return;
    }
    m_header->updateGeometry();
    m_header->viewport()->update();
    // After the resort, the focused row is scrolled back into view at its new position.
    if (currentIndex().isValid()) {
        scrollTo(currentIndex());
    }
}

void THivemeterVST::ShowHeaderMenu(const QPoint& position)
{
    QMenu menu(this);
    // Lists columns from 1 on, so the indicator column is never offered; the menu runs modally and
    // its actions go with it.
    for (int column = 1; column < m_grid->Columns(); ++column) {
        QAction* action = menu.addAction(m_grid->headerData(column, Qt::Horizontal).toString());
        action->setCheckable(true);
        action->setChecked(!isColumnHidden(column));
        connect(action, &QAction::toggled, this, [this, column](bool on) { setColumnHidden(column, !on); });
    }
    menu.exec(m_header->mapToGlobal(position));
}

void THivemeterVST::ColumnResized()
{
    m_footer->update();
    // No save is queued without a store, while code sets the widths, or when one is already
    // queued.
    if (m_layoutStore == nullptr || m_loadingLayout || m_savePending) {
        return;
    }
    // Saved once the event is done: hiding a column resizes it before it is marked hidden, and a
    // drag resizes many times.
    m_savePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared first so a later resize can queue again; the store is checked
            // again since it may have been cleared in the meantime.
            m_savePending = false;
            if (m_layoutStore != nullptr) {
                m_layoutStore->SaveLayoutEx(*this, LayoutName());
            }
        },
        Qt::QueuedConnection);
}

bool THivemeterVST::SaveHeader(std::string& bytes) const
{
    bytes = THeaderLayout::Of(*m_header).Encode();
    return true;
}

bool THivemeterVST::LoadHeader(std::string_view bytes)
{
    const auto layout = THeaderLayout::Decode(bytes);
    if (!layout) {
        return false;
    }
    // ApplyTo resizes sections, which calls ColumnResized; the flag keeps the layout being loaded
    // from being saved back at once.
    m_loadingLayout = true;
    const bool applied = layout->ApplyTo(*m_header);
    m_loadingLayout = false;
    return applied;
}

int THivemeterVST::HeaderColumnCount(std::string_view bytes) const
{
    const auto layout = THeaderLayout::Decode(bytes);
    return layout ? static_cast<int>(layout->columns.size()) : -1;
}

std::string THivemeterVST::LayoutName() const
{
    // QString::mid(2) drops the first two characters; a name shorter than that gives an empty
    // string.
    return objectName().mid(2).toStdString();
}

int THivemeterVST::FocusedIndex() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

TDigest THivemeterVST::GetRowKeyAt(int index) const
{
    // -1 is replaced by the focused row, which is itself -1 when there is none.
    return m_grid->GetRowKey(index == -1 ? FocusedIndex() : index);
}

int THivemeterVST::FirstDataColumn() const
{
    // Walks display order, so the answer is the leftmost visible data column, not the lowest
    // logical index.
    for (int visual = 0; visual < m_header->count(); ++visual) {
        const int logical = m_header->logicalIndex(visual);
        if (logical != 0 && !m_header->isSectionHidden(logical)) {
            return logical;
        }
    }
    return -1;
}

int THivemeterVST::LastFittingColumn() const
{
    // Stops at display position 1, so whatever column is shown first is never answered. Positions
    // are viewport positions: in a viewport 500 wide, a column at 420 that is 80 wide fits, one 90
    // wide does not.
    for (int visual = m_header->count() - 1; visual >= 1; --visual) {
        const int logical = m_header->logicalIndex(visual);
        if (m_header->isSectionHidden(logical)) {
            continue;
        }
        if (m_header->sectionViewportPosition(logical) + m_header->sectionSize(logical) <= viewport()->width()) {
            return logical;
        }
    }
    return -1;
}

int THivemeterVST::LastVisibleColumn() const
{
    for (int visual = m_header->count() - 1; visual >= 0; --visual) {
        const int logical = m_header->logicalIndex(visual);
        if (!m_header->isSectionHidden(logical)) {
            return logical;
        }
    }
    return -1;
}

const TDesign* THivemeterVST::DesignOf(const TData& row) const
{
    if (m_designs == nullptr) {
        return nullptr;
    }
    // A disabled design falls back to design 0, whose own Enabled flag is not checked; an unknown
    // number gives null.
    const TDesign* design = m_designs->Get(row.Design);
    if (design != nullptr && !design->Enabled) {
        design = m_designs->Get(0);
    }
    return design;
}

void THivemeterVST::UpdateRowHeight()
{
    // Starts from the widget font, and each enabled design font can only raise it: a font 15 high
    // and a design font 19 high give 19 + 4 + 4 = 27.
    int text = QFontMetrics(font()).height();
    if (m_designs != nullptr) {
        for (int position = 0; position < m_designs->Count(); ++position) {
            const TDesign* design = m_designs->Get(m_designs->NumberAt(position));
            if (design != nullptr && design->Enabled) {
                text = std::max(text, QFontMetrics(ToQFont(design->Font)).height());
            }
        }
    }
    m_rowHeight = text + kTextMargin + kMargin;
    scheduleDelayedItemsLayout();
}

void THivemeterVST::updateGeometries()
{
    // The calls below may lead back here; m_placing makes such a nested call return at once.
    if (m_placing) {
        return;
    }
    m_placing = true;
    QTreeView::updateGeometries();
    const int headerHeight = m_header->isHidden() ? 0 : m_header->sizeHint().height();
    const TFooterOption option = m_grid->ShowFooter();
    // The band is the header's height, and only when a footer is wanted and the header shows: with
    // a header 24 high and ftTop, the top margin is 48, the header sits 48 above the viewport and
    // the footer 24 above it.
    const int band = option != ftNone && headerHeight > 0 ? headerHeight : 0;
    const int top = option == ftTop ? band : 0;
    const int bottom = option == ftBottom ? band : 0;
    // Without a band, the margins are set only when they differ from the header-only ones the base
    // class leaves.
    if (band > 0 || viewportMargins().top() != headerHeight || viewportMargins().bottom() != 0) {
        setViewportMargins(0, headerHeight + top, 0, bottom);
        const QRect area = viewport()->geometry();
        m_header->setGeometry(area.left(), area.top() - top - headerHeight, area.width(), headerHeight);
        FixVerticalRange();
    }
    if (band > 0) {
        // QRect::bottom() is top + height - 1, hence the + 1 to start just below the viewport.
        const int y = option == ftTop ? viewport()->geometry().top() - top : viewport()->geometry().bottom() + 1;
        m_footer->setGeometry(viewport()->geometry().left(), y, viewport()->geometry().width(), band);
        m_footer->show();
        m_footer->raise();
        m_footer->update();
    } else {
        m_footer->hide();
    }
    m_placing = false;
}

void THivemeterVST::FixVerticalRange()
{
    // The tree sized its scroll range for the viewport before the band was taken from it.
    const int rows = m_grid->RowCount();
    // A viewport 340 high with rows 17 high holds 20 rows; 100 rows then give a range of 0..80 and
    // a page step of 20. No rows give 0..0 and a step of 1.
    const int perPage = rows > 0 ? std::max(1, viewport()->height() / std::max(1, m_rowHeight)) : 0;
    verticalScrollBar()->setRange(0, std::max(0, rows - perPage));
    verticalScrollBar()->setPageStep(std::max(1, perPage));
}

void THivemeterVST::wheelEvent(QWheelEvent* event)
{
    if (!m_mouseWheelSelect) {
        QTreeView::wheelEvent(event);
        return;
    }
    // Angle deltas add up, and each 120 becomes one Up or Down key press that moves the focused
    // row: -240 gives two Down presses, and a remainder is kept for the next event.
    m_wheelDelta += event->angleDelta().y();
    while (m_wheelDelta >= 120 || m_wheelDelta <= -120) {
        const bool down = m_wheelDelta < 0;
        QKeyEvent press(QEvent::KeyPress, down ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier);
        keyPressEvent(&press);
        m_wheelDelta += down ? 120 : -120;
    }
    // Accepted so that the wheel is not passed on to the parent widget.
    event->accept();
}

void THivemeterVST::focusInEvent(QFocusEvent* event)
{
    // Item views focus the first row when they gain the focus; a grid without a focused row keeps
    // none until the user picks one.
    const bool hadFocusedRow = currentIndex().isValid();
    QTreeView::focusInEvent(event);
    if (!hadFocusedRow && currentIndex().isValid()) {
        selectionModel()->clearCurrentIndex();
    }
}

void THivemeterVST::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) {
        // The base handler still runs for both events after the grid's own state is updated.
        m_colors = TColorCodec(palette());
    } else if (event->type() == QEvent::FontChange) {
        UpdateRowHeight();
    }
    QTreeView::changeEvent(event);
}

} // namespace hm
