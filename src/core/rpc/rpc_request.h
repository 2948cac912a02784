#pragma once

#include "core/foundation/xml_parser.h"
#include "core/rpc/rpc_client.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace hm {

// What a command does, one integer shared with the command actions (the tag of a menu item).
enum TCommandKind : std::int32_t
{
    ckNone = -1,
    ckAttach = 0,
    ckDetach = 1,
    ckUpdate = 2,
    ckReset = 3,
    ckSuspend = 4,
    ckResume = 5,
    ckRetry = 6,
    ckAbort = 7,
    ckSetProxy = 8,
    ckRunBenchmark = 9,
    ckSetRunMode = 10,
    ckSetNetworkMode = 11,
    ckAllowMoreWork = 12,
    ckNoMoreWork = 13,
    ckRetryCommunication = 14,
};

// A client's run or network mode.
enum TModeKind : std::int32_t
{
    mkUnknown = -1,
    mkAlways = 1,
    mkAuto = 2,
    mkNever = 3,
};

// 1 "<always/>", 2 "<auto/>", 3 "<never/>", anything else empty.
std::string_view ModeTag(std::int32_t mode) noexcept;
// The mode a get_run_mode or get_network_mode reply names; mkUnknown when none.
std::int32_t ModeFromReply(std::string_view reply) noexcept;

// Moves the parser past the reply wrapper "boinc_gui_rpc_reply"; false when there is none.
bool EnterReply(TXMLParser& parser);

// One request's hold on a connection: the connection's mutex for the whole request, the
// connection opened, and closed again at the end unless it is to stay open. The mutex is
// recursive, so a caller that holds it already (a poll loop, the desktop after TryLockFor) nests.
class TRpcRequest
{
public:
    explicit TRpcRequest(TRpcClient& client);
    ~TRpcRequest();
    TRpcRequest(const TRpcRequest&) = delete;
    TRpcRequest& operator=(const TRpcRequest&) = delete;

    bool Opened() const noexcept { return m_opened; }

private:
    TRpcClient& m_client;
    TRpcClient::TLock m_lock;
    bool m_opened;
};

// Keeps a connection open for a span of several requests (a poll loop) and puts the flag back
// afterwards, closing the connection when it was not to stay open before.
class TStayOpenSpan
{
public:
    explicit TStayOpenSpan(TRpcClient& client);
    ~TStayOpenSpan();
    TStayOpenSpan(const TStayOpenSpan&) = delete;
    TStayOpenSpan& operator=(const TStayOpenSpan&) = delete;

private:
    TRpcClient& m_client;
    bool m_before;
};

namespace rpc {

// How the first element directly under the reply that says so judged a request: `success`
// (an empty one or a true flag), `status` 0 or a true `success` are Success; `error`, another
// status or a false flag are Failure; no such element is None. Elements nested deeper (a
// message body that quotes an error) do not count.
enum class TVerdict
{
    None,
    Success,
    Failure,
};
TVerdict VerdictOf(std::string_view reply, std::string* errorText = nullptr);

// Call, then the verdict, with the trace lines that CallForSuccess writes under the debug
// switches. The reply stays for the caller.
TVerdict CallForVerdict(TRpcClient& client, std::string_view body, std::string& reply);

// The failure number a reply that did not succeed stands for: no reply at all is a lost
// connection (-112), an operation the client does not know -150, else ErrorCodeOf (never 0).
std::int32_t FailureNumberOf(std::string_view reply) noexcept;

// After an unexpected error inside a request: the stream is in an unknown state, so it is
// closed, which also marks the connection's Timeout.
void MarkBroken(TRpcClient& client) noexcept;

// Runs `body` inside a TRpcRequest; answers `failure` when the connection does not open or
// anything throws. Nothing escapes to the caller.
template <class T, class F> T Guarded(TRpcClient& client, T failure, F&& body) noexcept
{
    try {
        TRpcRequest request(client);
        if (!request.Opened()) {
            return failure;
        }
        return body();
    } catch (...) {
        MarkBroken(client);
        return failure;
    }
}

} // namespace rpc

} // namespace hm
