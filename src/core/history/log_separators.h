#pragma once

#include "core/history/result_csv.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace hm {

// The positions of the ";" between the fields of a log line of today's layout.
using TLogSeparators = std::array<std::uint32_t, kResultLogColumnCount - 1>;

// The separators around the given columns (field k lies between separators k - 1 and k), as bits.
constexpr std::uint64_t LogSeparatorsAround(std::initializer_list<std::size_t> columns) noexcept
{
    static_assert(kResultLogColumnCount - 1 < 64);
    std::uint64_t bits = 0;
    for (const std::size_t column : columns) {
        if (column > 0) {
            bits |= std::uint64_t(1) << (column - 1);
        }
        if (column < kResultLogColumnCount - 1) {
            bits |= std::uint64_t(1) << column;
        }
    }
    return bits;
}
inline constexpr std::uint64_t kAllLogSeparators = (std::uint64_t(1) << (kResultLogColumnCount - 1)) - 1;

// The quick split of a line as this program writes it: every field in double quotes and no ";"
// inside one (CsvField drops them). True for a line of exactly the separators of today's layout,
// each between two quotes and every field at least its two quotes; false for anything else,
// which is left to the careful split (SplitLogFields). The line is read 64 bytes at a time with bit
// masks (32- or 64-byte compares where the processor has them); of the separators only those whose bit
// is set in `wanted` are certain to be written.
//
// With `wholeLine` false the line is read only as far as the wanted separators: its number of
// columns is not checked, and the fields up to there are those SplitLogFields gives whatever the
// rest of the line holds (the long fields at its end are not read).
bool FindLogSeparators(std::string_view line, TLogSeparators& separators, std::uint64_t wanted,
                       bool wholeLine = true) noexcept;
// The ways of reading the blocks: plain (16 bytes at a time), with AVX2 and with AVX-512BW.
// FindLogSeparators takes the widest this processor has; the tests compare each with the careful
// split.
enum class TSeparatorFinder
{
    Plain,
    Wide,
    Widest,
};
bool CanFindLogSeparatorsWith(TSeparatorFinder finder) noexcept;
bool FindLogSeparatorsWith(TSeparatorFinder finder, std::string_view line, TLogSeparators& separators,
                           std::uint64_t wanted, bool wholeLine = true) noexcept;

// Field `index` between the separators, without its quotes and formula guard, as SplitLogFields
// gives it.
std::string_view LogFieldAt(std::string_view line, const TLogSeparators& separators, std::size_t index) noexcept;

} // namespace hm
