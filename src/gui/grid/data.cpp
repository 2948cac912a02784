/*
 * Implements the grid row record: values sit in cells the record may share, while rarely used
 * parts (own cells, own text store, hints, own sort texts, extra objects) live in a TRare block
 * made on demand. Clear readies a row for reuse with types and identities kept, and the key text
 * and key hash must agree on which columns identify a row.
 */
#include "gui/grid/data.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <limits>
#include <span>

namespace hm {

TData::TRare& TData::Rare()
{
    // Made on first need, so rows without hints, own texts or many objects pay only for one null
    // pointer.
    if (!m_rare) {
        m_rare = std::make_unique<TRare>();
    }
    return *m_rare;
}

TTextStore* TData::OwnTexts()
{
    TRare& rare = Rare();
    if (!rare.texts) {
        rare.texts = std::make_unique<TTextStore>();
    }
    return rare.texts.get();
}

void TData::Resize(int columns)
{
    TRare& rare = Rare();
    // A negative count gives no cells. The cells live in the rare block's vector, whose buffer
    // stays put when the record is moved.
    rare.cells.assign(static_cast<std::size_t>(columns > 0 ? columns : 0), TGridCell{});
    ShareCells(rare.cells.data(), static_cast<int>(rare.cells.size()));
    rare.cellHints.clear();
    rare.sorts.clear();
    Clear();
}

void TData::KeepSortText(int column, TTextSpan span)
{
    TRare& rare = Rare();
    // Grown on the first own sort text to one slot per cell; a slot is read only while its cell's
    // sortOf is Own.
    if (rare.sorts.size() < m_cellCount) {
        rare.sorts.resize(m_cellCount);
    }
    rare.sorts[static_cast<std::size_t>(column)] = span;
    Cell(column).sortOf = TCellSort::Own;
}

void TData::Clear()
{
    Design = 0;
    Key = TDigest{};
    // Everything of a cell before its type and identity, at once (its sort text's place included).
    static_assert(offsetof(TGridCell, sortOf) < offsetof(TGridCell, type));
    static_assert(offsetof(TGridCell, type) == 21 && sizeof(TGridCell) == 24);
    // The layout checks above make this memset stop just before type and id; reordering TGridCell
    // fails to compile instead of wiping them.
    for (TGridCell& cell : std::span(m_cells, m_cellCount)) {
        std::memset(static_cast<void*>(&cell), 0, offsetof(TGridCell, type));
    }
    // Objects are forgotten by count; stale inline entries are overwritten by later SetObject
    // calls.
    m_objectCount = 0;
    if (m_rare) {
        if (m_rare->texts) {
            m_rare->texts->Clear();
        }
        m_rare->hint = {};
        // Hint slots stay one per cell and are only emptied, so Hints still indexes them in range.
        std::fill(m_rare->cellHints.begin(), m_rare->cellHints.end(), TTextSpan{});
        m_rare->moreObjects.clear();
    }
}

std::string_view TData::Hints(int column) const
{
    // cellHints is either empty or sized to the cell count, so the index is in range once Valid
    // passes.
    return Valid(column) && m_rare && !m_rare->cellHints.empty()
               ? View(m_rare->cellHints[static_cast<std::size_t>(column)])
               : std::string_view();
}

TObjectRef TData::Objects(int column) const
{
    for (int i = 0; i < m_objectCount; ++i) {
        if (m_objectColumns[i] == column) {
            return m_objects[i];
        }
    }
    if (m_rare) {
        for (const TObjectEntry& entry : m_rare->moreObjects) {
            if (entry.column == column) {
                return entry.object;
            }
        }
    }
    return 0;
}

void TData::SetCellHint(int column, std::string_view text)
{
    if (Valid(column)) {
        const TTextSpan span = Store(text);
        TRare& rare = Rare();
        rare.cellHints.resize(m_cellCount);
        rare.cellHints[static_cast<std::size_t>(column)] = span;
    }
}

void TData::SetHint(std::string_view text)
{
    const TTextSpan span = Store(text);
    Rare().hint = span;
}

void TData::SetObject(int column, TObjectRef object)
{
    if (!Valid(column)) {
        return;
    }
    // An existing entry for the column is replaced, so each column holds at most one object.
    for (int i = 0; i < m_objectCount; ++i) {
        if (m_objectColumns[i] == column) {
            m_objects[i] = object;
            return;
        }
    }
    if (m_rare) {
        for (TObjectEntry& entry : m_rare->moreObjects) {
            if (entry.column == column) {
                entry.object = object;
                return;
            }
        }
    }
    // The first kFewObjects columns to get an object stay inline; the fifth and later go to the
    // rare list.
    if (m_objectCount < kFewObjects) {
        m_objectColumns[m_objectCount] = static_cast<std::uint16_t>(column);
        m_objects[m_objectCount++] = object;
    } else {
        Rare().moreObjects.push_back(TObjectEntry{column, object});
    }
}

int TData::FindColumn(TColumnID id) const
{
    for (int column = 0; column < Count(); ++column) {
        if (m_cells[static_cast<std::size_t>(column)].id == id) {
            return column;
        }
    }
    return -1;
}

namespace {

// Writes the decimal digits of `value` to `out` (at least 12 bytes); answers their number.
std::size_t FormatKeyInt(std::int32_t value, char* out)
{
    // A 32-bit int needs at most 11 characters (-2147483648), so 12 bytes suffice; no terminator
    // is written.
    const auto result = std::to_chars(out, out + 12, value);
    return static_cast<std::size_t>(result.ptr - out);
}

// Whether a column of this identity puts its sort text into the row key.
bool IsKeyText(TColumnID id)
{
    // Only these identities and colMessageID add text; every other column still adds its
    // separator, so column positions stay part of the key.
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

constexpr std::uint64_t kHashMultiplier = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kHashes = 0x2323232323232323ull; // "#" in every byte

std::uint64_t Mix(std::uint64_t h, std::uint64_t word)
{
    h ^= word * 0x87C37B91114253D5ull;
    h = (h << 31) | (h >> 33);
    return h * kHashMultiplier;
}

bool HasHashByte(std::uint64_t word)
{
    // x has a zero byte exactly where word has a '#'; the expression is the usual test for any
    // zero byte in a word.
    const std::uint64_t x = word ^ kHashes;
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

std::uint64_t LoadWord(const char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// The hash of one stretch of the key text without "#"; false when the stretch holds a "#".
bool HashSegment(std::string_view text, std::uint64_t& hash)
{
    std::uint64_t h = text.size() * kHashMultiplier;
    const char* p = text.data();
    std::size_t size = text.size();
    while (size >= 8) {
        const std::uint64_t word = LoadWord(p);
        // Stopping at the first '#' lets KeyHash fall back to splitting the text.
        if (HasHashByte(word)) {
            return false;
        }
        h = Mix(h, word);
        p += 8;
        size -= 8;
    }
    // The last bytes in one word, first byte lowest, from loads that stay inside the text.
    std::uint64_t tail = 0;
    if (size >= 4) {
        std::uint32_t low;
        std::uint32_t high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + size - 4, 4);
        // For 4 to 7 bytes the loads overlap and shared bytes are ORed with themselves: with 6
        // bytes, low holds bytes 0-3 and high, shifted 16 bits, bytes 2-5.
        tail = low | static_cast<std::uint64_t>(high) << (8 * (size - 4));
    } else if (size > 0) {
        const auto byte = [p](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])); };
        // With 1 to 3 bytes the three picks cover every byte: for 3 they are 0, 1, 2; for 2, 0, 1,
        // 1; for 1, byte 0 thrice.
        tail = byte(0) | byte(size / 2) << (8 * (size / 2)) | byte(size - 1) << (8 * (size - 1));
    }
    // Past the text the word holds zeros, which are no "#".
    if (HasHashByte(tail)) {
        return false;
    }
    hash = Mix(h, tail);
    return true;
}

} // namespace

// The key text is a run of "#"-free stretches, each followed by "#". The hash folds in the hash of
// each stretch in turn, so equal key texts give equal hashes however the texts split into columns.
std::uint64_t TData::KeyHash() const
{
    std::uint64_t hash = 0x243F6A8885A308D3ull;
    auto add = [&hash](std::string_view text) {
        std::uint64_t segment = 0;
        if (HashSegment(text, segment)) {
            hash = Mix(hash, segment);
            return;
        }
        // A text holding '#' is split at each one, so "a#b" hashes like two columns "a" and "b",
        // matching the key text "a#b#".
        std::size_t start = 0;
        for (;;) {
            const std::size_t stop = text.find('#', start);
            const std::string_view part = text.substr(start, stop == std::string_view::npos ? text.npos : stop - start);
            HashSegment(part, segment);
            hash = Mix(hash, segment);
            if (stop == std::string_view::npos) {
                return;
            }
            start = stop + 1;
        }
    };
    // The hash of an empty stretch stands for each column that adds only its '#' to the key text.
    std::uint64_t empty = 0;
    HashSegment(std::string_view(), empty);
    for (std::size_t column = 1; column < m_cellCount; ++column) {
        const TGridCell& cell = m_cells[column];
        if (IsKeyText(cell.id)) {
            add(SortTexts(static_cast<int>(column)));
        } else if (cell.id == colMessageID) {
            char digits[16];
            add(std::string_view(digits, FormatKeyInt(cell.integer, digits)));
        } else {
            hash = Mix(hash, empty);
        }
    }
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 33;
    return hash;
}

void TData::AppendKeyText(std::string& out) const
{
    // Column 0 is skipped as in KeyHash; both loops must stay in step or equal key texts get
    // different hashes.
    for (std::uint32_t column = 1; column < m_cellCount; ++column) {
        const TGridCell& cell = m_cells[column];
        if (IsKeyText(cell.id)) {
            out.append(SortTexts(static_cast<int>(column)));
        } else if (cell.id == colMessageID) {
            char digits[16];
            out.append(digits, FormatKeyInt(cell.integer, digits));
        }
        out.push_back('#');
    }
}

} // namespace hm
