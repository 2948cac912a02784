#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace hm {

// Room taken for rows before a rebuild writes them, whose pages are faulted in on another core:
// (start, bytes) of each block.
using TFreshBlocks = std::vector<std::pair<char*, std::size_t>>;

// Reserves room for `count` items (the items there stay); the room past them that this took anew
// goes to `fresh`.
template <typename Item> void ReserveFresh(std::vector<Item>& vector, std::size_t count, TFreshBlocks& fresh)
{
    if (count > vector.capacity()) {
        vector.reserve(count);
        fresh.emplace_back(reinterpret_cast<char*>(vector.data() + vector.size()),
                           (vector.capacity() - vector.size()) * sizeof(Item));
    }
}

} // namespace hm
