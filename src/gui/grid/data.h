#pragma once

#include "core/foundation/digest.h"
#include "gui/grid/column_id.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The record of one grid row: per column (index 0 being the indicator column) its identity, data
// type, display text, sort text, hint, number, integer and object. The texts of a row share one
// buffer that keeps its capacity, so rewriting a row on every rebuild allocates nothing once the
// texts have been as long before.
class TData
{
public:
    int Design = 0;  // the row's cell design; 0 normal
    TDigest Key{};   // cached row key; all zero = not computed yet

    int Count() const { return static_cast<int>(m_cells.size()); }
    // Sizes the record to `columns` cells of type dtText and identity colIndicator, all cleared.
    void Resize(int columns);
    // Clears every text, value, object and hint, the design and the key; types and identities stay.
    void Clear();

    std::string_view Texts(int column) const;
    std::string_view SortTexts(int column) const;
    std::string_view Hints(int column) const;
    double Floats(int column) const;
    std::int32_t Ints(int column) const;
    TObjectRef Objects(int column) const;
    TDataType DataTypes(int column) const;
    TColumnID ColumnIds(int column) const;
    std::string_view Hint() const { return View(m_hint); }

    // Setters ignore a column outside the record.
    void SetText(int column, std::string_view text);
    void SetSortText(int column, std::string_view text);
    // Display and sort text alike (stored once).
    void SetTexts(int column, std::string_view text);
    void SetCellHint(int column, std::string_view text);
    void SetFloat(int column, double value);
    void SetInt(int column, std::int32_t value);
    void SetObject(int column, TObjectRef object);
    void SetDataType(int column, TDataType type);
    void SetColumnId(int column, TColumnID id);
    void SetHint(std::string_view text) { m_hint = Store(text); }

    // Index of the first column with this identity, -1 when none.
    int FindColumn(TColumnID id) const;

    // The text the row key digests: per column from 1 on, the identifying texts followed by "#".
    void AppendKeyText(std::string& out) const;
    // Hands the row key text to `sink` piece by piece (string views), without building it.
    template <class TSink>
    void ForEachKeyPiece(TSink&& sink) const;
    // A 64-bit hash of the key text (equal texts, equal hashes), without building the text.
    std::uint64_t KeyHash() const;

private:
    struct TSpan
    {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };
    // 32 bytes: a rebuild writes every cell of every row, so their size is the rebuild's cost.
    // Cell hints and objects are rarer and live beside the cells, made on first use.
    struct TCell
    {
        TSpan text;
        TSpan sort;
        double value = 0;
        std::int32_t integer = 0;
        TDataType type = dtText;
        TColumnID id = colIndicator;
    };

    bool Valid(int column) const { return column >= 0 && column < Count(); }
    // Writes the decimal digits of `value` to `out` (at least 12 bytes); answers their number.
    static std::size_t FormatKeyInt(std::int32_t value, char* out);
    // Whether a column of this identity puts its sort text into the row key.
    static bool IsKeyText(TColumnID id)
    {
        switch (id) {
        case colComputer:
        case colProject:
        case colUser:
        case colTeam:
        case colHost:
        case colResult:
        case colFile:
        case colMessageBody:
            return true;
        default:
            return false;
        }
    }
    std::string_view View(TSpan span) const { return std::string_view(m_chars).substr(span.offset, span.size); }
    TSpan Store(std::string_view text);

    std::vector<TCell> m_cells;
    std::vector<TSpan> m_cellHints;     // empty, or one per cell
    std::vector<TObjectRef> m_objects; // empty, or one per cell
    std::string m_chars;
    TSpan m_hint;
};

template <class TSink>
void TData::ForEachKeyPiece(TSink&& sink) const
{
    for (const TCell& cell : m_cells) {
        if (&cell == m_cells.data()) {
            continue; // the indicator column
        }
        if (IsKeyText(cell.id)) {
            sink(View(cell.sort));
        } else if (cell.id == colMessageID) {
            char digits[16];
            sink(std::string_view(digits, FormatKeyInt(cell.integer, digits)));
        }
        sink(std::string_view("#", 1));
    }
}

} // namespace hm
