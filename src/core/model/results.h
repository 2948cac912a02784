#pragma once

#include "core/model/record_collection.h"
#include "core/model/result.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace hm {

// The tasks of one client state, in the client's order.
class TResults : public TRecordCollection<TResult>
{
public:
    using TRecordCollection::FindMatch;
    using TRecordCollection::TRecordCollection;

    // The first task with this name.
    TResult* FindByName(std::string_view name) const { return FindByKey(1, TRecordKey().Add(name)); }
    // FindMatch comparing `project`'s master URL instead of the item's project URL.
    TResult* FindMatch(const TResult& item, const TProject* project) const;

    // The sum of work_efficiency over the running tasks (rstate rsRunning) whose efficiency is known
    // yet; cached until the next merge or removal.
    double RunningEfficiency() const;
    // The number of tasks of the project with this master URL that the client runs in deadline
    // mode (edf_scheduled); -1 when there are none. Counted once per change of the collection.
    int DeadlineMisses(std::string_view masterUrl) const;

private:
    void ResetCaches() noexcept override { m_runningEfficiency = -1; }

    mutable double m_runningEfficiency = -1;
    mutable std::uint64_t m_missesStamp = 0;
    mutable bool m_missesCounted = false;
    mutable std::unordered_map<std::string, int> m_misses;
};

} // namespace hm
