/*
 * Grows the buffer by doubling from at least 256 bytes until the stored and new bytes fit, and
 * copies the old bytes across. The total is capped at half the 32-bit range; past that, Grow
 * answers false and nothing changes.
 */
#include "gui/grid/text_store.h"

#include <algorithm>
#include <limits>

namespace hm {

bool TTextStore::Grow(std::size_t more)
{
    constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max() / 2;
    if (m_size + more > limit) {
        return false;
    }
    std::size_t capacity = std::max<std::size_t>(256, m_capacity);
    while (capacity < m_size + more) {
        capacity *= 2;
    }
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (m_size > 0) {
        std::memcpy(grown.get(), m_chars.get(), m_size);
    }
    m_chars = std::move(grown);
    m_capacity = static_cast<std::uint32_t>(capacity);
    return true;
}

} // namespace hm
