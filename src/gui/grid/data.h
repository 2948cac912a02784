#pragma once

#include "core/foundation/digest.h"
#include "gui/grid/grid_cell.h"
#include "gui/grid/text_store.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hm {

// The record of one grid row: per column (index 0 being the indicator column) its identity, data
// type, display text, sort text, hint, number, integer and object. Its texts live in a text store:
// its grid's, or one of its own.
class TData
{
public:
    int Design = 0; // the row's cell design; 0 normal
    TDigest Key{};  // cached row key; all zero = not computed yet

    int Count() const { return static_cast<int>(m_cellCount); }
    std::span<const TGridCell> Cells() const { return {m_cells, m_cellCount}; }
    // Keeps the texts in `store` (which outlives the record) instead of a store of its own.
    void ShareTexts(TTextStore* store) { m_texts = store; }
    // Uses `count` cells at `cells` (owned by the caller, who moves them and calls this again)
    // instead of cells of its own.
    void ShareCells(TGridCell* cells, int count)
    {
        m_cells = cells;
        m_cellCount = static_cast<std::uint32_t>(count);
    }
    // Sizes the record to `columns` cells of type dtText and identity colIndicator, all cleared.
    void Resize(int columns);
    // Clears every text, value, object and hint, the design and the key; types and identities stay.
    void Clear();

    // Getters answer empty texts and zeros for a column outside the record. A text view stays
    // valid until the next text is written to the grid (the texts may then move).
    std::string_view Texts(int column) const { return Valid(column) ? View(Cell(column).text) : std::string_view(); }
    std::string_view SortTexts(int column) const
    {
        if (!Valid(column)) {
            return {};
        }
        const TGridCell& cell = Cell(column);
        switch (cell.sortOf) {
        case TCellSort::Text:
            return View(cell.text);
        case TCellSort::Own:
            return View(m_rare->sorts[static_cast<std::size_t>(column)]);
        case TCellSort::None:
            break;
        }
        return {};
    }
    std::string_view Hints(int column) const;
    double Floats(int column) const { return Valid(column) ? Cell(column).value : 0.0; }
    std::int32_t Ints(int column) const { return Valid(column) ? Cell(column).integer : 0; }
    TObjectRef Objects(int column) const;
    TDataType DataTypes(int column) const { return Valid(column) ? Cell(column).type : dtText; }
    TColumnID ColumnIds(int column) const { return Valid(column) ? Cell(column).id : colIndicator; }
    std::string_view Hint() const { return m_rare ? View(m_rare->hint) : std::string_view(); }

    // Setters ignore a column outside the record. (The views call them for every cell of every
    // row on each rebuild, hence inline.)
    void SetText(int column, std::string_view text)
    {
        if (Valid(column)) {
            const TTextSpan span = Store(text);
            TGridCell& cell = Cell(column);
            if (cell.sortOf == TCellSort::Text) {
                KeepSortText(column, cell.text); // the sort text stays what it was
            }
            cell.text = span;
        }
    }
    void SetSortText(int column, std::string_view text)
    {
        if (Valid(column)) {
            const TTextSpan span = Store(text);
            if (span.size == 0) {
                Cell(column).sortOf = TCellSort::None;
            } else {
                KeepSortText(column, span);
            }
        }
    }
    // Display and sort text alike (stored once).
    void SetTexts(int column, std::string_view text)
    {
        if (Valid(column)) {
            const TTextSpan span = Store(text);
            TGridCell& cell = Cell(column);
            cell.text = span;
            cell.sortOf = TCellSort::Text;
        }
    }
    void SetFloat(int column, double value)
    {
        if (Valid(column)) {
            Cell(column).value = value;
        }
    }
    void SetInt(int column, std::int32_t value)
    {
        if (Valid(column)) {
            Cell(column).integer = value;
        }
    }
    void SetCellHint(int column, std::string_view text);
    void SetObject(int column, TObjectRef object);
    void SetDataType(int column, TDataType type)
    {
        if (Valid(column)) {
            Cell(column).type = type;
        }
    }
    void SetColumnId(int column, TColumnID id)
    {
        if (Valid(column)) {
            Cell(column).id = id;
        }
    }
    void SetHint(std::string_view text);

    // Index of the first column with this identity, -1 when none.
    int FindColumn(TColumnID id) const;

    // The text the row key digests: per column from 1 on, the identifying texts followed by "#".
    void AppendKeyText(std::string& out) const;
    // A 64-bit hash of the key text (equal texts, equal hashes), without building the text.
    std::uint64_t KeyHash() const;

private:
    bool Valid(int column) const { return static_cast<unsigned>(column) < m_cellCount; }
    TGridCell& Cell(int column) { return m_cells[static_cast<std::size_t>(column)]; }
    const TGridCell& Cell(int column) const { return m_cells[static_cast<std::size_t>(column)]; }
    // A shared store is emptied on rebuilds: a span past its end belongs to an earlier rebuild.
    std::string_view View(TTextSpan span) const
    {
        if (span.size == 0 || m_texts == nullptr || span.offset + span.size > m_texts->Size()) {
            return {};
        }
        return std::string_view(m_texts->Data() + span.offset, span.size);
    }
    TTextSpan Store(std::string_view text)
    {
        if (text.empty()) {
            return {};
        }
        if (m_texts == nullptr) {
            m_texts = OwnTexts();
        }
        if (m_texts->Holds(text.data())) {
            // Already stored (one text set from another): share the bytes.
            return TTextSpan{static_cast<std::uint32_t>(text.data() - m_texts->Data()),
                             static_cast<std::uint32_t>(text.size())};
        }
        TTextSpan span{0, static_cast<std::uint32_t>(text.size())};
        return m_texts->Append(text, span.offset) ? span : TTextSpan{};
    }

    TTextStore* OwnTexts();
    // Gives the cell a sort text of its own.
    void KeepSortText(int column, TTextSpan span);

    // Views give a few cells an object: those are kept in the record, any more in its rare part.
    struct TObjectEntry
    {
        int column = 0;
        TObjectRef object = 0;
    };
    static constexpr int kFewObjects = 4;
    // What few records have, apart so that the many rows of a grid stay small: cells and texts of
    // their own, cell hints, the row's hint, more objects.
    struct TRare
    {
        std::vector<TGridCell> cells;
        std::vector<TTextSpan> cellHints; // empty, or one per cell
        std::vector<TTextSpan> sorts;     // the sort texts of cells that have their own
        std::vector<TObjectEntry> moreObjects;
        std::unique_ptr<TTextStore> texts;
        TTextSpan hint;
    };
    TRare& Rare();

    TGridCell* m_cells = nullptr;
    TTextStore* m_texts = nullptr;
    std::unique_ptr<TRare> m_rare;
    std::uint32_t m_cellCount = 0;
    std::uint16_t m_objectCount = 0;
    std::uint16_t m_objectColumns[kFewObjects] = {};
    TObjectRef m_objects[kFewObjects] = {};
};

} // namespace hm
