#pragma once

#include "core/model/account.h"
#include "core/model/acct_mgr_info.h"
#include "core/model/project_config.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace hm {

class TRpcClient;

// The client requests the wizards send. Each call is one request over a connection the caller
// holds; a poll reads its reply into the record and leaves the record as it was when no reply
// came. Tests put a scripted sender in its place.
class TWizardRequests
{
public:
    virtual ~TWizardRequests() = default;

    // True when the client took the request.
    virtual bool GetProjectConfig(TRpcClient& rpc, std::string_view url) = 0;
    virtual void GetProjectConfigPoll(TRpcClient& rpc, TProjectConfig& config) = 0;
    virtual void LookupAccount(TRpcClient& rpc, const TAccountIn& account) = 0;
    virtual void LookupAccountPoll(TRpcClient& rpc, TAccountOut& reply) = 0;
    virtual void CreateAccount(TRpcClient& rpc, const TAccountIn& account) = 0;
    virtual void CreateAccountPoll(TRpcClient& rpc, TAccountOut& reply) = 0;
    virtual void ProjectAttach(TRpcClient& rpc, std::string_view url, std::string_view authenticator) = 0;
    virtual void ProjectAttachPoll(TRpcClient& rpc, TProjectAttachReply& reply) = 0;
    virtual bool AcctMgrInfo(TRpcClient& rpc, TAccountMgrInfo& info) = 0;
    // True when the client took the request.
    virtual bool AcctMgrRpc(TRpcClient& rpc, std::string_view url, std::string_view name, std::string_view password,
                            bool useConfigFile) = 0;
    virtual void AcctMgrRpcPoll(TRpcClient& rpc, TAcctMgrRpcReply& reply) = 0;
    // The client's list of known projects as it sent it; empty without a reply.
    virtual std::string AllProjectsList(TRpcClient& rpc) = 0;
};

// The requests of the GUI RPC catalogue.
class TClientWizardRequests final : public TWizardRequests
{
public:
    bool GetProjectConfig(TRpcClient& rpc, std::string_view url) override;
    void GetProjectConfigPoll(TRpcClient& rpc, TProjectConfig& config) override;
    void LookupAccount(TRpcClient& rpc, const TAccountIn& account) override;
    void LookupAccountPoll(TRpcClient& rpc, TAccountOut& reply) override;
    void CreateAccount(TRpcClient& rpc, const TAccountIn& account) override;
    void CreateAccountPoll(TRpcClient& rpc, TAccountOut& reply) override;
    void ProjectAttach(TRpcClient& rpc, std::string_view url, std::string_view authenticator) override;
    void ProjectAttachPoll(TRpcClient& rpc, TProjectAttachReply& reply) override;
    bool AcctMgrInfo(TRpcClient& rpc, TAccountMgrInfo& info) override;
    bool AcctMgrRpc(TRpcClient& rpc, std::string_view url, std::string_view name, std::string_view password,
                    bool useConfigFile) override;
    void AcctMgrRpcPoll(TRpcClient& rpc, TAcctMgrRpcReply& reply) override;
    std::string AllProjectsList(TRpcClient& rpc) override;
};

// The wait between two polls. Tests count the waits instead of sitting them out.
class TWizardSleeper
{
public:
    virtual ~TWizardSleeper() = default;
    // False when the wait ended because `stop` fired.
    virtual bool Sleep(std::chrono::milliseconds span, const std::stop_token& stop) = 0;
};

// Waits on the steady clock; a stop ends the wait at once.
class TStopSleeper final : public TWizardSleeper
{
public:
    bool Sleep(std::chrono::milliseconds span, const std::stop_token& stop) override;
};

// What the steps of a wizard run with: the sender, the wait and the poll pace. Shared by the jobs,
// which may outlive the window that started them.
struct TWizardIo
{
    std::shared_ptr<TWizardRequests> Requests = std::make_shared<TClientWizardRequests>();
    std::shared_ptr<TWizardSleeper> Sleeper = std::make_shared<TStopSleeper>();
    std::chrono::milliseconds Interval{500};
};

// Sends polls into `errorNum`'s record until the number leaves -204, `limit` polls were sent or
// `stop` fires. `poll` sends one; `progress` hears the number of polls so far. The number of polls
// sent.
int PollWhileInProgress(const TWizardIo& io, const std::stop_token& stop, int limit, const std::int32_t& errorNum,
                        const std::function<void()>& poll, const std::function<void(int polls)>& progress = {});

} // namespace hm
