#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

namespace hm::test {

// How one client of the farm answers.
enum class TFarmBehaviour
{
    Normal,
    // Every reply leaves after TFarmOptions::slowDelay.
    Slow,
    // Takes connections and requests and never answers.
    Silent,
};

// The requests the farm tells apart (and counts per client).
enum class TFarmRequest
{
    Auth1,
    Auth2,
    GetState,
    GetResults,
    GetCcStatus,
    GetFileTransfers,
    GetDiskUsage,
    AcctMgrInfo,
    GetProxySettings,
    GetMessages,
    GetRunMode,
    GetNetworkMode,
    GetActivityState,
    Other,
    Count_,
};

// The replies the farm generates from a client's state.
enum class TFarmReply
{
    State,       // get_state
    Tasks,       // get_results
    ActiveTasks, // get_results with active_only: the running tasks
};

struct TFarmOptions
{
    int clients = 1;
    int tasksPerClient = 200;
    int projects = 4;
    // Each get_state moves the client's values on (support/state_generator.h); off: every reply
    // of a client is byte for byte the one before.
    bool changing = true;
    // Changing, only the running tasks move (see TStateSpec).
    bool onlyRunningMove = false;
    // The GUI RPC password; a wrong hash gets <unauthorized/>, and so does every other request on a
    // connection that has not passed the challenge. Empty: any hash is accepted.
    std::string password{};
    // The version the clients report; up to 5.6.1 they answer the old mode requests too.
    int major = 7;
    int minor = 20;
    int release = 5;
    TFarmBehaviour behaviour = TFarmBehaviour::Normal;
    std::chrono::milliseconds slowDelay{2000};
    // Messages each client has at first; a changing client whose waiting tasks change too logs one
    // more per state or tasks reply.
    int messages = 20;
    int transfers = 2;
    // The clients answer get_results; off, they answer it with an error, as a client that does not
    // know the request.
    bool tasksRequest = true;
};

// Many fake BOINC clients in one thread: each listens on a port of its own on 127.0.0.1 and answers
// the requests of a refresh (authentication, get_state and get_results from the state generator, client status,
// transfers, disk usage, account manager, proxy, messages, and the old clients' mode requests).
// Generated state replies are cached per tick, so that serving them costs little more than
// sending them. Every wait ends on Stop (also run by the destructor).
class TClientFarm
{
public:
    explicit TClientFarm(TFarmOptions options);
    ~TClientFarm();
    TClientFarm(const TClientFarm&) = delete;
    TClientFarm& operator=(const TClientFarm&) = delete;

    // Binds every port and starts serving. False (with the reason) when a port cannot be had.
    [[nodiscard]] bool Start(std::string& error);
    void Stop();

    const TFarmOptions& Options() const { return m_options; }
    int Port(int client) const { return m_ports.at(static_cast<std::size_t>(client)); }
    const std::vector<int>& Ports() const { return m_ports; }

    void SetBehaviour(int client, TFarmBehaviour behaviour);
    // The client closes the connection that brings its next request, without answering it.
    void HangUp(int client);
    // The client's message numbering starts again at 1 (as after a restart of a real client),
    // with new messages.
    void RestartMessages(int client);
    // The client holds `count` more tasks (and their workunits) than the options say, from its
    // next reply on.
    void AddTasks(int client, int count);
    // The client logs a message more.
    void LogMessage(int client);
    // The client lists `count` file transfers from its next reply on (at first the options' count).
    void SetTransfers(int client, int count);
    // The client's last `tasks` tasks wait for their files to come down, from its next reply on.
    void SetDownloading(int client, int tasks);
    // The client's network mode is "never" from its next status reply on (or again "auto").
    void SuspendNetwork(int client, bool suspended);
    // The number of get_state and get_results replies a client has produced (its tick when
    // changing).
    int StatesServed(int client) const;
    // Of those, the get_results replies of the active tasks only.
    int ActiveTasksServed(int client) const;
    int RequestCount(int client, TFarmRequest request) const;
    // The sequence numbers of the client's get_messages requests, in order.
    std::vector<int> MessageRequests(int client) const;
    // Connections the client has accepted so far.
    int Connections(int client) const;

    // The framed reply of the kind asked for, of generation `tick` with `tasks` tasks, the last `downloading` of them
    // waiting for their files (shared by all clients).
    std::shared_ptr<const std::string> StateReply(int tick, int tasks, TFarmReply kind = TFarmReply::State,
                                                  int downloading = 0);

private:
    struct TClient;
    struct TConnection;
    void Run();
    void Accept(int client);
    void ReadFrom(int fd);
    void WriteTo(TConnection& connection);
    void Answer(TConnection& connection, std::string_view request);
    std::string MessagesReply(TClient& client, int after);
    void Close(int fd);

    TFarmOptions m_options;
    std::vector<int> m_ports;
    std::vector<int> m_listeners;
    std::vector<std::unique_ptr<TClient>> m_clients;
    std::map<int, std::unique_ptr<TConnection>> m_connections;
    // Replies held back by slow clients: when they may leave, and the connection's descriptor.
    std::multimap<std::chrono::steady_clock::time_point, int> m_due;
    std::mutex m_cacheMutex;
    std::map<std::tuple<int, int, int, int>, std::shared_ptr<const std::string>> m_stateCache;
    std::string m_fixedReplies[static_cast<int>(TFarmRequest::Count_)];
    int m_epoll = -1;
    int m_wake = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// The name TFarmRequest stands for ("get_state"), and back (TFarmRequest::Other when unknown).
std::string_view FarmRequestName(TFarmRequest request);
TFarmRequest FarmRequestOf(std::string_view name);

// Raises the soft limit of open files to the hard one (a farm of hundreds of clients needs more
// than the usual 1024, and so does a process that connects to all of them).
void RaiseOpenFileLimit();

} // namespace hm::test
