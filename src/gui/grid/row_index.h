#pragma once

#include "gui/grid/fresh_room.h"

#include <cstdint>
#include <vector>

namespace hm {

// A hash table from 64-bit row identities to 32-bit numbers (positions or counts), reused from
// one rebuild to the next so that a rebuild of an unchanged list allocates nothing.
class TRowIndex
{
public:
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

    // Empties the table and makes room for `count` entries.
    void Reset(std::size_t count);
    // Takes the room a Reset(count) needs beforehand, without writing it; appends new room (start,
    // bytes) to `fresh`.
    void Reserve(std::size_t count, TFreshBlocks& fresh);
    // The number stored under `key`, kAbsent when none.
    std::uint32_t Find(std::uint64_t key) const;
    // Stores `value` under `key` (replacing what was there).
    void Put(std::uint64_t key, std::uint32_t value);
    // Stores `value` under `key` unless the key is there; answers kAbsent when it stored it, else
    // the number already stored.
    std::uint32_t Insert(std::uint64_t key, std::uint32_t value);
    // Brings the slot of `key` into the cache ahead of a lookup.
    void Prefetch(std::uint64_t key) const
    {
        if (!m_slots.empty()) {
            __builtin_prefetch(&m_slots[static_cast<std::size_t>(Mix(key)) & m_mask]);
        }
    }

    // The identity of the `dup`-th row (from 0) whose key text hashes to `hash`.
    static std::uint64_t Identity(std::uint64_t hash, std::uint32_t dup);
    // Where the number of rows with key text hash `hash` is kept while there are several.
    static std::uint64_t CounterOf(std::uint64_t hash) { return Mix(hash ^ 0xA0761D6478BD642Full); }

private:
    static std::uint64_t Mix(std::uint64_t x)
    {
        x ^= x >> 30;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 27;
        x *= 0x94D049BB133111EBull;
        x ^= x >> 31;
        return x;
    }

    struct TSlot
    {
        std::uint64_t key = 0;
        std::uint32_t value = 0;
        bool used = false;
    };

    static std::size_t CapacityFor(std::size_t count);
    std::size_t SlotOf(std::uint64_t key) const;
    // Makes room for one more entry.
    void Reserve();

    std::vector<TSlot> m_slots;
    std::size_t m_mask = 0;
    std::size_t m_count = 0;
};

} // namespace hm
