/*
 * Builds single requests on top of TRpcClient. It converts run and network modes to and from their
 * tags. TRpcRequest locks and opens a connection for one request, and TStayOpenSpan keeps it open
 * across several. The rpc namespace turns a reply into a verdict or a failure number. In
 * TRpcRequest the destructor body closes the connection before the member lock is released, so no
 * other thread finds a half-closed connection.
 */
#include "core/rpc/rpc_request.h"

#include "core/foundation/xml_parser.h"
#include "core/log/logging.h"

namespace hm {

namespace {

bool Contains(std::string_view text, std::string_view part) noexcept
{
    return text.find(part) != std::string_view::npos;
}

} // namespace

std::string_view ModeTag(std::int32_t mode) noexcept
{
    switch (mode) {
    case mkAlways:
        return "<always/>";
    case mkAuto:
        return "<auto/>";
    case mkNever:
        return "<never/>";
    default:
        return {};
    }
}

std::int32_t ModeFromReply(std::string_view reply) noexcept
{
    // When a reply names several modes, always wins over never, and never over auto.
    if (Contains(reply, "<always/>")) {
        return mkAlways;
    }
    if (Contains(reply, "<never/>")) {
        return mkNever;
    }
    if (Contains(reply, "<auto/>")) {
        return mkAuto;
    }
    return mkUnknown;
}

// Member order matters: m_lock is declared before m_opened, so the lock is held before Open runs.
TRpcRequest::TRpcRequest(TRpcClient& client) : m_client(client), m_lock(client.Lock()), m_opened(client.Open())
{}

TRpcRequest::~TRpcRequest()
{
    if (!m_client.StayOpen()) {
        m_client.Close();
    }
}

// Spans nest: an inner span sees true, puts true back and does not close, leaving the close to the
// outermost span.
TStayOpenSpan::TStayOpenSpan(TRpcClient& client) : m_client(client), m_before(client.StayOpen())
{
    m_client.SetStayOpen(true);
}

TStayOpenSpan::~TStayOpenSpan()
{
    m_client.SetStayOpen(m_before);
    if (!m_before) {
        m_client.Close();
    }
}

namespace rpc {

TVerdict VerdictOf(std::string_view reply, std::string* errorText)
{
    auto parser = TXMLParser::Over(reply);
    TXMLItem item;
    // depth counts open elements below the wrapper, and only elements at depth 0 are judged. In
    // <boinc_gui_rpc_reply><msg><error>x</error></msg><status>0</status></boinc_gui_rpc_reply>,
    // <msg> raises depth to 1 and the nested error is skipped. </msg> brings it back to 0, and
    // status 0 gives Success.
    int depth = -1; // outside the reply wrapper
    std::string text;
    while (!parser.NextItem(item)) {
        if (!item.IsTag) {
            continue;
        }
        if (depth < 0) {
            if (TXMLParser::Matches(item, "boinc_gui_rpc_reply")) {
                depth = 0;
            }
            continue;
        }
        if (depth == 0) {
            if (TXMLParser::Matches(item, "error") || MatchesJoined(item, {}, "error", "/")) {
                parser.ReadString(item, "error", text);
                if (errorText != nullptr) {
                    *errorText = text;
                }
                return TVerdict::Failure;
            }
            bool flag = false;
            if (parser.ReadBool(item, "success", flag)) {
                return flag ? TVerdict::Success : TVerdict::Failure;
            }
            std::int32_t status = 0;
            if (parser.ReadInteger(item, "status", status)) {
                // A non-zero status carries no text of its own, so one is made, such as "status
                // -130".
                if (status != 0 && errorText != nullptr) {
                    *errorText = "status " + std::to_string(status);
                }
                return status == 0 ? TVerdict::Success : TVerdict::Failure;
            }
        }
        // Self-closing tags, comments and declarations leave depth unchanged. The wrapper's own
        // closing tag takes depth below 0 and ends the scan.
        if (item.Text.starts_with('/')) {
            if (--depth < 0) {
                break; // the wrapper closed
            }
        } else if (!item.Text.ends_with('/') && !item.Text.starts_with('!') && !item.Text.starts_with('?')) {
            ++depth;
        }
    }
    return TVerdict::None;
}

TVerdict CallForVerdict(TRpcClient& client, std::string_view body, std::string& reply)
{
    client.Call(body, reply);
    const bool tracing = DebugSwitches().Any();
    if (tracing) {
        client.WriteTrace("client reply: " + reply);
    }
    std::string error;
    const TVerdict verdict = VerdictOf(reply, &error);
    // A None verdict writes no outcome line, only the reply above.
    if (tracing) {
        if (verdict == TVerdict::Success) {
            client.WriteTrace("client returned: success");
        } else if (verdict == TVerdict::Failure) {
            client.WriteTrace("client returned: " + error, llError);
        }
    }
    return verdict;
}

std::int32_t FailureNumberOf(std::string_view reply) noexcept
{
    // Examples: "" gives -112. "unrecognized op" gives -150 even next to "success". A reply
    // holding only "success" gets 0 from ErrorCodeOf, which becomes -161.
    if (reply.empty()) {
        return beNoConnection;
    }
    if (Contains(reply, "unrecognized op")) {
        return beUnknownOperation;
    }
    const std::int32_t number = ErrorCodeOf(reply);
    return number != 0 ? number : beNotFound;
}

void MarkBroken(TRpcClient& client) noexcept
{
    try {
        client.Close();
        // IsConnected after Close finds no socket and so sets Timeout.
        client.IsConnected();
    } catch (...) {
    }
}

} // namespace rpc

bool EnterReply(TXMLParser& parser)
{
    TXMLItem item;
    // Consumes items up to and including the wrapper's opening tag. When it returns false the
    // whole text has been read.
    while (!parser.NextItem(item)) {
        if (item.IsTag && TXMLParser::Matches(item, "boinc_gui_rpc_reply")) {
            return true;
        }
    }
    return false;
}

} // namespace hm
