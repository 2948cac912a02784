/*
 * Rebuilds a grid model through a builder while keeping the user's current cell on the same
 * logical row, found again by its row focus rather than its index.
 */
#include "gui/grid/grid_builder.h"

#include "gui/grid/grid_model.h"

#include <QItemSelectionModel>

namespace hm {

void RebuildGrid(TGridModel& grid, TGridBuilder& builder, QItemSelectionModel* focus)
{
    const QModelIndex current = focus != nullptr ? focus->currentIndex() : QModelIndex();
    // Captured before the rebuild, since the row indices may all change.
    const TRowFocus remembered = current.isValid() ? grid.FocusOf(current.row()) : TRowFocus{};
    const int column = current.isValid() ? current.column() : 0;

    grid.BeginRebuild();
    builder.Fill(grid);
    grid.EndRebuild();

    if (grid.ShowFooter() != ftNone) {
        // Totals of rows that are gone would be wrong; an empty grid has none.
        if (grid.RowCount() > 0) {
            builder.Footer(grid);
        } else {
            grid.ClearFooter();
        }
    }
    if (focus == nullptr) {
        return;
    }
    const int row = grid.FindRow(remembered);
    if (row < 0) {
        focus->clearCurrentIndex();
    } else if (focus->currentIndex().row() != row) {
        // NoUpdate moves only the current index and leaves the selection as it is; the old column
        // is kept.
        focus->setCurrentIndex(grid.index(row, column), QItemSelectionModel::NoUpdate);
    }
}

} // namespace hm
