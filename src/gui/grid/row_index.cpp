/*
 * An open-addressing hash table with linear probing. A key's mixed hash, masked to a power-of-two
 * size, picks a start slot, and probing steps forward until it meets the key or an unused slot.
 * The table is kept at most half full, so every probe ends. Put and Insert grow it first,
 * rehashing each used slot into fresh slots.
 */
#include "gui/grid/row_index.h"

#include <algorithm>

namespace hm {

std::size_t TRowIndex::CapacityFor(std::size_t count)
{
    std::size_t capacity = 16;
    // The smallest power of two from 16 up that is at least twice the count: 100 entries give 256.
    while (capacity < count * 2) {
        capacity *= 2;
    }
    return capacity;
}

void TRowIndex::Reserve(std::size_t count, TFreshBlocks& fresh)
{
    ReserveFresh(m_slots, CapacityFor(count), fresh);
}

void TRowIndex::Reset(std::size_t count)
{
    const std::size_t capacity = CapacityFor(count);
    // When the capacity is unchanged, the vector is reused and only its slots are cleared, so
    // nothing is allocated.
    if (m_slots.size() != capacity) {
        m_slots.assign(capacity, TSlot{});
    } else {
        std::fill(m_slots.begin(), m_slots.end(), TSlot{});
    }
    m_mask = capacity - 1;
    m_count = 0;
}

void TRowIndex::Reserve()
{
    // Growth happens when one more entry would pass half the slots. With 16 slots, 8 entries fit
    // and the ninth grows the table; an empty table always grows.
    if ((m_count + 1) * 2 <= m_slots.size()) {
        return;
    }
    std::vector<TSlot> old;
    old.swap(m_slots);
    Reset(m_count + 1);
    for (const TSlot& slot : old) {
        if (slot.used) {
            m_slots[SlotOf(slot.key)] = slot;
            ++m_count;
        }
    }
}

std::size_t TRowIndex::SlotOf(std::uint64_t key) const
{
    std::size_t slot = static_cast<std::size_t>(Mix(key)) & m_mask;
    while (m_slots[slot].used && m_slots[slot].key != key) {
        slot = (slot + 1) & m_mask;
    }
    return slot;
}

std::uint32_t TRowIndex::Find(std::uint64_t key) const
{
    if (m_slots.empty()) {
        return kAbsent;
    }
    const TSlot& slot = m_slots[SlotOf(key)];
    return slot.used ? slot.value : kAbsent;
}

void TRowIndex::Put(std::uint64_t key, std::uint32_t value)
{
    Reserve();
    TSlot& slot = m_slots[SlotOf(key)];
    m_count += slot.used ? 0 : 1;
    slot = TSlot{key, value, true};
}

std::uint32_t TRowIndex::Insert(std::uint64_t key, std::uint32_t value)
{
    Reserve();
    TSlot& slot = m_slots[SlotOf(key)];
    if (slot.used) {
        return slot.value;
    }
    slot = TSlot{key, value, true};
    ++m_count;
    return kAbsent;
}

std::uint64_t TRowIndex::Identity(std::uint64_t hash, std::uint32_t dup)
{
    return dup == 0 ? hash : Mix(hash + 0x9E3779B97F4A7C15ull * dup);
}

} // namespace hm
