#include "core/state/state_container.h"

namespace hm {

TStateContainer::TStateContainer() : projects(this), apps(this), file_transfers(this), workunits(this), results(this)
{}

TStateContainer::~TStateContainer() = default;

void TStateContainer::Clear()
{
    results.Clear();
    workunits.Clear();
    file_transfers.Clear();
    apps.Clear();
    projects.Clear();
}

void TStateContainer::ClearUpdated()
{
    results.ClearUpdated();
    workunits.ClearUpdated();
    file_transfers.ClearUpdated();
    apps.ClearUpdated();
    projects.ClearUpdated();
}

void TStateContainer::PurgeStale()
{
    projects.PurgeStale();
    apps.PurgeStale();
    file_transfers.PurgeStale();
    workunits.PurgeStale();
    results.PurgeStale();
}

} // namespace hm
