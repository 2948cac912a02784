#pragma once

#include "core/computers/client_init.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace hm {

class TComputer;
class THostInfo;
class TRpcClient;
class TStateContainer;

// Which result logs the tracker writes at its update.
enum TLogFlag : unsigned
{
    lfLog,      // logging on at all
    lfCSV,      // the daily CSV file
    lfXML,      // one XML dossier per finished task
    lfResult,   // reserved
    lfState,    // reserved
    lfWork,     // reserved
    lfProgress, // progress traces of running tasks
    lfDetails,  // verbose tracker notices
};

struct TLogFlags
{
    unsigned Bits = 0;

    bool Has(TLogFlag flag) const noexcept { return (Bits >> flag) & 1u; }
    TLogFlags& Set(TLogFlag flag, bool on = true) noexcept
    {
        Bits = on ? Bits | (1u << flag) : Bits & ~(1u << flag);
        return *this;
    }
    friend bool operator==(const TLogFlags&, const TLogFlags&) = default;
};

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

    // The refresh's values while active, else the tracker's own. A change is passed on to the
    // refresh and to the command connection.
    virtual std::string Host() const = 0;
    virtual void SetHost(const std::string& host) = 0;
    virtual int Port() const = 0;
    virtual void SetPort(int port) = 0;
    virtual std::string Pass() const = 0;
    virtual void SetPass(const std::string& pass) = 0;
    virtual TIntervals Intervals() const = 0;
    virtual void SetIntervals(const TIntervals& intervals) = 0;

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
};

// Makes the tracker of a computer from its settings; the computer is its owner.
using TTrackerFactory =
    std::function<std::unique_ptr<TComputerTracker>(TComputer& computer, const TClientInit& settings)>;

} // namespace hm
