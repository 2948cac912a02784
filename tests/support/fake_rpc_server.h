#pragma once

#include "peer/loopback.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace hm::test {

class TFakeRpcServer;

// One accepted connection as a script sees it. Every wait ends at once when the server stops.
class TFakeSession
{
public:
    // `fd` stays the caller's.
    TFakeSession(TFakeRpcServer& server, int fd);
    TFakeSession(const TFakeSession&) = delete;
    TFakeSession& operator=(const TFakeSession&) = delete;

    // The next request, the bytes before its 0x03 (recorded by the server). Nothing when the
    // client closed the connection, nothing came within `wait`, or the server stops.
    std::optional<std::string> ReadRequest(std::chrono::milliseconds wait = std::chrono::seconds(10));
    // Writes the bytes (recorded by the server as one entry). False when the client went away,
    // did not read for 10 s, or the server stops.
    bool Send(std::string_view bytes);
    // The same bytes in pieces of `piece` bytes, with a pause between them.
    bool SendInPieces(std::string_view bytes, std::size_t piece, std::chrono::milliseconds pause = {});
    // Keeps the connection open, dropping what comes, until the client closes it, the server
    // stops or `limit` has passed.
    void HoldOpen(std::chrono::milliseconds limit = std::chrono::seconds(30));
    bool Stopping() const;

private:
    bool WaitFor(short events, std::chrono::steady_clock::time_point deadline) const;

    TFakeRpcServer& m_server;
    int m_fd;
    std::string m_buffer;
};

using TFakeScript = std::function<void(TFakeSession&)>;

// A scripted GUI RPC server on 127.0.0.1 with a port of its own, for what a real client cannot
// be made to do. It runs on its own thread and takes the connections one after the other: the
// script runs for each and the connection is closed when it returns.
class TFakeRpcServer
{
public:
    explicit TFakeRpcServer(TFakeScript script);
    ~TFakeRpcServer();
    TFakeRpcServer(const TFakeRpcServer&) = delete;
    TFakeRpcServer& operator=(const TFakeRpcServer&) = delete;

    // Listens but never accepts, its backlog filled by connections of its own: a client's
    // connect attempt gets no answer at all.
    static std::unique_ptr<TFakeRpcServer> NotAccepting();

    int Port() const { return m_listener.Port(); }
    // Ends every wait of the script at once and joins the thread. Idempotent.
    void Stop();

    std::vector<std::string> Requests() const;
    std::vector<std::string> Sent() const;
    int Connections() const { return m_connections.load(); }

private:
    friend class TFakeSession;
    struct TNotAccepting
    {};
    explicit TFakeRpcServer(TNotAccepting);
    void Serve(int fd);

    TFakeScript m_script;
    TLoopbackListener m_listener;
    std::vector<int> m_fillers;
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::vector<std::string> m_sent;
};

// "<boinc_gui_rpc_reply>\n" + body + "</boinc_gui_rpc_reply>\n" + 0x03, as a client frames it.
std::string FakeReply(std::string_view body);

// Scripts for the usual cases.
namespace fake {
// Each request gets the next message of the list, sent as it stands; then the connection is
// held open in silence.
TFakeScript Answer(std::vector<std::string> messages);
// Reads requests and never answers.
TFakeScript Silent();
// Passes each request on to a GUI RPC server on 127.0.0.1:`port` and its reply back, so that
// Sent() holds exactly what that server said.
TFakeScript RelayTo(int port);
} // namespace fake

} // namespace hm::test
