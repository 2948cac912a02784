/*
 * Turns a resolved command's per-computer request lists into jobs on the thread queue, and on
 * later polls reports the requests that did not succeed. SendCommandRequest maps one request, by
 * its kind, to the matching RPC call. Run starts one job per computer that is still registered;
 * each job sends that computer's requests in order through the runner's sender, and the job and
 * its pending entry share a vector of per-request flags. Collect matches finished results to
 * pending entries by job ID, logs the failure line for each flag still at 0, forces that
 * computer's refresh and drops the entry.
 */
#include "core/commands/command_runner.h"

#include "core/computers/computer.h"
#include "core/computers/computers.h"
#include "core/jobs/thread_queue.h"
#include "core/log/logging.h"
#include "core/rpc/command_requests.h"

#include <algorithm>

namespace hm {

namespace {

// A client answers a reset or a detach only once the project's running tasks have quit.
constexpr int kSlowCommandMs = 45000;

// Raises the read timeout to at least 45 seconds for this one call, then puts back the value read
// before, so later requests on the same connection keep their usual timeout. A usual 30000 ms
// becomes 45000; a usual 60000 ms stays 60000.
bool SlowProjectOperation(TRpcClient& rpc, const TCommandRequest& request)
{
    const int usual = rpc.ReadTimeout();
    rpc.SetReadTimeout(std::max(usual, kSlowCommandMs));
    const bool done = ProjectOperation(rpc, request.projectUrl, request.operation);
    rpc.SetReadTimeout(usual);
    return done;
}

} // namespace

bool SendCommandRequest(TRpcClient& rpc, const TCommandRequest& request)
{
    switch (request.kind) {
    case TCommandRequest::Project:
        // Only reset and detach get the longer timeout; other project operations use the
        // connection's current one.
        if (request.operation == ckReset || request.operation == ckDetach) {
            return SlowProjectOperation(rpc, request);
        }
        return ProjectOperation(rpc, request.projectUrl, request.operation);
    case TCommandRequest::Task: return TaskOperation(rpc, request.projectUrl, request.name, request.operation);
    case TCommandRequest::Transfer: return TransferOperation(rpc, request.projectUrl, request.name, request.operation);
    case TCommandRequest::ShowGraphics:
        // Operation 1 asks for full screen; any other value is sent as false.
        return ShowGraphics(rpc, request.projectUrl, request.name, request.operation == 1);
    case TCommandRequest::RunBenchmarks: return RunBenchmarks(rpc);
    case TCommandRequest::NetworkAvailable: return NetworkAvailable(rpc);
    case TCommandRequest::RunMode: return SetRunMode(rpc, request.operation, request.duration);
    case TCommandRequest::NetworkMode: return SetNetworkMode(rpc, request.operation, request.duration);
    case TCommandRequest::Proxy: return SetProxySettings(rpc, request.proxy);
    }
    // Reached only for a kind value outside the enumerators, and counted as a failure.
    return false;
}

TCommandRunner::TCommandRunner(TComputers& computers, TThreadQueue& queue, TCommandSender sender)
    : m_computers(computers), m_queue(queue), m_sender(std::move(sender))
{}

TCommandRunner::~TCommandRunner()
{
    m_batch.Cancel();
}

void TCommandRunner::Run(const std::string& command, std::vector<TComputerRequests> targets)
{
    for (TComputerRequests& target : targets) {
        TComputer* computer = m_computers.FindByID(target.computer);
        // A computer that is no longer registered gets no job and no failure line.
        if (computer == nullptr) {
            continue;
        }
        // One flag per request, all starting at 0. A request the job never reached therefore still
        // reads as failed in Collect.
        auto done = std::make_shared<std::vector<char>>(target.requests.size(), 0);
        // The job holds copies only: the computer may be removed while it runs.
        TJobProcedure procedure = [sender = m_sender, requests = target.requests, done](TJobContext& context) {
            bool all = true;
            for (std::size_t i = 0; i < requests.size(); ++i) {
                // On a stop request the remaining requests are not sent, and their flags stay 0.
                if (context.StopRequested()) {
                    return TJobOutcome{false, {}};
                }
                (*done)[i] = sender(context.Rpc(), requests[i]) ? 1 : 0;
                // A refusal does not end the loop: the remaining requests are still sent.
                all = all && (*done)[i] != 0;
            }
            return TJobOutcome{all, {}};
        };
        const TJobID id = m_batch.AddJob(m_queue, computer->JobTarget(), std::move(procedure));
        m_pending.push_back({id, command, std::move(target), std::move(done)});
    }
}

bool TCommandRunner::Collect()
{
    if (m_pending.empty()) {
        return false;
    }
    for (const TJobResult& result : m_batch.Collect(m_queue)) {
        // A result with no matching pending entry is ignored.
        auto it = std::find_if(m_pending.begin(), m_pending.end(),
                               [&](const TPending& pending) { return pending.id == result.ID; });
        if (it == m_pending.end()) {
            continue;
        }
        const std::string failure = TCommandResolver::FailureText(it->command, it->target.name);
        // One error line per refused request, so two refusals on one computer log the line twice.
        for (char accepted : *it->done) {
            if (accepted == 0) {
                LogAdd(it->target.name, failure, llError);
            }
        }
        // Looked up again by ID because the computer may have been removed since Run.
        if (TComputer* computer = m_computers.FindByID(it->target.computer)) {
            computer->ForceRefresh();
        }
        m_pending.erase(it);
    }
    return !m_pending.empty();
}

} // namespace hm
