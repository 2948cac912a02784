/*
 * Sends the requests of the periodic refresh and turns their replies into strings or records. The
 * plain-text requests go through WholeReply, which runs the call under Guarded, dumps the reply
 * when given a prefix and clears it when the exchange failed. The structured requests parse the
 * reply with TXMLParser into the caller's record. Several set their fields to unknown before the
 * call, so a field the client leaves out keeps a known value.
 */
#include "core/rpc/refresh_requests.h"

#include "core/foundation/str_format.h"
#include "core/foundation/xml_parser.h"
#include "core/rpc/reply_dump.h"
#include "core/rpc/rpc_request.h"

#include <climits>

namespace hm {

namespace {

using rpc::Guarded;

// One whole reply, dumped under `dumpPrefix` when the dump switch is on.
void WholeReply(TRpcClient& client, std::string_view body, std::string_view dumpPrefix, std::string& reply)
{
    // The lambda answers true only after Call returned; when Guarded falls back to false the reply
    // is cleared, so a reused buffer never hands on a partial or earlier reply.
    const bool done = Guarded(client, false, [&] {
        client.Call(body, reply);
        // An empty prefix, as for the run and network mode requests, skips the dump.
        if (!dumpPrefix.empty()) {
            DumpReply(dumpPrefix, client.Host(), reply);
        }
        return true;
    });
    if (!done) {
        reply.clear();
    }
}

std::string WholeReply(TRpcClient& client, std::string_view body, std::string_view dumpPrefix = {})
{
    std::string reply;
    WholeReply(client, body, dumpPrefix, reply);
    return reply;
}

} // namespace

std::string GetState(TRpcClient& client)
{
    return WholeReply(client, "<get_state/>", "state_");
}

void GetState(TRpcClient& client, std::string& reply)
{
    WholeReply(client, "<get_state/>", "state_", reply);
}

void GetResults(TRpcClient& client, std::string& reply, bool activeOnly)
{
    WholeReply(client,
               activeOnly ? "<get_results>\n<active_only>1</active_only>\n</get_results>\n"
                          : "<get_results>\n<active_only>0</active_only>\n</get_results>\n",
               "results_", reply);
}

std::string GetFileTransfers(TRpcClient& client)
{
    return WholeReply(client, "<get_file_transfers/>", "transfers_");
}

void GetFileTransfers(TRpcClient& client, std::string& reply)
{
    WholeReply(client, "<get_file_transfers/>", "transfers_", reply);
}

std::string GetDiskUsage(TRpcClient& client)
{
    return WholeReply(client, "<get_disk_usage/>", "diskusage_");
}

void GetDiskUsage(TRpcClient& client, std::string& reply)
{
    WholeReply(client, "<get_disk_usage/>", "diskusage_", reply);
}

bool GetMessages(TRpcClient& client, std::int32_t seqno, TMessages& list)
{
    return Guarded(client, false, [&] {
        TXMLParser parser(client.Call(StrFormat("<get_messages>\n  <seqno>%d</seqno>\n</get_messages>\n", seqno)));
        // When EnterReply does not answer true, the reply is rejected before any item is read and
        // nothing is appended.
        if (!EnterReply(parser)) {
            return false;
        }
        // Only the first element under the reply tells an error from the list: a message body may
        // quote anything, "<error>" included.
        TXMLItem item;
        // Non-tag items are skipped; the first tag decides: msgs is parsed into the list, anything
        // else (an error included) answers false without appending.
        while (!parser.NextItem(item)) {
            if (!item.IsTag) {
                continue;
            }
            if (TXMLParser::Matches(item, "msgs")) {
                return list.Parse(parser);
            }
            return false;
        }
        return false;
    });
}

std::string GetRunMode(TRpcClient& client)
{
    return WholeReply(client, "<get_run_mode/>");
}

std::string GetNetworkMode(TRpcClient& client)
{
    return WholeReply(client, "<get_network_mode/>");
}

bool GetActivityState(TRpcClient& client, double clientVersion, TActivityState& state)
{
    // Example: a clientVersion of 5.02 starts both reasons at 0, one of 5.10 at -1.
    const std::int32_t unknown = clientVersion < 5.04 ? 0 : -1;
    state.task_suspend_reason = unknown;
    state.network_suspend_reason = unknown;
    return Guarded(client, false, [&] {
        TXMLParser parser(client.Call("<get_activity_state/>"));
        if (parser.GetText().empty()) {
            return false;
        }
        TXMLItem item;
        bool flag = false;
        // The scan ends at the closing activity_state item; anything after it is not read.
        while (!parser.NextItem(item)) {
            if (MatchesJoined(item, "/", "activity_state", {})) {
                break;
            }
            // The oldest clients only say whether anything is suspended, not why.
            if (parser.ReadBool(item, "activities_suspended", flag)) {
                // Suspended is recorded as INT_MAX and not suspended as 0, since these clients
                // send no reason.
                state.task_suspend_reason = flag ? INT_MAX : 0;
            } else if (parser.ReadBool(item, "network_suspended", flag)) {
                state.network_suspend_reason = flag ? INT_MAX : 0;
            } else {
                // The || only chains the attempts: the network reason is tried when the item was
                // not the task reason.
                parser.ReadInteger(item, "task_suspend_reason", state.task_suspend_reason) ||
                    parser.ReadInteger(item, "network_suspend_reason", state.network_suspend_reason);
            }
        }
        // True once the reply had text, whichever fields were found.
        return true;
    });
}

bool GetClientStatus(TRpcClient& client, TClientInfo& info)
{
    // These defaults are the unknown values a field keeps when the client leaves it out.
    info.task_suspend_reason = -1;
    info.network_suspend_reason = -1;
    info.network_status = -1;
    info.run_mode.Reset();
    info.network_mode.Reset();
    return Guarded(client, false, [&] {
        TXMLParser parser(client.Call("<get_cc_status/>"));
        return info.ParseStatus(parser);
    });
}

bool GetProxySettings(TRpcClient& client, TProxyInfo& proxy)
{
    return Guarded(client, false, [&] {
        TXMLParser parser(client.Call("<get_proxy_settings/>"));
        TXMLItem item;
        bool copied = false;
        // Every proxy_info is scanned and each one that parses completely overwrites `proxy`, so
        // the last wins; an incomplete parse is dropped.
        while (!parser.NextItem(item)) {
            if (item.IsTag && TXMLParser::Matches(item, "proxy_info")) {
                TProxyInfo read;
                if (read.Parse(parser)) {
                    proxy.Assign(read);
                    copied = true;
                }
            }
        }
        return copied;
    });
}

bool GetAcctMgrInfo(TRpcClient& client, TAccountMgrInfo& info)
{
    return Guarded(client, false, [&] {
        TXMLParser parser(client.Call("<acct_mgr_info/>\n"));
        if (parser.GetText().empty()) {
            return false;
        }
        TAccountMgrInfo read;
        const bool complete = read.Parse(parser);
        // Unlike the proxy settings, the read is copied even when Parse answered false; only the
        // answer tells it was incomplete.
        info.Assign(read);
        return complete;
    });
}

} // namespace hm
