/*
 * Computes the hashes and the table size the key index works with: a record key folds its parts,
 * seeded by their count, into one mixed 64-bit hash, and Reset clears the slots at a power-of-two
 * size.
 */
#include "core/model/key_index.h"

#include <algorithm>

namespace hm {

std::uint64_t TKeyIndex::Mix(std::uint64_t value) noexcept
{
    // The finaliser of MurmurHash3: spreads every input bit over slot and tag bits.
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    value *= 0xc4ceb9fe1a85ec53ULL;
    value ^= value >> 33;
    return value;
}

std::uint64_t TRecordKey::Hash() const noexcept
{
    std::uint64_t hash = m_count;
    for (std::size_t i = 0; i < m_count; ++i) {
        const std::size_t part = m_hashed[i] ? m_hashes[i] : std::hash<std::string_view>{}(m_parts[i]);
        hash = TKeyIndex::Mix(hash ^ (static_cast<std::uint64_t>(part) + 0x9e3779b97f4a7c15ULL + (hash << 6)));
    }
    return hash;
}

void TKeyIndex::Reset(std::size_t items)
{
    // Doubling from 16 keeps the size a power of two, which Find's mask needs, and the load at
    // most 3/4: 100 items give 256 slots, since 128*3=384 is still below 400.
    std::size_t slots = 16;
    while (slots * 3 < items * 4) {
        slots *= 2;
    }
    if (m_slots.size() == slots) {
        std::fill(m_slots.begin(), m_slots.end(), TSlot{0, 0});
    } else {
        m_slots.assign(slots, TSlot{0, 0});
    }
    m_used = 0;
}

} // namespace hm
