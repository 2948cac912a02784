#pragma once

#include "gui/grid/column_id.h"

#include <cstdint>

namespace hm {

// How a cell's text is produced and how two cells of a column compare (see grid_format.h and
// grid_sort.h).
enum TDataType : std::uint8_t
{
    dtText,
    dtTime,
    dtDateTime,
    dtDateTimeHack,
    dtInteger,
    dtFloat,
    dtPercent,
    dtBool,
};

// What stands behind a cell for commands and lookups: an opaque handle of the view (never a
// pointer into a client's records, which a merge may free). 0 is none.
using TObjectRef = std::uint64_t;

// Where a text lies in a text store.
struct TTextSpan
{
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// Where a cell's sort text is: none yet, its display text, or a text of its own kept beside the
// cells (few views sort a column by other words than they show).
enum class TCellSort : std::uint8_t
{
    None,
    Text,
    Own,
};

// One cell of a row record; 24 bytes, since a rebuild writes every cell of every row. Cell hints,
// objects and sort texts of their own are rarer and live beside the cells.
struct TGridCell
{
    TTextSpan text;
    double value = 0;
    std::int32_t integer = 0;
    TCellSort sortOf = TCellSort::None;
    TDataType type = dtText;
    TColumnID id = colIndicator;
};

} // namespace hm
