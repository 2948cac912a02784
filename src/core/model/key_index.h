#pragma once

#include "core/model/shared_string.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace hm {

// The texts that identify a record for one lookup (up to three, compared exactly). A part's hash is
// computed only when the key's hash is asked for: most keys are made to be compared with a key
// that a lookup hashed already.
class TRecordKey
{
public:
    TRecordKey& Add(std::string_view part) noexcept { return Add(part, 0, false); }
    TRecordKey& Add(const std::string& part) noexcept { return Add(std::string_view(part)); }
    TRecordKey& Add(const char* part) noexcept { return Add(std::string_view(part)); }
    TRecordKey& Add(const TSharedString& part) noexcept { return Add(part.view(), part.Hash(), true); }
    // Replaces the last part (a project's URL in place of the record's own).
    void ReplaceLast(std::string_view part) noexcept
    {
        if (m_count > 0) {
            --m_count;
            Add(part);
        }
    }

    std::uint64_t Hash() const noexcept;
    friend bool operator==(const TRecordKey& a, const TRecordKey& b) noexcept
    {
        if (a.m_count != b.m_count) {
            return false;
        }
        for (std::size_t i = 0; i < a.m_count; ++i) {
            const std::string_view x = a.m_parts[i];
            const std::string_view y = b.m_parts[i];
            // Records of one project share the buffer of its URL.
            if (x.size() != y.size() || (x.data() != y.data() && x != y)) {
                return false;
            }
        }
        return true;
    }

private:
    TRecordKey& Add(std::string_view part, std::size_t hash, bool hashed) noexcept
    {
        if (m_count < m_parts.size()) {
            m_parts[m_count] = part;
            m_hashes[m_count] = hash;
            m_hashed[m_count] = hashed;
            ++m_count;
        }
        return *this;
    }

    std::array<std::string_view, 3> m_parts{};
    std::array<std::size_t, 3> m_hashes{};
    std::array<bool, 3> m_hashed{};
    std::size_t m_count = 0;
};

// An open-addressing hash index from keys to positions in a collection. It stores only a part of
// each hash and the position; every hit is confirmed against the live record, so an index that
// fell behind the records can miss but never answers a wrong record. The first record inserted
// under a key keeps it (the collections' first-match rule). No removal: a collection that loses
// items rebuilds its index.
class TKeyIndex
{
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // Empties the index and sizes it for `items` entries.
    void Reset(std::size_t items);
    bool HasRoomFor(std::size_t items) const noexcept { return items * 4 <= m_slots.size() * 3; }

    // The position of the first inserted record under `hash` that `same(position)` confirms.
    template <typename Same> std::size_t Find(std::uint64_t hash, Same&& same) const
    {
        if (m_slots.empty()) {
            return npos;
        }
        const std::size_t mask = m_slots.size() - 1;
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const TSlot& entry = m_slots[slot];
            if (entry.position == 0) {
                return npos;
            }
            if (entry.tag == tag && same(entry.position - 1u)) {
                return entry.position - 1u;
            }
        }
    }

    // Adds `position` under `hash` unless `same` confirms an entry already there. False (and
    // nothing added) when the index is full: the caller then rebuilds it larger.
    template <typename Same> bool Insert(std::uint64_t hash, std::size_t position, Same&& same)
    {
        if (!HasRoomFor(m_used + 1)) {
            return false;
        }
        const std::size_t mask = m_slots.size() - 1;
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            TSlot& entry = m_slots[slot];
            if (entry.position == 0) {
                entry = {tag, static_cast<std::uint32_t>(position + 1)};
                ++m_used;
                return true;
            }
            if (entry.tag == tag && same(entry.position - 1u)) {
                return true;
            }
        }
    }

    static std::uint64_t Mix(std::uint64_t value) noexcept;

private:
    struct TSlot
    {
        std::uint32_t tag;
        std::uint32_t position; // position + 1; 0 marks an empty slot
    };
    std::vector<TSlot> m_slots;
    std::size_t m_used = 0;
};

} // namespace hm
