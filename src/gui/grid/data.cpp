#include "gui/grid/data.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace hm {

void TData::Resize(int columns)
{
    m_cells.assign(static_cast<std::size_t>(columns > 0 ? columns : 0), TCell{});
    m_cellHints.clear();
    m_objects.clear();
    Clear();
}

void TData::Clear()
{
    Design = 0;
    ClearDigest(Key);
    m_chars.clear();
    m_hint = {};
    for (TCell& cell : m_cells) {
        cell.text = {};
        cell.sort = {};
        cell.value = 0;
        cell.integer = 0;
    }
    std::fill(m_cellHints.begin(), m_cellHints.end(), TSpan{});
    std::fill(m_objects.begin(), m_objects.end(), TObjectRef{0});
}

TData::TSpan TData::Store(std::string_view text)
{
    if (text.empty()) {
        return {};
    }
    const char* begin = m_chars.data();
    if (text.data() >= begin && text.data() + text.size() <= begin + m_chars.size()) {
        // Already in this row (one text set from another): share the bytes.
        return TSpan{static_cast<std::uint32_t>(text.data() - begin), static_cast<std::uint32_t>(text.size())};
    }
    constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max();
    if (m_chars.size() + text.size() > limit) {
        return {};
    }
    const TSpan span{static_cast<std::uint32_t>(m_chars.size()), static_cast<std::uint32_t>(text.size())};
    m_chars.append(text);
    return span;
}

std::string_view TData::Texts(int column) const
{
    return Valid(column) ? View(m_cells[static_cast<std::size_t>(column)].text) : std::string_view();
}

std::string_view TData::SortTexts(int column) const
{
    return Valid(column) ? View(m_cells[static_cast<std::size_t>(column)].sort) : std::string_view();
}

std::string_view TData::Hints(int column) const
{
    return Valid(column) && !m_cellHints.empty() ? View(m_cellHints[static_cast<std::size_t>(column)])
                                                 : std::string_view();
}

double TData::Floats(int column) const
{
    return Valid(column) ? m_cells[static_cast<std::size_t>(column)].value : 0.0;
}

std::int32_t TData::Ints(int column) const
{
    return Valid(column) ? m_cells[static_cast<std::size_t>(column)].integer : 0;
}

TObjectRef TData::Objects(int column) const
{
    return Valid(column) && !m_objects.empty() ? m_objects[static_cast<std::size_t>(column)] : 0;
}

TDataType TData::DataTypes(int column) const
{
    return Valid(column) ? m_cells[static_cast<std::size_t>(column)].type : dtText;
}

TColumnID TData::ColumnIds(int column) const
{
    return Valid(column) ? m_cells[static_cast<std::size_t>(column)].id : colIndicator;
}

void TData::SetText(int column, std::string_view text)
{
    if (Valid(column)) {
        m_cells[static_cast<std::size_t>(column)].text = Store(text);
    }
}

void TData::SetSortText(int column, std::string_view text)
{
    if (Valid(column)) {
        m_cells[static_cast<std::size_t>(column)].sort = Store(text);
    }
}

void TData::SetTexts(int column, std::string_view text)
{
    if (Valid(column)) {
        TCell& cell = m_cells[static_cast<std::size_t>(column)];
        cell.text = Store(text);
        cell.sort = cell.text;
    }
}

void TData::SetCellHint(int column, std::string_view text)
{
    if (Valid(column)) {
        m_cellHints.resize(m_cells.size());
        m_cellHints[static_cast<std::size_t>(column)] = Store(text);
    }
}

void TData::SetFloat(int column, double value)
{
    if (Valid(column)) {
        m_cells[static_cast<std::size_t>(column)].value = value;
    }
}

void TData::SetInt(int column, std::int32_t value)
{
    if (Valid(column)) {
        m_cells[static_cast<std::size_t>(column)].integer = value;
    }
}

void TData::SetObject(int column, TObjectRef object)
{
    if (Valid(column)) {
        m_objects.resize(m_cells.size());
        m_objects[static_cast<std::size_t>(column)] = object;
    }
}

void TData::SetDataType(int column, TDataType type)
{
    if (Valid(column)) {
        m_cells[static_cast<std::size_t>(column)].type = type;
    }
}

void TData::SetColumnId(int column, TColumnID id)
{
    if (Valid(column)) {
        m_cells[static_cast<std::size_t>(column)].id = id;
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

std::size_t TData::FormatKeyInt(std::int32_t value, char* out)
{
    const auto result = std::to_chars(out, out + 12, value);
    return static_cast<std::size_t>(result.ptr - out);
}

namespace {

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
        if (HasHashByte(word)) {
            return false;
        }
        h = Mix(h, word);
        p += 8;
        size -= 8;
    }
    std::uint64_t tail = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (p[i] == '#') {
            return false;
        }
        tail |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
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
    for (std::size_t column = 1; column < m_cells.size(); ++column) {
        const TCell& cell = m_cells[column];
        if (IsKeyText(cell.id)) {
            add(View(cell.sort));
        } else if (cell.id == colMessageID) {
            char digits[16];
            add(std::string_view(digits, FormatKeyInt(cell.integer, digits)));
        } else {
            add(std::string_view());
        }
    }
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 33;
    return hash;
}

void TData::AppendKeyText(std::string& out) const
{
    ForEachKeyPiece([&out](std::string_view piece) { out.append(piece); });
}

} // namespace hm
