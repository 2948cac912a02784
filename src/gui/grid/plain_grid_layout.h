#pragma once

#include "core/settings/layout_grid.h"

class QHeaderView;

namespace hm {

// The column layout and sort of a plain tree or table (not one of the program's own grids) for
// the layout store: what the disk tab's and the versions window's lists keep between runs.
class TPlainGridLayout : public TLayoutGrid
{
public:
    explicit TPlainGridLayout(QHeaderView& header) : m_header(header) {}

    bool SaveHeader(std::string& bytes) const override;
    bool LoadHeader(std::string_view bytes) override;
    int HeaderColumnCount(std::string_view bytes) const override;
    int ColumnCount() const override;
    int SortColumn() const override;
    void SetSortColumn(int column) override;
    bool SortAscending() const override;
    void SetSortAscending(bool ascending) override;

private:
    QHeaderView& m_header;
};

} // namespace hm
