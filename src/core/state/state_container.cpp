/*
 * Holds one client's records and replies behind a timed mutex plus an atomic held flag. Access is
 * handed out as the move-only TStateLock, which unlocks when it goes. Assign merges another
 * container in under this one's lock, copying only what the source's scope covered. ClearUpdated,
 * PurgeStale and RecycleRecords act on every collection at once. DeriveResultStates turns raw task
 * fields into display states, and WriteState writes everything out as one client_state document
 * grouped by project.
 */
#include "core/state/state_container.h"

#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hm {

// The moved-from lock forgets the container, so only one lock ever unlocks it.
TStateLock::TStateLock(TStateLock&& other) noexcept : m_state(std::exchange(other.m_state, nullptr))
{}

TStateLock& TStateLock::operator=(TStateLock&& other) noexcept
{
    if (this != &other) {
        // A lock already held is released before taking over the other's.
        unlock();
        m_state = std::exchange(other.m_state, nullptr);
    }
    return *this;
}

TStateLock::~TStateLock()
{
    unlock();
}

void TStateLock::unlock() noexcept
{
    if (m_state != nullptr) {
        // The pointer is cleared before unlocking, so a second call does nothing.
        std::exchange(m_state, nullptr)->Unlock();
    }
}

TStateContainer::TStateContainer() = default;

TStateContainer::~TStateContainer() = default;

TStateLock TStateContainer::Lock()
{
    m_mutex.lock();
    // Set after the mutex is taken and cleared before it is released, so true always means the
    // mutex is held.
    m_held.store(true, std::memory_order_release);
    return TStateLock(this);
}

TStateLock TStateContainer::TryLock()
{
    if (!m_mutex.try_lock()) {
        // An empty lock tests false, and the caller skips its turn.
        return {};
    }
    m_held.store(true, std::memory_order_release);
    return TStateLock(this);
}

TStateLock TStateContainer::TryLockFor(std::chrono::milliseconds timeout)
{
    if (!m_mutex.try_lock_for(timeout)) {
        return {};
    }
    m_held.store(true, std::memory_order_release);
    return TStateLock(this);
}

void TStateContainer::Unlock() noexcept
{
    m_held.store(false, std::memory_order_release);
    m_mutex.unlock();
}

void TStateContainer::Clear()
{
    results.Clear();
    workunits.Clear();
    file_transfers.Clear();
    apps.Clear();
    projects.Clear();
    global_prefs.reset();
    client_info.reset();
    host_info.reset();
    time_stats.reset();
    net_stats.reset();
    proxy_info.reset();
    acct_mgr_info.reset();
    StateReply.clear();
    TransfersReply.clear();
    messages.Clear();
    m_estimates.Reset();
    // An emptied container counts as whole again.
    m_scope = TStateScope::Whole;
}

void TStateContainer::ClearUpdated(TStateScope scope)
{
    // Example: scope Whole clears every collection's marks; ActiveTasks clears only the transfers'
    // marks; any other scope clears the marks of results and transfers.
    if (scope != TStateScope::ActiveTasks) {
        results.ClearUpdated();
    }
    file_transfers.ClearUpdated();
    if (scope == TStateScope::Whole) {
        workunits.ClearUpdated();
        apps.ClearUpdated();
        projects.ClearUpdated();
    }
}

void TStateContainer::RecycleRecords()
{
    results.Recycle();
    workunits.Recycle();
    file_transfers.Recycle();
    apps.Recycle();
    projects.Recycle();
}

void TStateContainer::PurgeStale()
{
    projects.PurgeStale();
    apps.PurgeStale();
    file_transfers.PurgeStale();
    workunits.PurgeStale();
    results.PurgeStale();
    // The estimates start over whenever records change, here as in Assign.
    m_estimates.Reset();
}

namespace {

// Copies a single record of the source over this container's, creating it when absent; a record the
// source lacks leaves this container's as it is.
template <typename Record> void AssignRecord(std::unique_ptr<Record>& target, const std::unique_ptr<Record>& source)
{
    if (!source) {
        return;
    }
    if (!target) {
        target = std::make_unique<Record>();
    }
    target->Assign(*source);
}

// The message lists only grow at the back and lose their oldest messages, so the same size and the
// same first and last message mean the same list; copying it again is skipped.
bool SameMessages(const TMessages& a, const TMessages& b)
{
    return a.Count() == b.Count() &&
           (a.Empty() || (TMessages::IsSame(&a.Front(), &b.Front()) && TMessages::IsSame(&a.Back(), &b.Back())));
}

} // namespace

void TStateContainer::Assign(TStateContainer& source)
{
    // Only this container's lock is taken; the caller holds the source's, as Update does with
    // TryLock. Self-assignment returns before that lock would be taken twice.
    if (&source == this) {
        return;
    }
    const TStateLock lock = Lock();
    // A partial refresh brings only client, proxy and account-manager info, transfers, results and
    // messages; host info, preferences, stats, projects, apps and workunits keep their last whole
    // values.
    const bool whole = source.Scope() == TStateScope::Whole;
    AssignRecord(client_info, source.client_info);
    AssignRecord(proxy_info, source.proxy_info);
    AssignRecord(acct_mgr_info, source.acct_mgr_info);
    if (whole) {
        AssignRecord(host_info, source.host_info);
        if (source.global_prefs) {
            if (!global_prefs) {
                global_prefs = std::make_unique<TGlobalPrefs>();
            }
            global_prefs->Assign(*source.global_prefs);
            global_prefs->SetCurrentVenueName(source.global_prefs->CurrentVenueName());
        }
        AssignRecord(net_stats, source.net_stats);
        AssignRecord(time_stats, source.time_stats);
    }
    m_estimates.Reset();

    if (whole) {
        // Projects and apps come before the workunits and results that point to them.
        projects.Assign(source.projects);
        apps.Assign(source.apps);
    }
    file_transfers.Assign(source.file_transfers);
    if (whole) {
        workunits.Assign(source.workunits);
    }
    results.Assign(source.results);

    // Example: both lists 50 long with the same first and last message means no copy.
    if (!SameMessages(messages, source.messages)) {
        messages.CopyFrom(source.messages);
    }
    // Both flags drop, so the refresh's updated() reads false until it fills the container again.
    source.SetUpdated(false);
    SetUpdated(false);
}

const TVenue* TStateContainer::ActiveVenue() const
{
    if (!global_prefs) {
        return nullptr;
    }
    // The preferences learn the venue name from the state reply; before that the client's own tells.
    if (global_prefs->CurrentVenueName().empty() && client_info) {
        return global_prefs->FindVenue(client_info->venue);
    }
    return global_prefs->CurrentVenue();
}

namespace {

// A real client that throttles its CPU use suspends its tasks in short bursts, reported as this
// reason; those are not shown as suspensions.
constexpr std::int32_t kSuspendCpuThrottle = 64;

// Checked in order: project suspension beats user suspension, which beats the client's suspension.
// A task without an active task waits to start, and only then do non-CPU-intensive projects and
// memory limits decide.
TResultState RunningState(const TResult& result, bool suspended)
{
    if (result.project_suspended_via_gui) {
        return rsSuspendedProject;
    }
    if (result.suspended_via_gui) {
        return rsSuspendedUser;
    }
    if (suspended) {
        return rsSuspended;
    }
    if (!result.active_task) {
        return rsWaitingStart;
    }
    const TProject* project = result.project();
    if (project != nullptr && project->non_cpu_intensive) {
        return rsNonCPUIntensive;
    }
    if (result.active_task->too_large) {
        return rsWaitingMemory;
    }
    // Example: scheduler_state 1 gives rsWaitingRun; values outside 0 to 2 give rsNone.
    switch (result.active_task->scheduler_state) {
    case 2:
        return rsRunning;
    case 1:
        return rsWaitingRun;
    case 0:
        return rsWaitingStart;
    default:
        return rsNone;
    }
}

TResultState DerivedState(const TResult& result, bool suspended)
{
    // States 1 and 4 split on ready_to_report; state 2 goes through RunningState.
    switch (result.state) {
    case 0:
        return rsNew;
    case 1:
        return result.ready_to_report ? rsErrorDownload : rsDownloading;
    case 2:
        return RunningState(result, suspended);
    case 3:
        return rsErrorComputation;
    case 4:
        return result.ready_to_report ? rsErrorUpload : rsUploading;
    case 6:
        if (result.AbortedByProject()) {
            return rsAbortedProject;
        }
        return result.AbortedByUser() ? rsAbortedUser : rsAborted;
    // Any other value, such as 5, ends as acknowledged, waiting to report or rsNone.
    default:
        if (result.got_server_ack) {
            return rsAcknowledged;
        }
        return result.ready_to_report ? rsWaitingReport : rsNone;
    }
}

} // namespace

void TStateContainer::DeriveResultStates()
{
    const std::int32_t reason = client_info ? client_info->task_suspend_reason : -1;
    const TVenue* venue = ActiveVenue();
    const double limit = venue != nullptr ? venue->cpu_usage_limit : -1;
    // Throttling is only not a suspension when the venue sets a CPU limit below 100. Example:
    // reason 64 with limit 50 is not suspended; reason 64 with limit 100 or no venue is.
    const bool throttled = reason == kSuspendCpuThrottle && limit >= 0 && limit < 100;
    const bool suspended = reason >= 1 && !throttled;
    for (TResult& result : results) {
        // Only tasks whose rstate is still rsNone are derived, so a state already set stays.
        if (result.rstate == rsNone) {
            result.rstate = DerivedState(result, suspended);
        }
    }
}

namespace {

struct TProjectLines
{
    std::vector<const TApp*> apps;
    std::vector<const TWorkunit*> workunits;
    std::vector<const TResult*> results;
};

// Records without a project are left out. The keys are views into the projects' master_url
// strings, so the map must not outlive those records.
template <typename Record, typename Member>
void GroupByProject(const TRecordCollection<Record>& records, Member member,
                    std::unordered_map<std::string_view, TProjectLines>& groups)
{
    for (const Record& record : records) {
        if (const TProject* project = record.project()) {
            (groups[project->master_url].*member).push_back(&record);
        }
    }
}

} // namespace

void TStateContainer::WriteState(TStringList& lines) const
{
    // Grouped once, so that writing stays linear however many projects there are.
    std::unordered_map<std::string_view, TProjectLines> groups;
    GroupByProject(apps, &TProjectLines::apps, groups);
    GroupByProject(workunits, &TProjectLines::workunits, groups);
    GroupByProject(results, &TProjectLines::results, groups);

    lines.emplace_back("<client_state>");
    if (client_info) {
        client_info->Write(lines);
    }
    if (host_info) {
        host_info->Write(lines);
    }
    if (net_stats) {
        net_stats->Write(lines);
    }
    if (time_stats) {
        time_stats->Write(lines);
    }
    // Each project is followed by its own apps, workunits and results in collection order; a
    // project without any is written alone.
    for (const TProject& project : projects) {
        project.Write(lines);
        const auto group = groups.find(project.master_url);
        if (group == groups.end()) {
            continue;
        }
        for (const TApp* app : group->second.apps) {
            app->Write(lines);
        }
        for (const TWorkunit* unit : group->second.workunits) {
            unit->Write(lines);
        }
        for (const TResult* result : group->second.results) {
            result->Write(lines);
        }
    }
    if (global_prefs) {
        global_prefs->Write(lines);
    }
    lines.emplace_back("</client_state>");
}

bool TStateContainer::HasProjectHostId(std::int32_t hostId) const
{
    // A linear scan; false when there are no projects.
    for (const TProject& project : projects) {
        if (project.hostid == hostId) {
            return true;
        }
    }
    return false;
}

bool TStateContainer::HoldsRecord(std::uint64_t recordId) const
{
    // Looks the id up in every collection, stopping at the first hit.
    return projects.Contains(recordId) || apps.Contains(recordId) || file_transfers.Contains(recordId) ||
           workunits.Contains(recordId) || results.Contains(recordId);
}

} // namespace hm
