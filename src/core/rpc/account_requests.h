#pragma once

#include "core/model/account.h"
#include "core/model/project_config.h"
#include "core/rpc/poll_loop.h"
#include "core/rpc/rpc_client.h"

#include <cstdint>
#include <string_view>

// The asynchronous requests of the wizards: the client starts the work and is asked about it by
// a poll request until its poll reply's error_num is no longer -204. URLs, addresses, names,
// authenticators and passwords travel XML-escaped. None of these throws.
namespace hm {

// --- single requests ------------------------------------------------------------------------

// Asks the client to fetch a project's (or account manager's) configuration; true when it took
// the request.
bool GetProjectConfig(TRpcClient& client, std::string_view url);
// The poll replies below are read into the record only when a reply came; the poll answers the
// read's answer (true once the client is done and the reply complete).
bool GetProjectConfigPoll(TRpcClient& client, TProjectConfig& config);

// The address goes in lower case, with the hash of password and address instead of the
// password. 0 when the client took the request, else a failure number (-112 without a reply).
std::int32_t LookupAccount(TRpcClient& client, const TAccountIn& account);
bool LookupAccountPoll(TRpcClient& client, TAccountOut& account);
std::int32_t CreateAccount(TRpcClient& client, const TAccountIn& account);
bool CreateAccountPoll(TRpcClient& client, TAccountOut& account);

// With `useConfigFile` the client attaches what its project_init.xml names, and URL and
// authenticator are not sent. 0 when the client took the request, else a failure number.
std::int32_t ProjectAttach(TRpcClient& client, std::string_view url, std::string_view authenticator,
                           bool useConfigFile = false);
// The record's error_num once a reply was read (-204 while the client still works), -112 when
// no reply came.
std::int32_t ProjectAttachPoll(TRpcClient& client, TProjectAttachReply& reply);

// Joins the account manager at `url`, or with `useConfigFile` synchronises with the one the
// client has stored; all three values empty leave the account manager.
bool AcctMgrRpc(TRpcClient& client, std::string_view url, std::string_view name, std::string_view password,
                bool useConfigFile = false);
bool AcctMgrRpcPoll(TRpcClient& client, TAcctMgrRpcReply& reply);

// --- request and polls, holding the connection for the whole span (see RunPollLoop) ---------

TPollEnd PollProjectConfig(TRpcClient& client, std::string_view url, TProjectConfig& config,
                           const TPollOptions& options);
TPollEnd PollLookupAccount(TRpcClient& client, const TAccountIn& account, TAccountOut& reply,
                           const TPollOptions& options);
TPollEnd PollCreateAccount(TRpcClient& client, const TAccountIn& account, TAccountOut& reply,
                           const TPollOptions& options);
TPollEnd PollProjectAttach(TRpcClient& client, std::string_view url, std::string_view authenticator,
                           TProjectAttachReply& reply, const TPollOptions& options);
TPollEnd PollAcctMgrRpc(TRpcClient& client, std::string_view url, std::string_view name, std::string_view password,
                        bool useConfigFile, TAcctMgrRpcReply& reply, const TPollOptions& options);

} // namespace hm
