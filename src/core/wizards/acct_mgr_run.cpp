/*
 * Drives the account-manager wizard. It gives the page order for Next and Back and the job bodies
 * that attach, update or detach one client through its RPC requests. TAcctMgrRun queues one such
 * job per chosen computer on a fresh TThreadPool and stamps the queue time and the wait limit. The
 * desktop then calls Tick, which copies each job's result text from the queue into its row, and
 * Finished, which ends the run on cancel, when every row is filled, or when the wait limit is
 * reached. Start must come first, and it cancels any earlier batch.
 */
#include "core/wizards/acct_mgr_run.h"

#include "core/computers/computers.h"
#include "core/foundation/digest.h"
#include "core/foundation/text_utils.h"
#include "core/foundation/translate.h"
#include "core/jobs/thread_pool.h"
#include "core/jobs/thread_queue.h"
#include "core/log/log.h"
#include "core/rpc/rpc_client.h"
#include "core/wizards/wizard_texts.h"

#include <algorithm>

namespace hm {

namespace {

using namespace std::chrono_literals;

// Polls an account manager request that the client took.
std::int32_t PollAcctMgr(const TWizardIo& io, TRpcClient& rpc, const std::stop_token& stop, int limit,
                         TAcctMgrRpcReply& reply)
{
    // The reply is cleared so no messages from an earlier reply remain, then seeded with
    // beInProgress so that PollWhileInProgress, which is handed reply.error_num, starts from a
    // request still under way; whatever number the polls leave there is returned.
    reply = {};
    reply.error_num = beInProgress;
    PollWhileInProgress(io, stop, limit, reply.error_num, [&] { io.Requests->AcctMgrRpcPoll(rpc, reply); });
    return reply.error_num;
}

} // namespace

TAcctMgrPage AcctMgrNextPage(TAcctMgrPage page, TAcctMgrMode mode)
{
    // Attach goes Action, Website, Locations, Login, Finish; Detach and Update skip Website and
    // Login: Action, Locations, Finish.
    const bool attach = mode == TAcctMgrMode::Attach;
    switch (page) {
    case TAcctMgrPage::Action:
        return attach ? TAcctMgrPage::Website : TAcctMgrPage::Locations;
    case TAcctMgrPage::Website:
        return TAcctMgrPage::Locations;
    case TAcctMgrPage::Locations:
        return attach ? TAcctMgrPage::Login : TAcctMgrPage::Finish;
    case TAcctMgrPage::Login:
        return TAcctMgrPage::Finish;
    default:
        return TAcctMgrPage::None;
    }
}

TAcctMgrPage AcctMgrBackPage(TAcctMgrPage page, TAcctMgrMode mode)
{
    // From Finish, Back goes to Login in Attach mode and to Locations otherwise; Action, like
    // None, has nothing behind it.
    const bool attach = mode == TAcctMgrMode::Attach;
    switch (page) {
    case TAcctMgrPage::Website:
        return TAcctMgrPage::Action;
    case TAcctMgrPage::Locations:
        return attach ? TAcctMgrPage::Website : TAcctMgrPage::Action;
    case TAcctMgrPage::Login:
        return TAcctMgrPage::Locations;
    case TAcctMgrPage::Finish:
        return attach ? TAcctMgrPage::Login : TAcctMgrPage::Locations;
    default:
        return TAcctMgrPage::None;
    }
}

std::string AcctMgrPasswordHash(const std::string& name, const std::string& password)
{
    // The name is lower-cased and appended after the password, so name "Bob" with password "pw"
    // hashes "pwbob", the same as name "bob".
    return "hash:" + Md5Hex(password + LowerAscii(name));
}

TJobOutcome AcctMgrAttachBody(const TWizardIo& io, TRpcClient& rpc, const TAcctMgrLogin& login,
                              const std::stop_token& stop, int pollLimit)
{
    // If any field is empty, no request is sent and the job counts as a plain success with no
    // result text.
    if (login.Url.empty() || login.Name.empty() || login.Password.empty()) {
        return {true, {}};
    }
    io.Requests->AcctMgrRpc(rpc, login.Url, login.Name, AcctMgrPasswordHash(login.Name, login.Password), false);
    TAcctMgrRpcReply reply;
    const std::int32_t errorNum = PollAcctMgr(io, rpc, stop, pollLimit, reply);
    return {errorNum == 0, AcctMgrAttachResult(errorNum, reply.messages)};
}

TJobOutcome AcctMgrUpdateBody(const TWizardIo& io, TRpcClient& rpc, const std::stop_token& stop, int pollLimit)
{
    TAccountMgrInfo info;
    io.Requests->AcctMgrInfo(rpc, info);
    // A client with no stored credentials or no manager address has nothing to update: plain
    // success, no request sent.
    if (!info.have_credentials || info.acct_mgr_url.empty()) {
        return {true, {}};
    }
    // Empty address, name and hash with the flag true; the attach and detach bodies pass false.
    io.Requests->AcctMgrRpc(rpc, {}, {}, {}, true);
    TAcctMgrRpcReply reply;
    const std::int32_t errorNum = PollAcctMgr(io, rpc, stop, pollLimit, reply);
    return {errorNum == 0, AcctMgrUpdateResult(errorNum, reply.messages)};
}

TJobOutcome AcctMgrDetachBody(const TWizardIo& io, TRpcClient& rpc)
{
    TAccountMgrInfo info;
    io.Requests->AcctMgrInfo(rpc, info);
    // Detach takes its outcome straight from the request's return value, without any polling.
    if (io.Requests->AcctMgrRpc(rpc, {}, {}, {}, false)) {
        return {true, {}};
    }
    return {false, AcctMgrDetachFailure()};
}

std::string AcctMgrRowStatus(const TAcctMgrRow& row, bool cancelled)
{
    // Cancellation wins over any result already in; a result of only blanks reads as "done".
    if (cancelled) {
        return _("aborted");
    }
    if (row.Result) {
        const std::string_view text = TrimBlanks(*row.Result);
        return text.empty() ? std::string(_("done")) : std::string(text);
    }
    return _("in progress");
}

std::string AcctMgrRunSubtitle(TAcctMgrMode mode, const std::string& managerName)
{
    switch (mode) {
    case TAcctMgrMode::Attach:
        return TranslatedFormat(N_("Attaching to %s"), managerName.c_str());
    case TAcctMgrMode::Detach:
        return _("Detaching account managers");
    case TAcctMgrMode::Update:
        return _("Updating account manager informations");
    }
    return {};
}

std::chrono::milliseconds AcctMgrWaitLimit(std::size_t jobs, int parallel)
{
    // A parallel count below 1 counts as 1. One minute is allowed per round of jobs, plus one: 5
    // jobs at 2 at a time give 5 / 2 + 1 = 3 minutes, 180000 ms; no jobs give one minute.
    return std::chrono::milliseconds(60000) *
           static_cast<long>(jobs / static_cast<std::size_t>(std::max(parallel, 1)) + 1);
}

TAcctMgrRun::TAcctMgrRun(TComputers& computers, TThreadQueue& queue, TWizardIo io, TClock clock, int pollLimit)
    : m_computers(computers), m_queue(queue), m_io(std::move(io)),
      m_clock(clock ? std::move(clock) : TClock([] { return std::chrono::steady_clock::now(); })),
      m_pollLimit(pollLimit)
{}

TAcctMgrRun::~TAcctMgrRun()
{
    Cancel();
}

void TAcctMgrRun::Start(TAcctMgrMode mode, const TAcctMgrLogin& login, const std::vector<std::string>& computers)
{
    // An earlier batch still running is cancelled before its pool and rows are replaced.
    Cancel();
    m_batch = std::make_unique<TThreadPool>();
    m_rows.clear();
    const int limit =
        m_pollLimit > 0 ? m_pollLimit : (mode == TAcctMgrMode::Update ? kAcctMgrUpdatePolls : kAcctMgrAttachPolls);
    for (const std::string& name : computers) {
        const TComputer* computer = m_computers.FindByName(name);
        // Names not found get no job and no row, so there can be fewer rows than names.
        if (computer == nullptr) {
            continue;
        }
        // The lambda holds its own copies of the I/O, mode, login and limit, since it runs later
        // on a worker thread.
        TJobProcedure procedure = [io = m_io, mode, login, limit](TJobContext& context) -> TJobOutcome {
            switch (mode) {
            case TAcctMgrMode::Attach:
                return AcctMgrAttachBody(io, context.Rpc(), login, context.StopToken(), limit);
            case TAcctMgrMode::Update:
                return AcctMgrUpdateBody(io, context.Rpc(), context.StopToken(), limit);
            case TAcctMgrMode::Detach:
                return AcctMgrDetachBody(io, context.Rpc());
            }
            return {};
        };
        // The job's time limit is every poll interval plus a minute for the requests: 60 polls at
        // 1 s give 120 s.
        const TJobID id = m_batch->AddJob(m_queue, computer->JobTarget(), std::move(procedure),
                                          m_io.Interval * limit + std::chrono::seconds(60));
        m_rows.push_back({id, name, std::nullopt});
    }
    // Stamped after all jobs are queued. With no rows, Finished is true at once, since DoneCount 0
    // equals the row count.
    m_queued = m_clock();
    m_waitLimit = AcctMgrWaitLimit(m_rows.size(), m_queue.MaxRunning());
}

bool TAcctMgrRun::Tick()
{
    bool changed = false;
    for (TAcctMgrRow& row : m_rows) {
        if (row.Result) {
            continue;
        }
        if (std::optional<TJobResult> result = m_queue.FindMessage(row.ID)) {
            row.Result = result->Text;
            changed = true;
            // Its account manager shows at once instead of at the next reading of it.
            if (TComputer* computer = m_computers.FindByName(row.Computer)) {
                computer->ForceRefresh();
            }
        }
    }
    return changed;
}

void TAcctMgrRun::Cancel()
{
    if (m_batch) {
        m_batch->Cancel();
    }
}

bool TAcctMgrRun::Cancelled() const
{
    return m_batch && m_batch->Cancelled();
}

bool TAcctMgrRun::Finished() const
{
    return Cancelled() || DoneCount() == static_cast<int>(m_rows.size()) || Waited() >= m_waitLimit;
}

int TAcctMgrRun::DoneCount() const
{
    return static_cast<int>(
        std::count_if(m_rows.begin(), m_rows.end(), [](const TAcctMgrRow& row) { return row.Result.has_value(); }));
}

std::chrono::milliseconds TAcctMgrRun::Waited() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_clock() - m_queued);
}

} // namespace hm
