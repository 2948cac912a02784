/*
 * Adapts a Qt header view to the layout store's grid interface. Column layout goes to bytes and
 * back through THeaderLayout, and the sort column and direction live in the header's sort
 * indicator. The header is held by reference, so it must outlive this object.
 */
#include "gui/grid/plain_grid_layout.h"

#include "gui/grid/header_layout.h"

#include <QHeaderView>

namespace hm {

bool TPlainGridLayout::SaveHeader(std::string& bytes) const
{
    bytes = THeaderLayout::Of(m_header).Encode();
    return true;
}

bool TPlainGridLayout::LoadHeader(std::string_view bytes)
{
    const auto layout = THeaderLayout::Decode(bytes);
    // A failed decode answers false and leaves the header untouched.
    return layout && layout->ApplyTo(m_header);
}

int TPlainGridLayout::HeaderColumnCount(std::string_view bytes) const
{
    const auto layout = THeaderLayout::Decode(bytes);
    return layout ? static_cast<int>(layout->columns.size()) : -1;
}

int TPlainGridLayout::ColumnCount() const
{
    return m_header.count();
}

int TPlainGridLayout::SortColumn() const
{
    // Answers -1 when no indicator is shown, even though the header still keeps a section number.
    return m_header.isSortIndicatorShown() ? m_header.sortIndicatorSection() : -1;
}

void TPlainGridLayout::SetSortColumn(int column)
{
    if (column >= 0 && column < m_header.count()) {
        m_header.setSortIndicator(column, m_header.sortIndicatorOrder());
    }
}

bool TPlainGridLayout::SortAscending() const
{
    return m_header.sortIndicatorOrder() == Qt::AscendingOrder;
}

void TPlainGridLayout::SetSortAscending(bool ascending)
{
    m_header.setSortIndicator(m_header.sortIndicatorSection(), ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

} // namespace hm
