/*
 * Orders grid rows by a primary column and an optional secondary one. TRowSorter is fed one row at
 * a time between Begin and Finish (Order runs all three over rows already shown); Add turns each
 * row into 64-bit keys, texts as two blocks of eight folded bytes. Finish trims the bytes that
 * every primary text shares, radix sorts by the primary key and then orders each run of equal keys
 * with CompareTied. CompareCells compares two rows on one column without keys, and
 * TSortState::Click moves the sort columns on a header click.
 */
#include "gui/grid/grid_sort.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <string_view>

namespace hm {

namespace {

// Only ASCII a to z are upper-cased; every other byte, including non-ASCII ones, is compared by
// its raw value.
constexpr unsigned char Fold(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// The caller vouches that bytes before `from` are equal; when the common part matches, the shorter
// text sorts first, so "abc" comes before "ABCD".
int CompareFolded(std::string_view a, std::string_view b, std::size_t from = 0)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = from; i < common; ++i) {
        const unsigned char ca = Fold(static_cast<unsigned char>(a[i]));
        const unsigned char cb = Fold(static_cast<unsigned char>(b[i]));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Order-preserving maps of numbers onto unsigned integers: a number that is not one lies below
// every other, -0 equals 0.
std::uint64_t RealKey(double value)
{
    // NaN maps to 0, which no other double reaches, so NaN sorts below everything.
    if (std::isnan(value)) {
        return 0;
    }
    if (value == 0) {
        value = 0; // -0
    }
    const auto bits = std::bit_cast<std::uint64_t>(value);
    // A negative number has all its bits flipped, so a larger magnitude gives a smaller key; a
    // positive one gains the sign bit and lies above every negative. For example, 1.0 (0x3FF0…)
    // becomes 0xBFF0…, and -1.0 (0xBFF0…) becomes 0x400F….
    return (bits & 0x8000000000000000ull) != 0 ? ~bits : bits | 0x8000000000000000ull;
}

std::uint64_t IntKey(std::int32_t value)
{
    // Shifts the int32 range onto 0 to 2^32-1 in the same order: INT32_MIN gives 0, and 0 gives
    // 0x80000000.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(value) + 0x80000000ll);
}

// Eight folded bytes from `from` on, big-endian, so that comparing them compares the texts
// there.
std::uint64_t TextPrefix(std::string_view text, std::size_t from = 0)
{
    std::uint64_t prefix = 0;
    // Bytes past the text's end stay zero, so "AB" gives 0x4142000000000000 and ranks below any
    // longer text that starts the same way.
    for (std::size_t i = from; i < from + 8; ++i) {
        prefix <<= 8;
        if (i < text.size()) {
            prefix |= Fold(static_cast<unsigned char>(text[i]));
        }
    }
    return prefix;
}

bool IsTextType(TDataType type)
{
    return type == dtText || type == dtBool;
}

// The number that orders a cell (for texts: their first eight folded bytes).
std::uint64_t MajorKey(const TData& row, int column, TDataType type)
{
    switch (type) {
    case dtText:
    case dtBool:
        return TextPrefix(row.SortTexts(column));
    case dtInteger:
        return IntKey(row.Ints(column));
    // Every other type is ordered by its Floats value.
    default:
        return RealKey(row.Floats(column));
    }
}

// Compares two cells whose major keys are equal.
int CompareTies(const TData& a, const TData& b, int column, TDataType type)
{
    if (IsTextType(type)) {
        return CompareFolded(a.SortTexts(column), b.SortTexts(column));
    }
    // For this type, equal float keys fall back to the row's Ints value.
    if (type == dtDateTimeHack) {
        const std::int32_t ia = a.Ints(column);
        const std::int32_t ib = b.Ints(column);
        return ia < ib ? -1 : (ia > ib ? 1 : 0);
    }
    return 0;
}

int CompareOne(const TData& a, const TData& b, int column, TDataType type)
{
    const std::uint64_t ka = MajorKey(a, column, type);
    const std::uint64_t kb = MajorKey(b, column, type);
    if (ka != kb) {
        return ka < kb ? -1 : 1;
    }
    return CompareTies(a, b, column, type);
}

bool HasTies(TDataType type)
{
    return IsTextType(type) || type == dtDateTimeHack;
}

} // namespace

bool TSortState::Click(int column)
{
    // Column 0 and negative columns are ignored and never become a sort column.
    if (column < 1) {
        return false;
    }
    // Clicking the sort column again only flips its direction. Clicking another column makes the
    // old primary the secondary, with its direction. For example, primary 2 ascending, then a
    // click on 3, gives primary 3 ascending and secondary 2 ascending.
    if (column == Column) {
        Direction = Direction == sdAscending ? sdDescending : sdAscending;
    } else {
        SecondaryColumn = Column;
        SecondaryDirection = Direction;
        Column = column;
    }
    return true;
}

int CompareCells(const TData& a, const TData& b, int column)
{
    // The type is taken from row a alone, so both rows are assumed to share column types.
    if (column < 0) {
        return 0;
    }
    return CompareOne(a, b, column, a.DataTypes(column));
}

void TRowSorter::Begin(const TSortState& state)
{
    m_state = state;
    m_sorting = false;
    m_count = 0;
    m_entries.clear();
    m_primary.column = -1;
    m_secondary.column = -1;
}

void TRowSorter::Prepare(TColumnKey& key, int column, const TData& first, bool descending)
{
    key.column = column;
    key.type = first.DataTypes(column);
    key.descending = descending;
    key.first = &first;
    // The shared prefix starts as the whole first text and only shrinks as KeyOf sees more rows.
    key.shared = IsTextType(key.type) ? first.SortTexts(column).size() : 0;
}

std::uint64_t TRowSorter::KeyOf(TColumnKey& key, const TData& row, std::size_t index, std::uint64_t& more)
{
    if (!IsTextType(key.type)) {
        return MajorKey(row, key.column, key.type);
    }
    const std::string_view text = row.SortTexts(key.column);
    // `more` keeps bytes 8 to 15 of the text, which let Finish shift the key past a shared prefix
    // of up to eight bytes.
    more = TextPrefix(text, 8);
    // Only the primary key tracks the prefix that all texts share. Row 0 defines that prefix, so
    // it is skipped here.
    if (index > 0 && &key == &m_primary) {
        // Views into texts are taken afresh: writing rows may move the texts.
        const std::string_view first = key.first->SortTexts(key.column);
        std::size_t i = 0;
        const std::size_t limit = std::min(key.shared, text.size());
        while (i < limit && Fold(static_cast<unsigned char>(text[i])) == Fold(static_cast<unsigned char>(first[i]))) {
            ++i;
        }
        key.shared = i;
    }
    return TextPrefix(text, 0);
}

void TRowSorter::Add(const TData& row)
{
    const std::size_t index = m_count++;
    if (index == 0) {
        // A primary column beyond the first row's cells turns sorting off for the whole pass, and
        // Finish then leaves the written order.
        m_sorting = m_state.Column >= 0 && m_state.Column < row.Count();
        if (!m_sorting) {
            return;
        }
        Prepare(m_primary, m_state.Column, row, m_state.Direction == sdDescending);
        if (m_state.HasSecondary() && m_state.SecondaryColumn < row.Count()) {
            Prepare(m_secondary, m_state.SecondaryColumn, row, m_state.SecondaryDirection == sdDescending);
        }
    }
    if (!m_sorting) {
        return;
    }
    TEntry entry;
    entry.primary = KeyOf(m_primary, row, index, entry.primaryMore);
    if (m_secondary.column >= 0) {
        entry.secondary = KeyOf(m_secondary, row, index, entry.secondaryMore);
    }
    m_entries.push_back(entry);
}

// a and b index both rows and m_entries, in the order the rows were added.
int TRowSorter::CompareTied(std::span<const TData* const> rows, std::uint32_t a, std::uint32_t b) const
{
    // The primary keys are equal.
    int c = 0;
    if (IsTextType(m_primary.type)) {
        // The comparison starts at the shared offset, since every primary text is equal before it.
        c = CompareFolded(rows[a]->SortTexts(m_primary.column), rows[b]->SortTexts(m_primary.column), m_primary.shared);
    } else if (m_primary.type == dtDateTimeHack) {
        c = CompareTies(*rows[a], *rows[b], m_primary.column, m_primary.type);
    }
    if (c != 0) {
        return m_primary.descending ? -c : c;
    }
    if (m_secondary.column < 0) {
        return 0;
    }
    // The two stored eight-byte blocks decide first; only texts equal in their first sixteen bytes
    // are read again, from byte 16 on.
    if (IsTextType(m_secondary.type)) {
        const TEntry& ea = m_entries[a];
        const TEntry& eb = m_entries[b];
        if (ea.secondary != eb.secondary) {
            c = ea.secondary < eb.secondary ? -1 : 1;
        } else if (ea.secondaryMore != eb.secondaryMore) {
            c = ea.secondaryMore < eb.secondaryMore ? -1 : 1;
        } else {
            c = CompareFolded(rows[a]->SortTexts(m_secondary.column), rows[b]->SortTexts(m_secondary.column), 16);
        }
    } else {
        const std::uint64_t sa = m_entries[a].secondary;
        const std::uint64_t sb = m_entries[b].secondary;
        c = sa != sb ? (sa < sb ? -1 : 1) : 0;
        if (c == 0 && HasTies(m_secondary.type)) {
            c = CompareTies(*rows[a], *rows[b], m_secondary.column, m_secondary.type);
        }
    }
    return m_secondary.descending ? -c : c;
}

void TRowSorter::Finish(std::span<const TData* const> rows, std::vector<std::uint32_t>& order)
{
    const std::size_t count = m_count;
    order.resize(count);
    std::iota(order.begin(), order.end(), 0u);
    // Order stays the written order when sorting is off, when there are fewer than two rows, or
    // when the span's size differs from the rows added.
    if (!m_sorting || count < 2 || rows.size() != count) {
        return;
    }
    // Primary texts are keyed by the eight bytes after the prefix all of them share (taken from the
    // sixteen kept while the shared prefix is at most eight bytes long).
    if (IsTextType(m_primary.type) && m_primary.shared > 0) {
        const std::size_t shared = m_primary.shared;
        for (std::size_t i = 0; i < count; ++i) {
            TEntry& entry = m_entries[i];
            // For example, with shared = 3 the key loses its three shared top bytes, and the top
            // three bytes of primaryMore fill the bottom, so the key covers bytes 3 to 10. A
            // shared value of 0 never gets here, so the shift is never by 64.
            if (shared < 8) {
                entry.primary = (entry.primary << (8 * shared)) | (entry.primaryMore >> (64 - 8 * shared));
            } else if (shared == 8) {
                entry.primary = entry.primaryMore;
            } else {
                entry.primary = TextPrefix(rows[i]->SortTexts(m_primary.column), shared);
            }
        }
    }

    // A stable radix sort by the primary key, byte by byte from the lowest; bytes that every key
    // shares are skipped.
    m_pairs.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t key = m_entries[i].primary;
        // Inverting the key lets the ascending sort produce descending order. Because the sort is
        // stable, rows with equal keys keep the order they were written in.
        m_pairs[i] = TPair{m_primary.descending ? ~key : key, static_cast<std::uint32_t>(i)};
    }
    // One pass fills the counts for all eight byte positions at once.
    std::size_t counts[8][256] = {};
    for (const TPair& pair : m_pairs) {
        for (int b = 0; b < 8; ++b) {
            ++counts[b][(pair.key >> (8 * b)) & 0xFF];
        }
    }
    m_scratch.resize(count);
    for (int b = 0; b < 8; ++b) {
        std::size_t* bucket = counts[b];
        // If the first key's bucket holds every key, all keys share this byte and the pass would
        // change nothing.
        if (bucket[(m_pairs.front().key >> (8 * b)) & 0xFF] == count) {
            continue;
        }
        std::size_t offset = 0;
        for (int v = 0; v < 256; ++v) {
            const std::size_t size = bucket[v];
            bucket[v] = offset;
            offset += size;
        }
        for (const TPair& pair : m_pairs) {
            m_scratch[bucket[(pair.key >> (8 * b)) & 0xFF]++] = pair;
        }
        m_pairs.swap(m_scratch);
    }

    // Rows with equal primary keys: their ties (texts, the secondary column) decide.
    const bool tiesMatter = HasTies(m_primary.type) || m_secondary.column >= 0;
    for (std::size_t i = 0; i < count; ++i) {
        order[i] = m_pairs[i].index;
    }
    // Numeric keys that are equal mean equal cells, so with no secondary column the run stays in
    // written order.
    if (!tiesMatter) {
        return;
    }
    std::size_t start = 0;
    while (start < count) {
        std::size_t end = start + 1;
        // Runs are found on the final (possibly inverted) keys, which are equal exactly when the
        // original keys are equal.
        while (end < count && m_pairs[end].key == m_pairs[start].key) {
            ++end;
        }
        const auto less = [&](std::uint32_t a, std::uint32_t b) { return CompareTied(rows, a, b) < 0; };
        if (end - start > 16) {
            std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(start),
                             order.begin() + static_cast<std::ptrdiff_t>(end), less);
        } else {
            // Short runs (the usual case) by a stable insertion sort, which needs no buffer.
            for (std::size_t i = start + 1; i < end; ++i) {
                const std::uint32_t moving = order[i];
                std::size_t j = i;
                while (j > start && less(moving, order[j - 1])) {
                    order[j] = order[j - 1];
                    --j;
                }
                order[j] = moving;
            }
        }
        start = end;
    }
}

void TRowSorter::Order(std::span<const TData* const> rows, const TSortState& state, std::vector<std::uint32_t>& order)
{
    // Starts afresh from the given state, so the positions in `rows` become the indexes placed in
    // `order`.
    Begin(state);
    for (const TData* row : rows) {
        Add(*row);
    }
    Finish(rows, order);
}

void TRowSorter::Reserve(std::size_t rows, TFreshBlocks& fresh)
{
    // The three per-row buffers are grown for `rows` entries, with `fresh` passed to ReserveFresh
    // for each.
    ReserveFresh(m_entries, rows, fresh);
    ReserveFresh(m_pairs, rows, fresh);
    ReserveFresh(m_scratch, rows, fresh);
}

} // namespace hm
