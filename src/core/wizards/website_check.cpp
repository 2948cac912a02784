/*
 * Runs a project-config check on a client in the background. CheckWebsite sends get_project_config
 * and polls its answer. TWebsiteCheck runs it as a job of its own thread pool, on a computer
 * chosen by TWorkerRpc. The job writes its poll count and outcome into a shared record, which the
 * desktop reads through Polls and Collect. Start and Cancel drop any earlier job; Collect releases
 * the finished one.
 */
#include "core/wizards/website_check.h"

#include "core/computers/computers.h"
#include "core/computers/worker_rpc.h"
#include "core/jobs/thread_pool.h"
#include "core/jobs/thread_queue.h"
#include "core/rpc/rpc_client.h"
#include "core/wizards/computer_lists.h"

namespace hm {

TWebsiteOutcome CheckWebsite(const TWizardIo& io, TRpcClient& rpc, const std::string& url, const std::stop_token& stop,
                             const std::function<void(int polls)>& progress)
{
    TWebsiteOutcome outcome;
    outcome.Taken = io.Requests->GetProjectConfig(rpc, url);
    // A refused request returns at once, with Taken false and the config untouched.
    if (!outcome.Taken) {
        return outcome;
    }
    TProjectConfig& config = outcome.Config;
    // Marking the record as in progress first makes PollWhileInProgress send at least one poll,
    // unless stop has already fired.
    config.error_num = beInProgress;
    PollWhileInProgress(
        io, stop, kWebsitePolls, config.error_num, [&] { io.Requests->GetProjectConfigPoll(rpc, config); }, progress);
    return outcome;
}

TWebsiteCheck::TWebsiteCheck(TThreadQueue& queue, TWizardIo io) : m_queue(queue), m_io(std::move(io))
{}

TWebsiteCheck::~TWebsiteCheck()
{
    Cancel();
}

bool TWebsiteCheck::Start(const TComputers& computers, const std::string& url)
{
    Cancel();
    auto worker = std::make_unique<TWorkerRpc>(computers, kWizardClientVersion);
    // An empty name means no computer qualified; any earlier check has already been cancelled by
    // then.
    if (worker->ComputerName().empty()) {
        return false;
    }
    m_worker = std::move(worker);
    m_computer = m_worker->ComputerName();
    const TComputer* computer = computers.FindByName(m_computer);
    // -1 stands for a computer that can no longer be found by name.
    m_version = computer != nullptr ? computer->client_version() : -1;
    m_shared = std::make_shared<TShared>();
    m_batch = std::make_unique<TThreadPool>();
    // The job holds its own copies of io, url and the shared record, so it does not depend on this
    // object staying alive.
    m_job = m_batch->AddJob(m_queue, m_worker->Target(), [io = m_io, url, shared = m_shared](TJobContext& context) {
        shared->outcome =
            CheckWebsite(io, context.Rpc(), url, context.StopToken(), [&shared](int polls) { shared->polls = polls; });
        return TJobOutcome{true, {}};
    });
    return true;
}

std::optional<TWebsiteOutcome> TWebsiteCheck::Collect()
{
    // The job counts as ended once the queue holds a message for it; until then m_shared->outcome
    // is not read.
    if (!m_job || !m_queue.FindMessage(*m_job)) {
        return std::nullopt;
    }
    TWebsiteOutcome outcome = m_shared->outcome;
    // After this, Running is false and a second Collect returns nothing.
    Release();
    return outcome;
}

void TWebsiteCheck::Cancel()
{
    if (m_batch) {
        m_batch->Cancel();
    }
    Release();
}

void TWebsiteCheck::Release()
{
    // m_shared is kept, so Polls still reports the final count after the job is released.
    m_job.reset();
    m_batch.reset();
    m_worker.reset();
}

} // namespace hm
