#pragma once

class QItemSelectionModel;

namespace hm {

class TGridModel;

// What a view gives its grid on each rebuild: the rows, then the footer texts.
class TGridBuilder
{
public:
    virtual ~TGridBuilder() = default;

    // Writes the rows with TGridModel::NextRow, one call per row, in the view's order.
    virtual void Fill(TGridModel& grid) = 0;
    // Sets the footer texts from the sorted rows (SumFloats, AverageFloatsFrom, ...). Called once
    // per rebuild, and only while the grid shows a footer.
    virtual void Footer(TGridModel& /*grid*/) {}
};

// The rebuild every view runs: remember the focused row's key, let the builder write the rows,
// sort them, compute the footer, and focus the row with the remembered key again (or none when
// it is gone). `focus` holds the grid's focused row as its current index; it may be null.
void RebuildGrid(TGridModel& grid, TGridBuilder& builder, QItemSelectionModel* focus);

} // namespace hm
