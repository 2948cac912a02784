#pragma once

#include "core/model/app.h"
#include "core/model/file_info.h"
#include "core/model/projects.h"
#include "core/model/results.h"
#include "core/model/workunit.h"

namespace hm {

// Everything known about one BOINC client at one moment. Records find their siblings through it
// (a result's project, workunit and application).
class TStateContainer
{
public:
    TStateContainer();
    virtual ~TStateContainer();
    TStateContainer(const TStateContainer&) = delete;
    TStateContainer& operator=(const TStateContainer&) = delete;

    // Empties every collection.
    void Clear();
    // Sets `updated` false on every record: results, workunits, file transfers, applications,
    // projects, in that order.
    void ClearUpdated();
    // Deletes every record whose `updated` stayed false: projects, applications, file transfers,
    // workunits, results, in that order.
    void PurgeStale();

    TProjects projects;
    TApps apps;
    TFileInfos file_transfers;
    TWorkunits workunits;
    TResults results;
};

} // namespace hm
