#pragma once

#include "gui/grid/data.h"
#include "gui/grid/fresh_room.h"

#include <cstdint>
#include <span>
#include <vector>

namespace hm {

enum TSortDirection : int
{
    sdAscending = 0,
    sdDescending = 1,
};

// The sort columns of a grid (header column indexes) and what a header click does to them.
struct TSortState
{
    int Column = -1; // -1: unsorted
    TSortDirection Direction = sdAscending;
    int SecondaryColumn = -1; // -1 or 0: none
    TSortDirection SecondaryDirection = sdDescending;

    bool HasSecondary() const { return SecondaryColumn >= 1 && SecondaryColumn != Column; }

    // A left click on a header column. Column 0 (and below) is ignored and answers false. Clicking
    // the sort column flips its direction; clicking another column first makes the current sort
    // column and direction the secondary ones, then sorts by the clicked column in the same
    // direction.
    bool Click(int column);
};

// How two cells of a column compare, by the column's data type in `a`: texts (and flags) by
// their sort texts with the letters A to Z folded, byte by byte; integers as signed 32 bits;
// numbers as 64-bit reals (a number that is not one sorts first); date-time "hack" cells by their
// number, then their integer. A column below 0 compares equal. Answers <0, 0 or >0.
int CompareCells(const TData& a, const TData& b, int column);

// Orders rows by a sort state. The keys of a row are taken while the row is fresh in memory (Add,
// right after it was written), and the buffers are kept from one sort to the next.
class TRowSorter
{
public:
    void Begin(const TSortState& state);
    // The next row, in written order. The row must live until Finish (its texts may move).
    void Add(const TData& row);
    // The order of the added rows (`rows` are those rows): row positions, stable for rows that
    // compare equal. The secondary column orders rows equal in the primary one, in its own
    // direction. The data types are those of the first row.
    void Finish(std::span<const TData* const> rows, std::vector<std::uint32_t>& order);
    // Begin, Add and Finish at once.
    void Order(std::span<const TData* const> rows, const TSortState& state, std::vector<std::uint32_t>& order);
    // Takes room for sorting `rows` rows; appends the new room (start, bytes) to `fresh`.
    void Reserve(std::size_t rows, TFreshBlocks& fresh);

private:
    // How one sort column is keyed: a 64-bit number that orders most cells; texts (by eight bytes
    // after the prefix all rows share) and date-time "hack" cells need their row for ties.
    struct TColumnKey
    {
        int column = -1;
        TDataType type = dtText;
        bool descending = false;
        std::size_t shared = 0;       // texts: the folded prefix every row has
        const TData* first = nullptr; // the first row
    };
    // Texts are keyed by their first sixteen folded bytes.
    struct TEntry
    {
        std::uint64_t primary = 0;
        std::uint64_t primaryMore = 0;
        std::uint64_t secondary = 0;
        std::uint64_t secondaryMore = 0;
    };
    struct TPair
    {
        std::uint64_t key = 0;
        std::uint32_t index = 0;
    };

    void Prepare(TColumnKey& key, int column, const TData& first, bool descending);
    // The key of a row's cell, and for texts the folded bytes 8 to 15 in `more`.
    std::uint64_t KeyOf(TColumnKey& key, const TData& row, std::size_t index, std::uint64_t& more);
    int CompareTied(std::span<const TData* const> rows, std::uint32_t a, std::uint32_t b) const;

    TSortState m_state;
    bool m_sorting = false;
    std::size_t m_count = 0;
    TColumnKey m_primary;
    TColumnKey m_secondary;
    std::vector<TEntry> m_entries;
    std::vector<TPair> m_pairs;
    std::vector<TPair> m_scratch;
};

} // namespace hm
