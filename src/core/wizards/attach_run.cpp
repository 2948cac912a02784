/*
 * Runs the attach wizard as a small state machine. First comes the account step (create or look
 * up) as one job on the first ready client. Then the attach runs as one job per chosen computer in
 * turn, each on a TThreadPool batch over the shared queue. Each job fills a TShared, which it
 * holds together with the run, with its poll count, memo lines, authenticator and a ran flag.
 * Tick, called on the desktop's timer after Start, asks Ended for the job's result, moves those
 * lines into the memo and queues the next step.
 */
#include "core/wizards/attach_run.h"

#include "core/computers/computers.h"
#include "core/foundation/translate.h"
#include "core/jobs/thread_pool.h"
#include "core/jobs/thread_queue.h"
#include "core/log/log.h"
#include "core/model/status_texts.h"
#include "core/rpc/rpc_client.h"
#include "core/wizards/computer_lists.h"
#include "core/wizards/wizard_texts.h"

namespace hm {

namespace {

// A step may take all its polls and then some for the requests themselves.
std::chrono::milliseconds StepLimit(const TWizardIo& io, int polls)
{
    // With a 1 s interval, 60 polls give 60 s + 60 s = 120 s as the job's time limit.
    return io.Interval * polls + std::chrono::seconds(60);
}

} // namespace

TAccountStepResult AccountStep(const TWizardIo& io, TRpcClient& rpc, const TAccountIn& account, bool creating,
                               const std::stop_token& stop, const std::function<void(int polls)>& progress)
{
    // Only the polls tell how the request went.
    if (creating) {
        io.Requests->CreateAccount(rpc, account);
    } else {
        io.Requests->LookupAccount(rpc, account);
    }
    TAccountOut reply;
    reply.error_num = beInProgress;
    // The same flag picks the poll that matches the request sent; the progress callback receives
    // the poll count that TaskPosition shows.
    PollWhileInProgress(
        io, stop, kAccountStepPolls, reply.error_num,
        [&] { creating ? io.Requests->CreateAccountPoll(rpc, reply) : io.Requests->LookupAccountPoll(rpc, reply); },
        progress);
    TAccountStepResult result;
    // Lines are built for success and failure alike; the authenticator is kept only when the final
    // error number is 0.
    result.Lines = AccountStepLines(creating, reply.error_num, reply.authenticator, reply.messages);
    if (reply.error_num == 0) {
        result.Authenticator = reply.authenticator;
    }
    return result;
}

std::vector<std::string> AttachStep(const TWizardIo& io, TRpcClient& rpc, const std::string& url,
                                    const std::string& authenticator, const std::stop_token& stop,
                                    std::int32_t& errorNum, const std::function<void(int polls)>& progress)
{
    io.Requests->ProjectAttach(rpc, url, authenticator);
    TProjectAttachReply reply;
    reply.error_num = beInProgress;
    PollWhileInProgress(
        io, stop, kAttachStepPolls, reply.error_num, [&] { io.Requests->ProjectAttachPoll(rpc, reply); }, progress);
    // The job judges success from this number, not from the lines.
    errorNum = reply.error_num;
    return AttachStepLines(reply.error_num, reply.messages);
}

TAttachRun::TAttachRun(TComputers& computers, TThreadQueue& queue, TWizardIo io)
    : m_computers(computers), m_queue(queue), m_io(std::move(io))
{}

TAttachRun::~TAttachRun()
{
    Cancel();
}

void TAttachRun::Start(TAttachRunInput input)
{
    // The earlier batch is cancelled before every field is reset and a new pool is made, so no job
    // of the earlier run is looked up again.
    Cancel();
    m_input = std::move(input);
    m_lines.clear();
    m_overall = 0;
    m_next = 0;
    m_taskFull = false;
    m_authenticator.clear();
    m_batch = std::make_unique<TThreadPool>();
    StartAccountStep();
}

void TAttachRun::StartAccountStep()
{
    m_step = TStep::Account;
    m_lines.push_back(m_input.Creating ? _("Creating project account") : _("Looking up project account"));
    // Creating needs a client that knows the request; any client can look an account up.
    const TComputer* computer = m_computers.FirstReady(m_input.Creating ? kWizardClientVersion : -1);
    if (computer == nullptr) {
        m_lines.push_back(m_input.Creating ? _("No client can create the account: there must be at least one BOINC "
                                               "client 5.x active and online.")
                                           : _("No client can look the account up: there must be at least one "
                                               "BOINC client active and online."));
        // Even with no client, the account step counts on the overall bar, and the run ends with
        // no attach at all.
        ++m_overall;
        Finish();
        return;
    }
    // Each step gets a fresh TShared, so a job from an earlier step that ends late writes to its
    // own block, not to this one.
    m_shared = std::make_shared<TShared>();
    m_job = m_batch->AddJob(
        m_queue, computer->JobTarget(),
        [io = m_io, account = m_input.Account, creating = m_input.Creating, shared = m_shared](TJobContext& context) {
            TAccountStepResult result = AccountStep(io, context.Rpc(), account, creating, context.StopToken(),
                                                    [&shared](int polls) { shared->polls = polls; });
            shared->lines = std::move(result.Lines);
            shared->authenticator = std::move(result.Authenticator);
            shared->ran = true;
            const bool verified = !shared->authenticator.empty();
            return TJobOutcome{verified,
                               verified ? std::string()
                                        : TranslatedFormat(N_("The account step for %s failed"), account.url.c_str())};
        },
        StepLimit(m_io, kAccountStepPolls));
}

void TAttachRun::AttachNext()
{
    m_step = TStep::Attach;
    while (m_next < m_input.Computers.size()) {
        // m_next moves past the name before the job is queued, so Tick finds this computer at
        // m_next - 1.
        const std::string& name = m_input.Computers[m_next++];
        const TComputer* computer = m_computers.FindByName(name);
        m_taskFull = false;
        // A computer no longer known still moves the overall bar, but gets no memo line and no
        // job.
        if (computer == nullptr) {
            ++m_overall;
            continue;
        }
        m_lines.push_back(TranslatedFormat(N_("Attaching at %s"), name.c_str()));
        m_shared = std::make_shared<TShared>();
        m_job = m_batch->AddJob(
            m_queue, computer->JobTarget(),
            [io = m_io, url = m_input.Account.url, authenticator = m_authenticator,
             shared = m_shared](TJobContext& context) {
                std::int32_t errorNum = beInProgress;
                shared->lines = AttachStep(io, context.Rpc(), url, authenticator, context.StopToken(), errorNum,
                                           [&shared](int polls) { shared->polls = polls; });
                shared->ran = true;
                return TJobOutcome{errorNum == 0, errorNum == 0
                                                      ? std::string()
                                                      : TranslatedFormat(N_("Attaching %s failed: %s"), url.c_str(),
                                                                         ExitStatusText(errorNum).c_str())};
            },
            StepLimit(m_io, kAttachStepPolls));
        // Only one attach runs at a time: the next is queued when Tick sees this one end.
        return;
    }
    Finish();
}

void TAttachRun::Tick()
{
    if (!Running()) {
        return;
    }
    std::optional<TJobResult> result = Ended();
    if (!result) {
        return;
    }
    // The job may have ended before its procedure ran: no connection, or stopped.
    const bool ran = m_shared->ran;
    for (std::string& line : m_shared->lines) {
        m_lines.push_back(std::move(line));
    }
    // A procedure that never ran leaves no lines, so the queue's own text is the only word in the
    // memo.
    if (!ran && !result->Text.empty()) {
        m_lines.push_back("  " + result->Text);
    }
    ++m_overall;
    m_taskFull = true;
    if (m_step == TStep::Account) {
        // The authenticator is taken only from a procedure that ran; an empty one ends the run
        // without any attach.
        m_authenticator = ran ? m_shared->authenticator : std::string();
        if (m_authenticator.empty()) {
            Finish();
            return;
        }
    } else if (TComputer* computer = m_next > 0 ? m_computers.FindByName(m_input.Computers[m_next - 1]) : nullptr) {
        // Its new project shows at once instead of at the next reading of the whole state.
        computer->ForceRefresh();
    }
    // After the account step this queues the first attach; after an attach, the next one.
    AttachNext();
}

std::optional<TJobResult> TAttachRun::Ended()
{
    if (!m_job) {
        return std::nullopt;
    }
    std::optional<TJobResult> result = m_queue.FindMessage(*m_job);
    if (result) {
        // Cleared on the first result, so the same job is not taken in twice.
        m_job.reset();
    }
    return result;
}

void TAttachRun::Finish()
{
    m_lines.push_back(_("done."));
    m_job.reset();
    m_step = TStep::Done;
}

void TAttachRun::Cancel()
{
    if (m_batch) {
        m_batch->Cancel();
    }
    m_job.reset();
    // Only a running run drops to Idle; a finished one stays Done, and a cancelled one never
    // reaches Finish, so it gets no "done." line.
    if (Running()) {
        m_step = TStep::Idle;
    }
}

int TAttachRun::TaskPosition() const
{
    if (m_taskFull || m_step == TStep::Done) {
        return TaskMaximum();
    }
    // With no job queued the task bar reads 0; while a job runs, it follows that job's atomic poll
    // count.
    return m_shared && m_job ? m_shared->polls.load() : 0;
}

} // namespace hm
