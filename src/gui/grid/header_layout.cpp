/*
 * Captures a QHeaderView's per-column display position, width and hidden flag into a
 * THeaderLayout, turns it into bytes and back, and puts it back on a header. Of reads the header
 * and Encode writes the magic, a 16-bit column count, then five bytes per column. Decode checks
 * the magic, the exact length and that the display positions form a permutation before it answers
 * a layout. ApplyTo then sets the widths, the hidden flags and finally the order.
 */
#include "gui/grid/header_layout.h"

#include <cstdint>

#include <QHeaderView>

namespace hm {

namespace {

constexpr std::string_view kMagic = "HMG1";
// Per column: two bytes of display position, two of width, one hidden flag.
constexpr std::size_t kColumnBytes = 5;

void PutWord(std::string& out, int value)
{
    // Clamps to 0..65535 so a value never wraps (a width of 70000 is stored as 65535), then writes
    // the low byte first.
    const auto word = static_cast<std::uint16_t>(value < 0 ? 0 : (value > 0xFFFF ? 0xFFFF : value));
    out.push_back(static_cast<char>(word & 0xFF));
    out.push_back(static_cast<char>(word >> 8));
}

// Reads a little-endian 16-bit number, 0..65535; callers have checked that both bytes exist.
int GetWord(std::string_view bytes, std::size_t at)
{
    return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}

} // namespace

THeaderLayout THeaderLayout::Of(const QHeaderView& header)
{
    THeaderLayout layout;
    layout.columns.resize(static_cast<std::size_t>(header.count()));
    for (int logical = 0; logical < header.count(); ++logical) {
        TColumn& column = layout.columns[static_cast<std::size_t>(logical)];
        column.visual = header.visualIndex(logical);
        column.hidden = header.isSectionHidden(logical);
        // A hidden section reports no width; 0 keeps the grid's own width when it is loaded.
        column.width = column.hidden ? 0 : header.sectionSize(logical);
    }
    return layout;
}

bool THeaderLayout::ApplyTo(QHeaderView& header) const
{
    if (static_cast<int>(columns.size()) != header.count()) {
        return false;
    }
    for (int logical = 0; logical < header.count(); ++logical) {
        const TColumn& column = columns[static_cast<std::size_t>(logical)];
        // A width of 0 (a column that was hidden when captured) keeps the section's current width.
        if (column.width > 0) {
            header.resizeSection(logical, column.width);
        }
        header.setSectionHidden(logical, column.hidden);
    }
    // Settles display positions from 0 upward, moving the column meant for each position from
    // wherever it now is; a move to position `visual` only shifts sections at or after it, so the
    // positions already settled stay put.
    for (int visual = 0; visual < header.count(); ++visual) {
        for (int logical = 0; logical < header.count(); ++logical) {
            if (columns[static_cast<std::size_t>(logical)].visual == visual) {
                header.moveSection(header.visualIndex(logical), visual);
                break;
            }
        }
    }
    return true;
}

std::string THeaderLayout::Encode() const
{
    std::string out(kMagic);
    PutWord(out, static_cast<int>(columns.size()));
    for (const TColumn& column : columns) {
        PutWord(out, column.visual);
        PutWord(out, column.width);
        out.push_back(column.hidden ? '\1' : '\0');
    }
    return out;
}

std::optional<THeaderLayout> THeaderLayout::Decode(std::string_view bytes)
{
    // The magic and the two-byte count must both be there before the count is read.
    if (bytes.size() < kMagic.size() + 2 || bytes.substr(0, kMagic.size()) != kMagic) {
        return std::nullopt;
    }
    const auto count = static_cast<std::size_t>(GetWord(bytes, kMagic.size()));
    // The length must match exactly: 3 columns need 4 + 2 + 15 = 21 bytes, and any extra or
    // missing byte rejects the data.
    if (bytes.size() != kMagic.size() + 2 + count * kColumnBytes) {
        return std::nullopt;
    }
    THeaderLayout layout;
    layout.columns.resize(count);
    std::vector<bool> seen(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kMagic.size() + 2 + i * kColumnBytes;
        TColumn& column = layout.columns[i];
        column.visual = GetWord(bytes, at);
        column.width = GetWord(bytes, at + 2);
        column.hidden = bytes[at + 4] != 0;
        // Each position is below `count` and none repeats, so the positions are a permutation of
        // 0..count-1; a count of 0 gives an empty layout.
        if (static_cast<std::size_t>(column.visual) >= count || seen[static_cast<std::size_t>(column.visual)]) {
            return std::nullopt;
        }
        seen[static_cast<std::size_t>(column.visual)] = true;
    }
    return layout;
}

} // namespace hm
