/*
 * Forwards each request of TClientWizardRequests to the RPC function of the same name, and
 * provides the wait and the poll loop the wizard jobs share. PollWhileInProgress sends a poll,
 * reports progress, then sleeps through the TWizardIo's sleeper. It repeats until the record's
 * number leaves the in-progress value, the limit is reached or the stop token fires.
 */
#include "core/wizards/wizard_requests.h"

#include "core/rpc/account_requests.h"
#include "core/rpc/refresh_requests.h"
#include "core/rpc/rpc_request.h"

#include <condition_variable>
#include <mutex>

namespace hm {

bool TClientWizardRequests::GetProjectConfig(TRpcClient& rpc, std::string_view url)
{
    // The hm:: qualifier reaches the free function; without it, name lookup would find this member
    // and the call would recurse.
    return hm::GetProjectConfig(rpc, url);
}

void TClientWizardRequests::GetProjectConfigPoll(TRpcClient& rpc, TProjectConfig& config)
{
    hm::GetProjectConfigPoll(rpc, config);
}

void TClientWizardRequests::LookupAccount(TRpcClient& rpc, const TAccountIn& account)
{
    hm::LookupAccount(rpc, account);
}

void TClientWizardRequests::LookupAccountPoll(TRpcClient& rpc, TAccountOut& reply)
{
    hm::LookupAccountPoll(rpc, reply);
}

void TClientWizardRequests::CreateAccount(TRpcClient& rpc, const TAccountIn& account)
{
    hm::CreateAccount(rpc, account);
}

void TClientWizardRequests::CreateAccountPoll(TRpcClient& rpc, TAccountOut& reply)
{
    hm::CreateAccountPoll(rpc, reply);
}

void TClientWizardRequests::ProjectAttach(TRpcClient& rpc, std::string_view url, std::string_view authenticator)
{
    hm::ProjectAttach(rpc, url, authenticator);
}

void TClientWizardRequests::ProjectAttachPoll(TRpcClient& rpc, TProjectAttachReply& reply)
{
    hm::ProjectAttachPoll(rpc, reply);
}

bool TClientWizardRequests::AcctMgrInfo(TRpcClient& rpc, TAccountMgrInfo& info)
{
    return GetAcctMgrInfo(rpc, info);
}

bool TClientWizardRequests::AcctMgrRpc(TRpcClient& rpc, std::string_view url, std::string_view name,
                                       std::string_view password, bool useConfigFile)
{
    return hm::AcctMgrRpc(rpc, url, name, password, useConfigFile);
}

void TClientWizardRequests::AcctMgrRpcPoll(TRpcClient& rpc, TAcctMgrRpcReply& reply)
{
    hm::AcctMgrRpcPoll(rpc, reply);
}

std::string TClientWizardRequests::AllProjectsList(TRpcClient& rpc)
{
    // The empty string handed to rpc::Guarded matches the interface's rule of an empty result when
    // no reply comes.
    return rpc::Guarded(rpc, std::string(), [&] { return rpc.Call("<get_all_projects_list/>\n"); });
}

bool TStopSleeper::Sleep(std::chrono::milliseconds span, const std::stop_token& stop)
{
    // The mutex and condition variable are local and nothing notifies them, and the predicate is
    // always false, so only the timeout or a stop request ends the wait.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, span, [] { return false; });
    // Returns false after any stop, even one that arrives just as the span runs out.
    return !stop.stop_requested();
}

// errorNum is taken by reference, so each test sees what the last poll wrote into the caller's
// record.
int PollWhileInProgress(const TWizardIo& io, const std::stop_token& stop, int limit, const std::int32_t& errorNum,
                        const std::function<void()>& poll, const std::function<void(int polls)>& progress)
{
    int polls = 0;
    // These tests also cover a stop or a finished record before the first poll, in which case 0 is
    // returned.
    while (errorNum == beInProgress && polls < limit && !stop.stop_requested()) {
        poll();
        ++polls;
        if (progress) {
            progress(polls);
        }
        // Testing again after the poll avoids a needless sleep after the last one; e.g. with limit
        // 30 and a record that stays in progress, 30 polls are sent with 29 sleeps between them.
        if (errorNum != beInProgress || polls >= limit || !io.Sleeper->Sleep(io.Interval, stop)) {
            break;
        }
    }
    return polls;
}

} // namespace hm
