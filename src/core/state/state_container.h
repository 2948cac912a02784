#pragma once

#include "core/model/acct_mgr_info.h"
#include "core/model/client_info.h"
#include "core/model/global_prefs.h"
#include "core/model/host_info.h"
#include "core/model/messages.h"
#include "core/model/net_stats.h"
#include "core/model/proxy_info.h"
#include "core/model/record_set.h"
#include "core/model/time_stats.h"
#include "core/state/state_estimates.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace hm {

class TStateContainer;

// What a container brings to a merge: the whole state of its client, or only the parts that a
// refresh asks for every time between the whole states it asks for now and then (the tasks, the
// transfers, the client's status, messages and settings). The receiver of the second kind keeps
// its projects, applications, workunits, host information, statistics and preferences as they
// are. A container of the third kind brings only the tasks the client has started and not
// finished (the ones whose values move): the receiver keeps its other tasks as they are, too.
enum class TStateScope
{
    Whole,
    Tasks,
    ActiveTasks,
};

// Holds a container's lock while it lives (or until unlock); empty when the lock was not taken.
class TStateLock
{
public:
    TStateLock() noexcept = default;
    TStateLock(TStateLock&& other) noexcept;
    TStateLock& operator=(TStateLock&& other) noexcept;
    ~TStateLock();

    bool owns_lock() const noexcept { return m_state != nullptr; }
    explicit operator bool() const noexcept { return owns_lock(); }
    void unlock() noexcept;

private:
    friend class TStateContainer;
    explicit TStateLock(TStateContainer* lockedState) noexcept : m_state(lockedState) {}

    TStateContainer* m_state = nullptr;
};

// Everything known about one BOINC client at one moment: its record collections, the single
// records and the messages.
//
// Locking: one lock per container. A refresh holds its container's lock for the whole refresh; the
// tracker try-locks the refresh's container and skips its turn when that fails, then calls Assign,
// which locks the tracker's own container. The order is therefore always source before receiver.
// Apart from Assign, no member function takes the lock itself: Clear, ClearUpdated, PurgeStale and
// DeriveResultStates run under the caller's lock or on a container nobody else uses.
class TStateContainer : public TRecordSet
{
public:
    TStateContainer();
    virtual ~TStateContainer();
    TStateContainer(const TStateContainer&) = delete;
    TStateContainer& operator=(const TStateContainer&) = delete;

    // Set by the refresh when it brought new data; cleared on both sides by a merge.
    bool Updated() const noexcept { return m_updated.load(std::memory_order_acquire); }
    void SetUpdated(bool updated) noexcept { m_updated.store(updated, std::memory_order_release); }
    // Seconds the refresh waits before its first round.
    int StartDelay() const noexcept { return m_startDelay.load(std::memory_order_relaxed); }
    void SetStartDelay(int seconds) noexcept { m_startDelay.store(seconds, std::memory_order_relaxed); }

    // Waits for the lock.
    [[nodiscard]] TStateLock Lock();
    // Takes the lock only when it is free at once; the answer is empty otherwise.
    [[nodiscard]] TStateLock TryLock();
    [[nodiscard]] TStateLock TryLockFor(std::chrono::milliseconds timeout);
    // True while some thread holds the lock (a snapshot: it may change right after).
    bool Access() const noexcept { return m_held.load(std::memory_order_acquire); }

    // Empties the collections and the messages, frees the single records and the preferences
    // (absent afterwards) and clears the two reply texts; the scope is whole again.
    void Clear();
    // Sets `updated` false on every record; for a merge of the tasks scope on the results and
    // transfers only, of the active tasks scope on the transfers only.
    void ClearUpdated(TStateScope scope = TStateScope::Whole);
    // Deletes every record whose `updated` stayed false: projects, applications, file transfers,
    // workunits, results, in that order.
    void PurgeStale();
    // Empties the record collections for the next read into them: their records are kept to be
    // read into again (and taken back whole where their text did not change).
    void RecycleRecords();

    // The merge: takes in what `source` holds in its scope, consuming those collections. Records
    // matched by identity are assigned in place (they keep their averages and `logged`), new ones
    // move over, unmatched ones here keep their `updated`. A single record the source lacks stays
    // as it is here. The caller holds the source's lock; this container's lock is taken here.
    void Assign(TStateContainer& source);
    // What a merge of this container brings (whole until the refresh says otherwise). Read and set
    // under the lock.
    TStateScope Scope() const noexcept { return m_scope; }
    void SetScope(TStateScope scope) noexcept { m_scope = scope; }
    // Sets the display state of every result whose state is still rsNone.
    void DeriveResultStates();
    // Appends the state as a client_state document: client, host and statistics, each project
    // followed by its applications, workunits and results, then the global preferences.
    void WriteState(TStringList& lines) const;

    // Whether one of the projects knows the host under that ID.
    bool HasProjectHostId(std::int32_t hostId) const;
    // Whether one of the records (project, application, transfer, workunit, result) carries that
    // record ID.
    bool HoldsRecord(std::uint64_t recordId) const;

    // The venue of the client's host venue name; none without preferences.
    const TVenue* ActiveVenue() const;
    TStateEstimates& Estimates() const noexcept { return m_estimates; }

    // The last state reply and the last transfers reply, raw, as the refresh received them.
    std::string StateReply;
    std::string TransfersReply;

    TMessages messages;
    // The single records: absent until a reply brings them, and again after Clear.
    std::unique_ptr<TClientInfo> client_info;
    std::unique_ptr<THostInfo> host_info;
    std::unique_ptr<TTimeStats> time_stats;
    std::unique_ptr<TNetStats> net_stats;

    std::unique_ptr<TProxyInfo> proxy_info;
    // Absent while the client sent none; its current venue is the active venue.
    std::unique_ptr<TGlobalPrefs> global_prefs;
    std::unique_ptr<TAccountMgrInfo> acct_mgr_info;

private:
    friend class TStateLock;
    void Unlock() noexcept;

    TStateScope m_scope = TStateScope::Whole;
    std::atomic<bool> m_updated{false};
    std::atomic<int> m_startDelay{0};
    std::timed_mutex m_mutex;
    std::atomic<bool> m_held{false};
    mutable TStateEstimates m_estimates{*this};
};

} // namespace hm
