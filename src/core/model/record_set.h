#pragma once

#include "core/model/app.h"
#include "core/model/file_info.h"
#include "core/model/projects.h"
#include "core/model/results.h"
#include "core/model/workunit.h"

namespace hm {

// The record collections of one client's state. Records find their siblings through it (a
// result's project, workunit and application); the state container is one.
class TRecordSet
{
public:
    TRecordSet() : projects(this), apps(this), file_transfers(this), workunits(this), results(this) {}
    TRecordSet(const TRecordSet&) = delete;
    TRecordSet& operator=(const TRecordSet&) = delete;

    TProjects projects;
    TApps apps;
    TFileInfos file_transfers;
    TWorkunits workunits;
    TResults results;

protected:
    ~TRecordSet() = default;
};

} // namespace hm
