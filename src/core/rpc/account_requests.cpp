/*
 * Builds the XML bodies of the wizards' asynchronous requests and sends them, either one step at a
 * time or as a whole request-and-poll span. Each request goes through StartNumber, which turns the
 * client's verdict into 0 or a failure number. Each poll goes through PollInto, which parses the
 * reply into a fresh record and copies it into the caller's record only when a reply came. The
 * Poll* functions join the two through RunPollLoop, which holds the connection for the whole span
 * and follows the record's error_num. The single-step functions leave the repeating of polls to
 * the caller.
 */
#include "core/rpc/account_requests.h"

#include "core/foundation/xml_parser.h"
#include "core/foundation/xml_text.h"
#include "core/rpc/rpc_request.h"

#include <optional>

namespace hm {

namespace {

using rpc::Guarded;

// 0 when the client took the request, else the number its reply stands for.
std::int32_t StartNumber(TRpcClient& client, const std::string& body)
{
    // The second argument is what Guarded answers when the exchange itself does not complete: the
    // header's -112 without a reply.
    return Guarded(client, std::int32_t{beNoConnection}, [&] {
        std::string reply;
        const rpc::TVerdict verdict = rpc::CallForVerdict(client, body, reply);
        // Any verdict other than Success yields the number carried in the reply, so the caller
        // gets the client's reason rather than a bare refusal.
        return verdict == rpc::TVerdict::Success ? std::int32_t{0} : rpc::FailureNumberOf(reply);
    });
}

// One poll: a fresh record reads the reply and replaces `record`. Nothing when no reply came
// (the record then keeps what it held); else the record's error_num, and in `complete` the read's
// answer.
template <class Record>
std::optional<std::int32_t> PollInto(TRpcClient& client, std::string_view body, Record& record,
                                     bool* complete = nullptr)
{
    return Guarded(client, std::optional<std::int32_t>(), [&]() -> std::optional<std::int32_t> {
        // An empty reply text counts as no reply: nullopt leaves `record` as it was, and
        // RunPollLoop then ends with Lost.
        TXMLParser parser(client.Call(body));
        if (parser.GetText().empty()) {
            return std::nullopt;
        }
        // Parsing into a fresh record keeps a partial parse from writing into the caller's record
        // field by field; Assign then copies the whole read, even when Parse answered false.
        Record read;
        const bool done = read.Parse(parser);
        record.Assign(read);
        if (complete != nullptr) {
            *complete = done;
        }
        // Read after Assign, so it is -204 while the client still works, which is what keeps
        // RunPollLoop polling.
        return record.error_num;
    });
}

template <class Record> bool PollAnswer(TRpcClient& client, std::string_view body, Record& record)
{
    bool complete = false;
    // The optional converts to bool by presence, not value: an error_num of 0 still counts, and
    // the answer then rests on whether Parse read the whole reply.
    return PollInto(client, body, record, &complete) && complete;
}

std::string ProjectConfigBody(std::string_view url)
{
    return "<get_project_config>\n<url>" + XmlEscape(url) + "</url>\n</get_project_config>\n";
}

std::string AccountBody(std::string_view element, const TAccountIn& account, bool withUserName)
{
    // The address is lowered before escaping; the password hash is inserted as passwd_hash() gives
    // it.
    std::string body = "<" + std::string(element) + ">\n<url>" + XmlEscape(account.url) + "</url>\n<email_addr>";
    body +=
        XmlEscape(account.LowerEmail()) + "</email_addr>\n<passwd_hash>" + account.passwd_hash() + "</passwd_hash>\n";
    // Look-up sends no user name; only account creation passes true here.
    if (withUserName) {
        body += "<user_name>" + XmlEscape(account.user_name) + "</user_name>\n";
    }
    return body + "</" + std::string(element) + ">\n";
}

std::string AttachBody(std::string_view url, std::string_view authenticator, bool useConfigFile)
{
    // With the config file no URL or authenticator is sent; the element carries only the
    // use_config_file flag.
    if (useConfigFile) {
        return "<project_attach>\n<use_config_file/>\n</project_attach>\n";
    }
    return "<project_attach>\n<project_url>" + XmlEscape(url) + "</project_url>\n<authenticator>" +
           XmlEscape(authenticator) + "</authenticator>\n</project_attach>";
}

std::string AcctMgrBody(std::string_view url, std::string_view name, std::string_view password, bool useConfigFile)
{
    if (useConfigFile) {
        return "<acct_mgr_rpc>\n<use_config_file/>\n</acct_mgr_rpc>\n";
    }
    return "<acct_mgr_rpc>\n<url>" + XmlEscape(url) + "</url>\n<name>" + XmlEscape(name) + "</name>\n<password>" +
           XmlEscape(password) + "</password>\n</acct_mgr_rpc>\n";
}

// The poll bodies are fixed: the element name alone tells the client which pending operation is
// asked about.
constexpr std::string_view kProjectConfigPoll = "<get_project_config_poll/>\n";
constexpr std::string_view kLookupPoll = "<lookup_account_poll/>\n";
constexpr std::string_view kCreatePoll = "<create_account_poll/>\n";
constexpr std::string_view kAttachPoll = "<project_attach_poll/>\n";
constexpr std::string_view kAcctMgrPoll = "<acct_mgr_rpc_poll/>\n";

template <class Record>
TPollEnd PollAfter(TRpcClient& client, const std::string& requestBody, std::string_view pollBody, Record& record,
                   const TPollOptions& options)
{
    // record.error_num goes in by reference, so the loop writes -204, a refusal number or -112
    // straight into the caller's record.
    return RunPollLoop(
        client, options, [&] { return StartNumber(client, requestBody); },
        [&] { return PollInto(client, pollBody, record); }, record.error_num);
}

} // namespace

bool GetProjectConfig(TRpcClient& client, std::string_view url)
{
    // The failure number is collapsed to a bool; callers of this one cannot see why the client
    // refused.
    return StartNumber(client, ProjectConfigBody(url)) == 0;
}

bool GetProjectConfigPoll(TRpcClient& client, TProjectConfig& config)
{
    return PollAnswer(client, kProjectConfigPoll, config);
}

std::int32_t LookupAccount(TRpcClient& client, const TAccountIn& account)
{
    return StartNumber(client, AccountBody("lookup_account", account, false));
}

bool LookupAccountPoll(TRpcClient& client, TAccountOut& account)
{
    return PollAnswer(client, kLookupPoll, account);
}

std::int32_t CreateAccount(TRpcClient& client, const TAccountIn& account)
{
    return StartNumber(client, AccountBody("create_account", account, true));
}

bool CreateAccountPoll(TRpcClient& client, TAccountOut& account)
{
    return PollAnswer(client, kCreatePoll, account);
}

std::int32_t ProjectAttach(TRpcClient& client, std::string_view url, std::string_view authenticator, bool useConfigFile)
{
    return StartNumber(client, AttachBody(url, authenticator, useConfigFile));
}

std::int32_t ProjectAttachPoll(TRpcClient& client, TProjectAttachReply& reply)
{
    // Unlike the bool polls, a missing reply here is reported as beNoConnection, so the caller
    // gets -112 rather than the record's stale number.
    return PollInto(client, kAttachPoll, reply).value_or(beNoConnection);
}

bool AcctMgrRpc(TRpcClient& client, std::string_view url, std::string_view name, std::string_view password,
                bool useConfigFile)
{
    return StartNumber(client, AcctMgrBody(url, name, password, useConfigFile)) == 0;
}

bool AcctMgrRpcPoll(TRpcClient& client, TAcctMgrRpcReply& reply)
{
    return PollAnswer(client, kAcctMgrPoll, reply);
}

TPollEnd PollProjectConfig(TRpcClient& client, std::string_view url, TProjectConfig& config,
                           const TPollOptions& options)
{
    return PollAfter(client, ProjectConfigBody(url), kProjectConfigPoll, config, options);
}

TPollEnd PollLookupAccount(TRpcClient& client, const TAccountIn& account, TAccountOut& reply,
                           const TPollOptions& options)
{
    return PollAfter(client, AccountBody("lookup_account", account, false), kLookupPoll, reply, options);
}

TPollEnd PollCreateAccount(TRpcClient& client, const TAccountIn& account, TAccountOut& reply,
                           const TPollOptions& options)
{
    return PollAfter(client, AccountBody("create_account", account, true), kCreatePoll, reply, options);
}

TPollEnd PollProjectAttach(TRpcClient& client, std::string_view url, std::string_view authenticator,
                           TProjectAttachReply& reply, const TPollOptions& options)
{
    // The combined attach always sends URL and authenticator; the config-file form exists only on
    // ProjectAttach.
    return PollAfter(client, AttachBody(url, authenticator, false), kAttachPoll, reply, options);
}

TPollEnd PollAcctMgrRpc(TRpcClient& client, std::string_view url, std::string_view name, std::string_view password,
                        bool useConfigFile, TAcctMgrRpcReply& reply, const TPollOptions& options)
{
    return PollAfter(client, AcctMgrBody(url, name, password, useConfigFile), kAcctMgrPoll, reply, options);
}

} // namespace hm
