#pragma once

#include <string>
#include <string_view>

namespace hm {

// What the settings need of a grid to store and restore its column layout. The desktop's grids
// implement it; the header stream is whatever bytes the grid's own header writes (widths,
// positions, visibility, options).
class TLayoutGrid
{
public:
    virtual ~TLayoutGrid() = default;

    // False when the header cannot be written.
    virtual bool SaveHeader(std::string& bytes) const = 0;
    // False (and the layout unchanged) when the bytes cannot be loaded.
    virtual bool LoadHeader(std::string_view bytes) = 0;
    // The number of columns the bytes describe, as a scratch grid loaded from them would have;
    // -1 when they cannot be loaded.
    virtual int HeaderColumnCount(std::string_view bytes) const = 0;
    virtual int ColumnCount() const = 0;

    // -1 for no sort column.
    virtual int SortColumn() const = 0;
    virtual void SetSortColumn(int column) = 0;
    virtual bool SortAscending() const = 0;
    virtual void SetSortAscending(bool ascending) = 0;

    // The program's own grids also sort by a second column; plain grids keep these.
    virtual int SecondarySortColumn() const { return -1; }
    virtual void SetSecondarySortColumn(int /*column*/) {}
    virtual bool SecondarySortAscending() const { return true; }
    virtual void SetSecondarySortAscending(bool /*ascending*/) {}
};

} // namespace hm
