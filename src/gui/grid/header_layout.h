#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QHeaderView;

namespace hm {

// The column layout of a grid's header as the settings file keeps it (widths, display order,
// hidden columns), in a small binary form of our own: "HMG1", the column count, then per column
// its display position, width and hidden flag (little-endian 16-bit numbers and one byte).
struct THeaderLayout
{
    struct TColumn
    {
        int visual = 0;
        int width = 0;
        bool hidden = false;
    };
    std::vector<TColumn> columns; // by logical index

    static THeaderLayout Of(const QHeaderView& header);
    // False when the layout does not fit the header (another column count); the header is then
    // unchanged.
    bool ApplyTo(QHeaderView& header) const;

    std::string Encode() const;
    // nullopt for bytes that are not a layout, or whose display positions are no permutation.
    static std::optional<THeaderLayout> Decode(std::string_view bytes);
};

} // namespace hm
