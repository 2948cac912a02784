#pragma once

#include "core/foundation/digest.h"
#include "core/foundation/time_utils.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace hm {

class TRpcClient;

// A job's identity: the MD5 of the high-resolution clock's count and a process-wide sequence
// number, so two jobs made in the same instant still differ. Compared byte for byte.
using TJobID = TDigest;
TJobID NewJobID();

struct TJobIDHash
{
    std::size_t operator()(const TJobID& id) const noexcept;
};

// What a job needs to reach one computer's client, copied when the job is made: a job never
// looks at the registry or a window while it runs.
struct TJobTarget
{
    std::string Name;
    std::string Host;
    int Port = 31416;
    std::string Password;
    // The computer's command connection while it had one; else the job opens its own.
    std::shared_ptr<TRpcClient> Rpc;
};

// What a job procedure answers.
struct TJobOutcome
{
    bool Success = false;
    std::string Text;
};

// What the queue keeps of a finished job for its starter to collect.
struct TJobResult
{
    TJobID ID{};
    std::string Computer;
    bool Success = false;
    std::string Text;
    TDateTime Completed = 0; // local
};

class TJobContext;
using TJobProcedure = std::function<TJobOutcome(TJobContext&)>;

inline constexpr std::chrono::milliseconds kDefaultJobLimit{60000};

struct TJob
{
    TJobTarget Target;
    TJobProcedure Procedure;
    // The batch's cancel token; a job is also stopped when it runs longer than Limit.
    std::stop_token Cancel;
    std::chrono::milliseconds Limit = kDefaultJobLimit;
};

// What a running job procedure is given.
class TJobContext
{
public:
    TJobContext(const TJobTarget& target, TRpcClient& rpc, std::stop_token stop)
        : m_target(target), m_rpc(rpc), m_stop(std::move(stop))
    {}

    const TJobTarget& Target() const { return m_target; }
    // Connected, kept open for the job, and locked for it alone.
    TRpcClient& Rpc() const { return m_rpc; }
    std::stop_token StopToken() const { return m_stop; }
    // Cancelled or past the limit. The connection is broken off at that moment too, so a request
    // under way fails at once.
    bool StopRequested() const { return m_stop.stop_requested(); }
    // False when the sleep ended because the job is to stop.
    bool Sleep(std::chrono::milliseconds span) const;
    // Calls `step` at once and then every `interval` until it answers true (then true), the job is
    // to stop, or `maxPolls` calls were made (then false).
    bool Poll(std::chrono::milliseconds interval, int maxPolls, const std::function<bool()>& step) const;

private:
    const TJobTarget& m_target;
    TRpcClient& m_rpc;
    std::stop_token m_stop;
};

enum class TJobStatus
{
    Unknown, // never added, or finished so long ago that its result has expired
    Waiting, // not ready yet, or waiting for a free place
    Running,
    Finished, // its result can be collected
};

} // namespace hm
