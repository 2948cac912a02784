#pragma once

#include "core/model/project.h"
#include "core/model/record_collection.h"
#include "core/model/record_link.h"

#include <string_view>

namespace hm {

// The projects of one client state, in the client's order.
class TProjects : public TRecordCollection<TProject>
{
public:
    using TRecordCollection::TRecordCollection;

    // The first project with this master URL (exact comparison).
    TProject* FindByUrl(std::string_view masterUrl) const { return FindByKey(1, TRecordKey().Add(masterUrl)); }
    // The first project whose ProjectName() is `name`.
    TProject* FindByProjectName(std::string_view name) const { return FindByKey(2, TRecordKey().Add(name)); }

    // The project of this collection with the identity of `project`.
    TProject* ProjectOf(const TProject& project) const { return FindMatch(project); }
    // The project a record belongs to: its cached link, resolved by the record's project URL when
    // empty or when this collection lost items since.
    template <typename Record> TProject* ProjectOf(const Record& record) const
    {
        return record.ProjectLink().Get(*this, [&] { return FindByUrl(record.project_url.view()); });
    }

    // The sum of the projects' positive disk usage in bytes; cached until the collection changes by
    // a merge or a removal.
    double TotalDiskUsage() const;

private:
    void ResetCaches() noexcept override { m_totalDiskUsage = 0; }

    mutable double m_totalDiskUsage = 0; // 0: not computed
};

} // namespace hm
