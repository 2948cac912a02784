/*
 * Carries out TRpcClient's GUI RPC exchange over one TTcpConnection. Open connects and may fall
 * back once between the two well-known ports. Send wraps a body in the request wrapper and the
 * 0x03 terminator; Receive reads up to the terminator and drops any reply without the reply
 * wrapper. Call chains the two and answers a refusal with one nonce/MD5 authentication and one
 * resend. Operations take the recursive m_mutex, so public methods can call each other while
 * holding it; host and password sit under m_fieldMutex, so readers never wait for a request.
 */
#include "core/rpc/rpc_client.h"

#include "core/foundation/digest.h"
#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"
#include "core/foundation/xml_parser.h"
#include "core/log/logging.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

namespace hm {

namespace {

constexpr std::string_view kRequestHead = "<boinc_gui_rpc_request>\n";
constexpr std::string_view kRequestTail = "</boinc_gui_rpc_request>\x03";
constexpr std::string_view kReplyHead = "<boinc_gui_rpc_reply>\n";
constexpr std::string_view kUnauthorized = "<unauthorized/>";
constexpr char kTerminator = '\x03';

int NormalPort(int port) noexcept
{
    // Out-of-range ports, including 0 and negatives, become 31416: 70000 gives 31416, while 1043
    // stays 1043.
    return port >= 1 && port <= 65535 ? port : TRpcClient::kDefaultPort;
}

// Draws a number from 1 to 65535 that tells connections apart in the trace. The generator is
// seeded on the first call from random_device, or from the clock and the mutex's address if that
// throws. The mutex serialises draws because mt19937 has no locking of its own.
int DrawConnectionNumber()
{
    static std::mutex mutex;
    static std::mt19937 generator = [] {
        std::uint32_t seeds[4] = {};
        try {
            std::random_device device;
            for (auto& seed : seeds) {
                seed = device();
            }
        } catch (...) {
            seeds[0] = static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            seeds[1] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&mutex));
        }
        std::seed_seq sequence(std::begin(seeds), std::end(seeds));
        return std::mt19937(sequence);
    }();
    std::lock_guard lock(mutex);
    return std::uniform_int_distribution<int>(1, 65535)(generator);
}

bool Contains(std::string_view text, std::string_view part) noexcept
{
    return text.find(part) != std::string_view::npos;
}

// A client that refuses a request answers with <unauthorized/> as the reply's only element.
// Looking there alone keeps a state of several megabytes from being searched on every call, and
// a message that quotes the tag from being taken for a refusal.
bool IsRefusal(std::string_view reply) noexcept
{
    if (!reply.starts_with(kReplyHead)) {
        return false;
    }
    reply.remove_prefix(kReplyHead.size());
    // Skips newlines, spaces and other bytes below '!' after the wrapper, so an indented
    // <unauthorized/> still counts as the first element.
    while (!reply.empty() && static_cast<unsigned char>(reply.front()) < 33) {
        reply.remove_prefix(1);
    }
    return reply.starts_with(kUnauthorized);
}

bool TraceOn() noexcept
{
    return DebugSwitches().trace.load(std::memory_order_relaxed);
}

} // namespace

TRpcClient::TRpcClient(std::string host, int port, std::string pass, bool stayOpen, int connectTimeout, int readTimeout)
    : m_number(DrawConnectionNumber()), m_host(std::move(host)), m_pass(std::move(pass)), m_port(NormalPort(port)),
      m_stayOpen(stayOpen)
{
    // Zero or negative time-outs leave the connection's own values. An empty host leaves m_haveTcp
    // false, so Open, Send and Receive fail at once until SetHost.
    SetConnectTimeout(connectTimeout);
    SetReadTimeout(readTimeout);
    if (!m_host.empty()) {
        Rebuild();
        // A connection that is not to stay open is opened later by each request (TRpcRequest)
        // instead.
        if (m_haveTcp && stayOpen) {
            Open();
        }
    }
}

TRpcClient::~TRpcClient()
{
    Close();
}

void TRpcClient::WriteTrace(std::string_view text, int level) const noexcept
{
    // Errors from building the string are swallowed, which keeps tracing within noexcept.
    try {
        char number[8];
        // Four hex digits plus the terminator fit the 8 bytes for any value up to 65535; 4660
        // prints as 1234.
        std::snprintf(number, sizeof number, "%04x", static_cast<unsigned>(m_number));
        std::string line = Host();
        line.append(" #").append(number).append(": ").append(text);
        LogAdd({}, line, level);
    } catch (...) {
    }
}

void TRpcClient::Trace(std::string_view text) const noexcept
{
    if (TraceOn()) {
        WriteTrace(text);
    }
}

void TRpcClient::Rebuild()
{
    // Drops any socket and buffered bytes. m_haveTcp then records whether the connection object is
    // usable, not whether anything is connected.
    m_tcp.Disconnect();
    m_haveTcp = m_tcp.Valid();
    if (!m_haveTcp) {
        Trace("create - " + m_tcp.CreateError());
        m_timeout = true;
    }
}

std::string TRpcClient::Host() const
{
    // Returns a copy made under the field lock, so the caller's string stays stable while another
    // thread replaces the host.
    std::lock_guard lock(m_fieldMutex);
    return m_host;
}

std::string TRpcClient::Pass() const
{
    std::lock_guard lock(m_fieldMutex);
    return m_pass;
}

void TRpcClient::SetPass(std::string pass)
{
    std::lock_guard lock(m_fieldMutex);
    m_pass = std::move(pass);
}

void TRpcClient::SetConnectTimeout(int milliseconds) noexcept
{
    if (milliseconds > 0) {
        m_tcp.SetConnectTimeout(milliseconds);
    }
}

void TRpcClient::SetReadTimeout(int milliseconds) noexcept
{
    if (milliseconds > 0) {
        m_tcp.SetReadTimeout(milliseconds);
    }
}

void TRpcClient::SetHost(std::string host)
{
    TLock lock(m_mutex);
    Close();
    // Cleared so that an empty new host leaves no usable connection, and later operations fail
    // fast.
    m_haveTcp = false;
    {
        std::lock_guard fields(m_fieldMutex);
        m_host = std::move(host);
    }
    // m_fieldMutex is already released here, and Host() locks it again.
    if (!Host().empty()) {
        Rebuild();
        Open();
    }
}

void TRpcClient::SetPort(int port)
{
    TLock lock(m_mutex);
    Close();
    // Unlike SetHost, m_haveTcp stays as it was; with no host, the port is only stored for a later
    // SetHost.
    m_port = NormalPort(port);
    if (!Host().empty()) {
        Rebuild();
        Open();
    }
}

bool TRpcClient::TryOpen()
{
    // Cleared first; each failing path below sets it again.
    m_timeout = false;
    if (m_tcp.IsConnected()) {
        return true; // the answer is the check just made
    }
    // A socket that is still open but no longer connected (the peer hung up, or an error is
    // pending) is dropped before the new connect.
    if (m_tcp.IsOpen()) {
        m_tcp.Disconnect();
        Trace("disconnected by the client");
    }
    std::string error;
    if (!m_tcp.Connect(Host(), Port(), error)) {
        Trace(StrFormat("open (%d) - %s", Port(), error.c_str()));
        m_timeout = true;
        return false;
    }
    Trace("connected to " + m_tcp.PeerText());
    // Checks again through IsConnected, which also sets m_timeout if the peer hung up right after
    // accepting.
    return IsConnected();
}

bool TRpcClient::Open()
{
    TLock lock(m_mutex);
    if (!m_haveTcp) {
        m_timeout = true;
        return false;
    }
    if (TryOpen()) {
        return true;
    }
    const int port = Port();
    // Falls back only from one of the two well-known ports, and not after an interrupt. For
    // example, a refused 31416 leads to a try on 1043, and m_port stays 1043 even if that try
    // fails too.
    if ((port != kDefaultPort && port != kAlternativePort) || m_tcp.Interrupted()) {
        return false;
    }
    // A client may listen on the other well-known port; the switch sticks for later opens.
    const int other = port == kDefaultPort ? kAlternativePort : kDefaultPort;
    m_port = other;
    // Clears the first attempt's socket and buffer before the second try.
    Rebuild();
    if (!m_haveTcp || !TryOpen()) {
        return false;
    }
    LogAdd({}, StrFormat(_("Switched to port %d at host %s."), other, Host().c_str()));
    return true;
}

bool TRpcClient::IsConnected()
{
    TLock lock(m_mutex);
    // m_haveTcp is a plain bool, which is why it is read under m_mutex.
    const bool connected = m_haveTcp && m_tcp.IsConnected();
    m_timeout = !connected;
    return connected;
}

bool TRpcClient::Close()
{
    TLock lock(m_mutex);
    if (!m_haveTcp) {
        // False only when there is no TCP object; an already-closed socket still answers true.
        return false;
    }
    if (m_tcp.IsOpen()) {
        m_tcp.Disconnect();
        Trace("disconnected");
    }
    return true;
}

bool TRpcClient::Send(std::string_view body)
{
    TLock lock(m_mutex);
    // A connection that the client closed since the last open is not asked about here: the write
    // or the read of the reply that follows fails the same way.
    if (!m_haveTcp || !m_tcp.IsOpen()) {
        Trace("send - not connected");
        m_timeout = true;
        return false;
    }
    std::string request;
    // Reserves the exact framed size, so the request is built with one allocation.
    request.reserve(kRequestHead.size() + body.size() + kRequestTail.size());
    request.append(kRequestHead).append(body).append(kRequestTail);
    std::string error;
    // On failure the connection disconnects itself, so the next Send reports "not connected" until
    // Open.
    if (!m_tcp.Write(request, error)) {
        Trace("send - " + error);
        m_timeout = true;
        return false;
    }
    return true;
}

std::string TRpcClient::Receive()
{
    std::string reply;
    Receive(reply);
    return reply;
}

void TRpcClient::Receive(std::string& reply)
{
    TLock lock(m_mutex);
    if (!m_haveTcp || !m_tcp.IsOpen()) {
        Trace("read - not connected");
        m_timeout = true;
        reply.clear();
        return;
    }
    std::string error;
    // On failure ReadUntil empties `reply`; on success the terminator is not part of it.
    if (!m_tcp.ReadUntil(kTerminator, reply, error)) {
        Trace("read - " + error);
        m_timeout = true;
        return;
    }
    if (!reply.starts_with(kReplyHead)) {
        // Not a BOINC client (a web server's page, an old client's banner): nothing that follows
        // can be trusted either.
        Trace(StrFormat("read - not a GUI RPC reply (%zu bytes)", reply.size()));
        m_tcp.Disconnect();
        m_timeout = true;
        reply.clear();
    }
}

// A two-step challenge: <auth1/> asks for a nonce, then the MD5 hex of the nonce followed by the
// password goes back in <auth2>. m_authorized is cleared first and set only when the second reply
// contains <authorized/>. If several nonce elements appear, the last one is used.
bool TRpcClient::Authenticate(std::string_view password)
{
    TLock lock(m_mutex);
    m_authorized = false;
    if (!Send("<auth1/>")) {
        return false;
    }
    TXMLParser parser(Receive());
    TXMLItem item;
    std::string nonce;
    bool found = false;
    std::string value;
    while (!parser.NextItem(item)) {
        if (parser.ReadString(item, "nonce", value)) {
            nonce = value;
            found = true;
        }
    }
    if (!found) {
        return false;
    }
    std::string salted = nonce;
    salted.append(password);
    const std::string hash = Md5Hex(salted);
    // The buffer that joined nonce and password is overwritten before it goes out of scope; only
    // the hash is kept.
    std::fill(salted.begin(), salted.end(), '\0');
    if (!Send("<auth2>\n<nonce_hash>" + hash + "</nonce_hash>\n</auth2>")) {
        return false;
    }
    parser.SetText(Receive());
    while (!parser.NextItem(item)) {
        if (TXMLParser::Matches(item, "authorized/")) {
            m_authorized = true;
            return true;
        }
    }
    return false;
}

std::string TRpcClient::Call(std::string_view body)
{
    std::string reply;
    Call(body, reply);
    return reply;
}

void TRpcClient::Call(std::string_view body, std::string& reply)
{
    TLock lock(m_mutex);
    if (!Send(body)) {
        reply.clear();
        return;
    }
    Receive(reply);
    // Any non-empty reply that is not a refusal shows the client accepted the request, so the
    // connection counts as authorized.
    if (!IsRefusal(reply)) {
        if (!reply.empty()) {
            m_authorized = true;
        }
        return;
    }
    // The result of Authenticate is not checked; the answer to the resend decides. A second
    // refusal empties the reply and clears m_authorized.
    Authenticate(Pass());
    if (Send(body)) {
        Receive(reply);
    } else {
        reply.clear();
    }
    if (IsRefusal(reply)) {
        m_authorized = false;
        reply.clear();
    } else if (!reply.empty()) {
        m_authorized = true;
    }
    Trace(m_authorized ? "authorized" : "not authorized");
}

bool TRpcClient::CallForSuccess(std::string_view body)
{
    TLock lock(m_mutex);
    // Read once, so that all the trace lines of one call agree.
    const bool tracing = DebugSwitches().Any();
    TXMLParser parser(Call(body));
    if (tracing) {
        WriteTrace("client reply: " + std::string(parser.GetText()));
    }
    TXMLItem item;
    // Only tags are looked at, in document order. The first success or error element decides
    // wherever it is nested, and a reply with neither (an empty one too) gives false.
    while (!parser.NextItem(item)) {
        if (!item.IsTag) {
            continue;
        }
        if (TXMLParser::Matches(item, "success") || TXMLParser::Matches(item, "success/")) {
            bool flag = false;
            const bool success = parser.ReadBool(item, "success", flag) && flag;
            if (tracing && success) {
                WriteTrace("client returned: success");
            }
            return success;
        }
        if (TXMLParser::Matches(item, "error") || TXMLParser::Matches(item, "error/")) {
            std::string text;
            parser.ReadString(item, "error", text);
            if (tracing) {
                WriteTrace("client returned: " + text, llError);
            }
            return false;
        }
    }
    return false;
}

std::int32_t ErrorCodeOf(std::string_view reply) noexcept
{
    // The order of checks matters. A reply containing both "unauthorized" and "success" maps to
    // -155. An empty reply matches nothing and gives -161. Matching is by plain substring.
    if (Contains(reply, "unauthorized") || Contains(reply, "Missing authenticator")) {
        return beAuthentication;
    }
    if (Contains(reply, "Missing URL")) {
        return beMissingUrl;
    }
    if (Contains(reply, "Already attached to project")) {
        return beAlreadyAttached;
    }
    if (Contains(reply, "success")) {
        return 0;
    }
    return beNotFound;
}

bool IsClientReachable(const std::string& host, int port) noexcept
{
    try {
        // With stayOpen true the constructor already tries to connect, and IsConnected confirms
        // it. No request is sent, so the empty password plays no part.
        TRpcClient client(host, port, {}, true, 6000, 6000);
        const bool reachable = client.IsConnected();
        client.Close();
        return reachable;
    } catch (...) {
        return false;
    }
}

} // namespace hm
