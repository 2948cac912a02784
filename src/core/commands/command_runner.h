#pragma once

#include "core/commands/command_plan.h"
#include "core/jobs/job.h"
#include "core/jobs/thread_pool.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace hm {

class TComputers;
class TRpcClient;
class TThreadQueue;

// Sends one request over a connection that is open and locked for it; true on the client's success.
using TCommandSender = std::function<bool(TRpcClient& rpc, const TCommandRequest& request)>;

// The requests of the command catalogue.
bool SendCommandRequest(TRpcClient& rpc, const TCommandRequest& request);

// Runs commands on the job queue: one job per computer sends that computer's requests in order
// over its command connection. The desktop's thread calls Collect on its timer: every request
// that did not succeed (the client said no, the computer could not be reached, the job ran out of
// time) gets the command's failure line at error level, and each computer whose job ended has its
// refresh forced, so the views show the effect within one cycle.
class TCommandRunner
{
public:
    TCommandRunner(TComputers& computers, TThreadQueue& queue, TCommandSender sender = SendCommandRequest);
    TCommandRunner(const TCommandRunner&) = delete;
    TCommandRunner& operator=(const TCommandRunner&) = delete;
    // Cancels what still runs; its results are no longer collected.
    ~TCommandRunner();

    // Starts the jobs of a resolved command; `command` is its name in the failure lines.
    void Run(const std::string& command, std::vector<TComputerRequests> targets);
    // Takes in the jobs that ended; true while some still wait or run.
    bool Collect();
    bool Busy() const { return !m_pending.empty(); }

private:
    struct TPending
    {
        TJobID id{};
        std::string command;
        TComputerRequests target;
        // Written by the job, read here once the queue reports it finished: 1 for a request
        // the client accepted.
        std::shared_ptr<std::vector<char>> done;
    };

    TComputers& m_computers;
    TThreadQueue& m_queue;
    TCommandSender m_sender;
    TThreadPool m_batch;
    std::vector<TPending> m_pending;
};

} // namespace hm
