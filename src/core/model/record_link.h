#pragma once

#include <cstdint>

namespace hm {

// A cached link from one record to another record of the same container (a result's project,
// workunit or application). It holds the target together with the generation of the target's
// collection at the time it was resolved; once that collection loses an item the generation moves
// on and the link resolves again, so it can never point at a freed record. An empty link is looked
// up again on every read, so a target that arrives later is found.
template <typename T> class TRecordLink
{
public:
    template <typename Collection, typename Lookup> T* Get(const Collection& collection, Lookup&& lookup)
    {
        if (m_target == nullptr || m_generation != collection.Generation()) {
            m_target = lookup();
            m_generation = collection.Generation();
        }
        return m_target;
    }
    void Reset() noexcept
    {
        m_target = nullptr;
        m_generation = 0;
    }

private:
    T* m_target = nullptr;
    std::uint64_t m_generation = 0;
};

} // namespace hm
