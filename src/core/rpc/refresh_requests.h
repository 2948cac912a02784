#pragma once

#include "core/model/acct_mgr_info.h"
#include "core/model/client_info.h"
#include "core/model/messages.h"
#include "core/model/proxy_info.h"
#include "core/rpc/rpc_client.h"

#include <cstdint>
#include <string>

// The requests of the periodic refresh. Each one holds the connection's mutex for its whole
// exchange, opens the connection, and closes it afterwards unless StayOpen is set. None throws:
// a failure gives the failure value and, where the connection failed, Timeout().
namespace hm {

// The whole reply, empty on failure. With the dump switch on, the replies of these four are
// also written to "state_", "results_", "transfers_" and "diskusage_" + host + ".txt" in the dump
// folder. The overloads with `reply` reuse its storage for the next reply (requests made over and
// over).
std::string GetState(TRpcClient& client);
void GetState(TRpcClient& client, std::string& reply);
// Every task the client holds, the running ones with their active task: the part of the state
// that changes between refreshes. `activeOnly`: only the tasks that have an active task (started
// and not finished: the ones whose values move); a client older than the request sends them all.
void GetResults(TRpcClient& client, std::string& reply, bool activeOnly = false);
std::string GetFileTransfers(TRpcClient& client);
void GetFileTransfers(TRpcClient& client, std::string& reply);
std::string GetDiskUsage(TRpcClient& client);
void GetDiskUsage(TRpcClient& client, std::string& reply);

// Appends the messages after `seqno` to `list`. A reply with an `error` directly under the reply
// adds nothing. True when the reply held the whole message list.
bool GetMessages(TRpcClient& client, std::int32_t seqno, TMessages& list);

// For clients up to 5.6.1: the whole reply, which ModeFromReply turns into a mode; empty on
// failure. Newer clients answer these with an error (ModeFromReply then gives mkUnknown).
std::string GetRunMode(TRpcClient& client);
std::string GetNetworkMode(TRpcClient& client);

// The suspend reasons of a client up to 5.6.1. They start at 0 for a client below 5.4 (which
// may send neither) and at -1 otherwise. True when the client answered.
struct TActivityState
{
    std::int32_t task_suspend_reason = -1;
    std::int32_t network_suspend_reason = -1;
};
bool GetActivityState(TRpcClient& client, double clientVersion, TActivityState& state);

// Newer clients: the suspend reasons, the network status and both modes, which are first set
// unknown, so that a field the client leaves out stays unknown. True when </cc_status> was read.
bool GetClientStatus(TRpcClient& client, TClientInfo& info);

// The last complete `proxy_info` of the reply is copied into `proxy`; true when there was one.
bool GetProxySettings(TRpcClient& client, TProxyInfo& proxy);

// The account manager the client has joined, copied into `info` whenever the client answered;
// the read's answer.
bool GetAcctMgrInfo(TRpcClient& client, TAccountMgrInfo& info);

} // namespace hm
