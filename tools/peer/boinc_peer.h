#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace hm::test {

// How to start a private BOINC client.
struct TBoincPeerOptions
{
    // The GUI RPC password; empty means the client asks for none.
    std::string password = "peer-password";
    // 0: a free port on 127.0.0.1, kept from other test processes while the peer lives.
    int port = 0;
    // Install the demo project (running, finished, failed and transferring tasks) first.
    bool demo = false;
    // Where the demo project's templates are; empty: tests/data/boinc-7.20/demo-setup.
    std::string demoSetup;
    // The data folder; empty: a fresh temporary one, removed when the peer stops.
    std::string dataDir;
    bool keepDataDir = false;
    int ncpus = 2;
    std::chrono::milliseconds startTimeout{30000};
    // SIGTERM first; SIGKILL for the process group when the client is not gone after this.
    std::chrono::milliseconds stopTimeout{20000};
    // The client gets SIGTERM when the thread that started it ends (a crashed test leaves no
    // client behind). Clear it for a peer that is to outlive its starter thread.
    bool endWithStarter = true;
    std::vector<std::string> extraArguments;
};

// The real BOINC client (Debian's boinc-client) as a GUI RPC peer on 127.0.0.1, in a data
// folder of its own, configured so that it contacts nothing but 127.0.0.1 and keeps running
// tasks on a busy machine. Several can run at once. Stopped by its PID when the object goes.
class TBoincPeer
{
public:
    explicit TBoincPeer(TBoincPeerOptions options = {});
    ~TBoincPeer();
    TBoincPeer(const TBoincPeer&) = delete;
    TBoincPeer& operator=(const TBoincPeer&) = delete;

    // The client program, empty when it is not installed.
    static std::string ClientPath();

    // Writes the configuration, starts the client and waits (bounded) until it answers
    // exchange_versions on its port.
    [[nodiscard]] bool Start(std::string& error);
    // SIGTERM, a bounded wait, then SIGKILL to the process group. True when the client is gone.
    bool Stop();
    bool Running();

    int Port() const { return m_port; }
    pid_t Pid() const { return m_pid; }
    const std::string& DataDir() const { return m_dataDir; }
    const std::string& Password() const { return m_options.password; }
    // The last lines of the client's own output, for failure messages.
    std::string LogTail(std::size_t lines = 20) const;

private:
    bool WriteConfiguration(std::string& error);
    bool InstallDemo(std::string& error);
    bool Launch(std::string& error);
    bool WaitUntilAnswering(std::string& error);
    bool Reap(std::chrono::milliseconds limit);

    TBoincPeerOptions m_options;
    std::string m_dataDir;
    bool m_ownDataDir = false;
    int m_port = 0;
    int m_portLock = -1;
    pid_t m_pid = -1;
};

// One demo client (password "demo-pw") for all tests of a process, started at the first call:
// starting and stopping one takes seconds. `error` tells why it did not start (empty when it
// did).
TBoincPeer& SharedDemoPeer(std::string* error = nullptr);

// Runs a program (searched in PATH) without a shell and collects its standard output and
// error. The exit status, or -1 when it could not be started or ran past `limit` (then killed).
int RunCommand(const std::vector<std::string>& arguments, std::chrono::milliseconds limit, std::string& output);

// One request to a GUI RPC server on 127.0.0.1, for tools that must not depend on the client
// under test: the reply up to its 0x03, nothing on failure.
std::optional<std::string> RawRpcRequest(int port, const std::string& body, std::chrono::milliseconds limit);

} // namespace hm::test
