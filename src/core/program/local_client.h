#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace hm {

class TRpcClient;

// How to start the local BOINC client.
struct TLocalClientCommand
{
    std::string Program;                // the client's path: ClientPath and "boinc"
    std::vector<std::string> Arguments; // ClientParameter split at blanks (no shell sees them)
    std::string WorkingDir;             // the data folder, else ClientPath
    std::string Host = "localhost";
    int Port = 31416;
    // Made (mode 0700) before the start when missing; empty: the client's working folder.
    std::string DataDir;
    // Written to the data folder's "gui_rpc_auth.cfg" (mode 0600) before the start when not empty.
    std::string Password;
};

// The command from the preferences ClientPath (default /usr/bin) and ClientParameter: the client
// keeps its data in `dataDir` ("--dir") and listens on `port` ("--gui_rpc_port" unless 31416),
// unless the parameters say otherwise themselves.
TLocalClientCommand LocalClientCommand(const std::string& clientPath, const std::string& parameters,
                                       const std::string& dataDir = {}, int port = 31416,
                                       const std::string& password = {});

// The local BOINC client that the program starts when the preferences ask for it, and stops when
// it ends. Both run on a thread of their own: testing whether a client answers takes up to
// 6 seconds, and stopping one up to 5 seconds and more.
class TLocalClient
{
public:
    TLocalClient() = default;
    // Waits for a start or stop still running.
    ~TLocalClient();
    TLocalClient(const TLocalClient&) = delete;
    TLocalClient& operator=(const TLocalClient&) = delete;

    // Unless a client answers on the host and port: when a process named "boinc" runs anyway,
    // logs that it does not allow GUI RPC access; otherwise starts the client. In the background.
    void Start(TLocalClientCommand command);
    // Whether this program started the client (known once the start has run).
    bool Started() const { return m_pid.load() > 0; }
    pid_t Pid() const { return m_pid.load(); }

    // Only when this program started the client: the quit request over `rpc` (when there is one),
    // up to 5 seconds for the client to end, then SIGTERM and SIGKILL to its process group. In the
    // background; `done` runs on that thread when it has finished (also at once when there is
    // nothing to stop).
    void Stop(std::shared_ptr<TRpcClient> rpc, std::function<void()> done);
    // Waits for the start or stop.
    void Join();

private:
    std::atomic<pid_t> m_pid{-1};
    std::thread m_worker;
};

} // namespace hm
