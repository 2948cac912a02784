#pragma once

#include "core/history/result_writer.h"
#include "core/settings/client_init.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace hm {

class TComputer;
class THostInfo;
class TRpcClient;
class TStateContainer;

// The long-lived state of one computer's client as the registry sees it: the command connection,
// the background refresh and what it learnt. The registry calls it on the desktop's thread only;
// an implementation keeps its own threads behind these calls.
class TComputerTracker
{
public:
    virtual ~TComputerTracker() = default;

    // On: makes the command connection and starts the refresh, which waits the start delay it was
    // created with before its first round. Off: stops the refresh and frees the connection; what
    // was learnt stays for display. Setting the current value does nothing.
    virtual void SetActive(bool active) = 0;
    virtual bool Active() const = 0;

    // New name, host, port, password or intervals; the start delay counts from the next
    // activation. An active tracker passes them on to its refresh and its command connection.
    virtual void Reconfigure(const TClientInit& settings) = 0;

    // The refresh produced data that Update has not taken in yet.
    virtual bool HasNewData() const = 0;
    // False while inactive.
    virtual bool Online() const = 0;
    virtual bool Authorized() const = 0;
    // False while offline; a failure to tell counts as suspended.
    virtual bool Suspended() const = 0;
    // major + minor / 100 + release / 10000; -1 while unknown.
    virtual double ClientVersion() const = 0;
    // The current computing and network modes: 1 always, 2 auto, 3 never, -1 unknown.
    virtual int RunMode() const = 0;
    virtual int NetworkMode() const = 0;
    // Cuts the refresh's wait short.
    virtual void ForceRefresh() = 0;
    // Where the client was last reached ("address:port"); empty while unknown.
    virtual std::string PeerAddress() const { return {}; }

    // What the next Update logs, and where.
    virtual void SetLogging(TLogFlags flags, const std::string& logPath) = 0;
    // Takes in the refresh's data, logs finished tasks and drops what the client no longer lists.
    // False when that failed; true also when there was nothing to do.
    virtual bool Update() = 0;

    // The connection for commands and jobs; none while inactive. Shared, so that a job that
    // borrowed it keeps it alive after the computer is switched off or removed.
    virtual std::shared_ptr<TRpcClient> CommandConnection() const = 0;

    // For finding a computer by what its client reports: the host information (none while
    // unknown), and whether one of its projects knows the host under that ID.
    virtual const THostInfo* HostInfo() const = 0;
    virtual bool HasProjectHostId(std::int32_t hostId) const = 0;
    // Whether one of the tracker's records (project, application, transfer, workunit, result)
    // carries that record ID.
    virtual bool HoldsRecord(std::uint64_t recordId) const = 0;
    // What the views show of this computer: the merged state, read on the desktop's thread between
    // updates; none for a tracker that keeps no state.
    virtual const TStateContainer* State() const { return nullptr; }

    // Stopping many trackers together: every one is asked first (never blocking), then each is
    // waited for. A tracker without threads has nothing to do.
    virtual void RequestStop() {}
    virtual void FinishStop() {}
};

// Makes the tracker of a computer from its settings; the computer is its owner.
using TTrackerFactory =
    std::function<std::unique_ptr<TComputerTracker>(TComputer& computer, const TClientInit& settings)>;

} // namespace hm
