#pragma once

#include "core/rpc/rpc_client.h"
#include "core/wizards/wizard_requests.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace hm::test {

// How a client answers one kind of asynchronous request: so many polls "in progress", then the
// final reply. A negative count keeps it in progress for ever.
template <class Reply> struct TScriptedAnswer
{
    bool taken = true;
    int inProgress = 0;
    Reply final;
};

// A sender that answers from a script and writes down every request, with the port of the
// connection it went over (each computer of a test has a port of its own). Used from job threads.
class TScriptedRequests final : public TWizardRequests
{
public:
    bool GetProjectConfig(TRpcClient& rpc, std::string_view url) override
    {
        return Start(rpc, "get_project_config " + std::string(url), config);
    }
    void GetProjectConfigPoll(TRpcClient& rpc, TProjectConfig& record) override
    {
        Poll(rpc, "get_project_config_poll", config, record);
    }
    void LookupAccount(TRpcClient& rpc, const TAccountIn& account) override
    {
        Start(rpc, "lookup_account " + account.url + " " + account.email_addr + " " + account.passwd_hash(), lookup);
    }
    void LookupAccountPoll(TRpcClient& rpc, TAccountOut& record) override
    {
        Poll(rpc, "lookup_account_poll", lookup, record);
    }
    void CreateAccount(TRpcClient& rpc, const TAccountIn& account) override
    {
        Start(rpc, "create_account " + account.url + " " + account.email_addr + " " + account.user_name, create);
    }
    void CreateAccountPoll(TRpcClient& rpc, TAccountOut& record) override
    {
        Poll(rpc, "create_account_poll", create, record);
    }
    void ProjectAttach(TRpcClient& rpc, std::string_view url, std::string_view authenticator) override
    {
        Start(rpc, "project_attach " + std::string(url) + " " + std::string(authenticator), AttachOf(rpc));
    }
    void ProjectAttachPoll(TRpcClient& rpc, TProjectAttachReply& record) override
    {
        Poll(rpc, "project_attach_poll", AttachOf(rpc), record);
    }
    bool AcctMgrInfo(TRpcClient& rpc, TAccountMgrInfo& info) override
    {
        Note(rpc, "acct_mgr_info");
        info = managerInfo;
        return true;
    }
    bool AcctMgrRpc(TRpcClient& rpc, std::string_view url, std::string_view name, std::string_view password,
                    bool useConfigFile) override
    {
        return Start(rpc,
                     useConfigFile
                         ? std::string("acct_mgr_rpc use_config_file")
                         : "acct_mgr_rpc " + std::string(url) + " " + std::string(name) + " " + std::string(password),
                     manager);
    }
    void AcctMgrRpcPoll(TRpcClient& rpc, TAcctMgrRpcReply& record) override
    {
        Poll(rpc, "acct_mgr_rpc_poll", manager, record);
    }
    std::string AllProjectsList(TRpcClient& rpc) override
    {
        Note(rpc, "get_all_projects_list");
        return projectList;
    }

    // The requests in the order they came, each "port: request"; a run of equal lines counts as
    // one, "port: request xN".
    std::vector<std::string> Calls() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> calls;
        for (std::size_t i = 0; i < m_calls.size();) {
            std::size_t same = i + 1;
            while (same < m_calls.size() && m_calls[same] == m_calls[i]) {
                ++same;
            }
            calls.push_back(same - i == 1 ? m_calls[i] : m_calls[i] + " x" + std::to_string(same - i));
            i = same;
        }
        return calls;
    }

    TScriptedAnswer<TProjectConfig> config;
    TScriptedAnswer<TAccountOut> lookup;
    TScriptedAnswer<TAccountOut> create;
    TScriptedAnswer<TAcctMgrRpcReply> manager;
    // The attach of the computer on that port; `attach` for the others.
    std::map<int, TScriptedAnswer<TProjectAttachReply>> attachAt;
    TScriptedAnswer<TProjectAttachReply> attach;
    TAccountMgrInfo managerInfo;
    std::string projectList;

private:
    TScriptedAnswer<TProjectAttachReply>& AttachOf(TRpcClient& rpc)
    {
        auto found = attachAt.find(rpc.Port());
        return found != attachAt.end() ? found->second : attach;
    }
    // Writes the call down; the number of polls since the last request on that port.
    int Note(TRpcClient& rpc, const std::string& call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::to_string(rpc.Port()) + ": " + call);
        int& polls = m_polls[rpc.Port()];
        polls = call.find("_poll") == std::string::npos ? 0 : polls + 1;
        return polls;
    }
    template <class Reply> bool Start(TRpcClient& rpc, const std::string& call, TScriptedAnswer<Reply>& answer)
    {
        Note(rpc, call);
        return answer.taken;
    }
    template <class Reply>
    void Poll(TRpcClient& rpc, const std::string& call, const TScriptedAnswer<Reply>& answer, Reply& record)
    {
        const int polls = Note(rpc, call);
        if (answer.inProgress < 0 || polls <= answer.inProgress) {
            record = Reply();
            record.error_num = beInProgress;
        } else {
            record = answer.final;
        }
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::map<int, int> m_polls; // polls since the last request, per port
};

// Counts the waits instead of sitting them out.
class TCountingSleeper final : public TWizardSleeper
{
public:
    bool Sleep(std::chrono::milliseconds span, const std::stop_token& stop) override
    {
        std::lock_guard lock(m_mutex);
        ++m_sleeps;
        m_total += span;
        return !stop.stop_requested();
    }
    int Sleeps() const
    {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }
    std::chrono::milliseconds Total() const
    {
        std::lock_guard lock(m_mutex);
        return m_total;
    }

private:
    mutable std::mutex m_mutex;
    int m_sleeps = 0;
    std::chrono::milliseconds m_total{0};
};

} // namespace hm::test
