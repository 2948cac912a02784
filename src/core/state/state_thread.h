#pragma once

#include "core/settings/client_init.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>

namespace hm {

class TRpcClient;
class TRpcState;

// The background refresh of one client: waits, refreshes the state's container under the state's
// lock, waits again. Its waits end at once on Force, Hold and RequestStop; its blocking network
// calls end at once too, as those interrupt the live connection.
//
// The connection, the disk usage reply and the disk usage time belong to the thread alone. Other
// threads reach the connection only through m_clientMutex, to interrupt it or to set time-outs.
class TRpcStateThread
{
public:
    // The host that reads a saved client state file (named by the password) instead of a client.
    static constexpr std::string_view kFileModeHost = "tangle_meadow_lantern_xq";
    // The refresh's own connections always use these, whatever the owner was given.
    static constexpr int kConnectTimeoutMs = 6000;
    static constexpr int kReadTimeoutMs = 6000;
    // The disk usage is asked for at most this often (a force asks again).
    static constexpr std::chrono::minutes kDiskUsageAge{30};
    // The account manager and proxy settings change only when someone changes them: they are
    // asked for at most this often, and again at a force and on a new connection.
    static constexpr std::chrono::minutes kSettingsAge{1};
    // Between whole states (get_state) a refresh asks for the tasks only (get_results): the
    // projects, applications, workunits, host and statistics change seldom, and what changes them
    // (a scheduler request, a user's command, new preferences, a benchmark) the client logs. A whole
    // state is asked for at most kStateAge after the last one once the client logged news since,
    // at most kQuietStateAge after it otherwise (the statistics drift), and at once on a new
    // connection, at a force and when a task names a workunit that the last whole state did not
    // hold.
    static constexpr std::chrono::minutes kStateAge{1};
    static constexpr std::chrono::minutes kQuietStateAge{10};
    // The client status (modes, suspend reasons) is asked for with news, with a whole state, while
    // the client is suspended, throttled or in a mode set for a while, and at most this long apart
    // otherwise: the client logs a suspension and its end.
    static constexpr std::chrono::minutes kStatusAge{1};
    static bool WholeStateAged(std::chrono::steady_clock::duration age, bool news) noexcept
    {
        return age >= kQuietStateAge || (news && age >= kStateAge);
    }

    TRpcStateThread(TRpcState& state, TIntervals intervals);
    // RequestStop and Join.
    ~TRpcStateThread();
    TRpcStateThread(const TRpcStateThread&) = delete;
    TRpcStateThread& operator=(const TRpcStateThread&) = delete;

    // Runs the thread (first call) or lets a held one go on.
    void Start();
    // Keeps the thread from starting another refresh until Start: cuts the current wait and the
    // current network call short and drops the connection before the next refresh.
    void Hold();
    // Ends the thread as soon as it can; does not wait for it.
    void RequestStop();
    // Waits for the thread to end (RequestStop first).
    void Join();

    // Cuts the current wait short; the next refresh asks for the disk usage again.
    void Force();
    void SetIntervals(TIntervals intervals) noexcept;
    TIntervals Intervals() const noexcept;
    // Applied to the live connection at once (positive values only).
    void SetConnectTimeout(int milliseconds);
    void SetReadTimeout(int milliseconds);

    bool Online() const noexcept { return m_online.load(); }
    bool Authorized() const noexcept { return m_authorized.load(); }
    bool Held() const noexcept { return m_held.load(); }
    // Asked to stop, or its body has ended.
    bool Terminated() const noexcept { return m_stop.load() || m_finished.load(); }

private:
    void Execute();
    // Waits `seconds` (at least one 100 ms step), ended early by Force, Hold or RequestStop.
    void WaitInterval(int seconds);
    void WaitWhileHeld();
    // The refresh may go on: not stopping, not held.
    bool Proceed() const noexcept { return !m_stop.load() && !m_held.load(); }

    void Refresh();
    void RefreshFromFile();
    void RefreshFromClient();
    bool WholeStateDue() const;
    // Between whole states a refresh asks for the active tasks only (started and not finished: the
    // ones whose values move) unless the client logged news since the last refresh, a task waits
    // for files to move, or a wider read waits for its merge.
    bool ActiveTasksDue(bool news) const;
    enum class TTasksRead
    {
        Read,
        AllTasks,   // the active tasks are not the ones of the last such reply: ask for every task
        WholeState, // no task list, or a task of a workunit the last whole state did not hold
    };
    // Reads the tasks reply into the container.
    TTasksRead ReadTasks(bool activeOnly);
    void ReadWholeState();
    // The other requests of a refresh. Those answering false ended the refresh.
    bool StatusDue(bool news, bool wholeState) const;
    void ReadModes();
    // The file transfers are asked for when the last list held any, when a task waits for files
    // to go up or down, and with every whole state (a project's own files may move without a task
    // waiting for them).
    bool TransfersDue(bool wholeState) const;
    // Reads the transfers when they are due; false when the request ended the refresh.
    bool ReadTransfers(bool wholeState);
    void ReadDiskUsage();
    void ReadAccountManager();
    void ReadProxy();
    // `news`: the client logged messages since the last refresh (or numbered them anew).
    bool ReadMessages(bool& news);
    // After a request: online unless it timed out; false (connection freed) when the client was
    // lost or the thread is to stop or hold.
    bool Checked();
    // False (connection freed) when the thread is to stop or hold.
    bool Checkpoint();

    // Makes the connection (without opening it yet) and publishes it for Interrupt.
    bool MakeConnection();
    void DropConnection();
    // Marks the client lost: offline, connection freed. Answers false.
    bool Lost();

    TRpcState& m_state;
    std::atomic<int> m_offlineInterval;
    std::atomic<int> m_onlineInterval;
    std::atomic<bool> m_online{false};
    std::atomic<bool> m_authorized{false};

    // Written under m_waitMutex so that a wait never misses them.
    std::atomic<bool> m_force{false};
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_dropConnection{false};
    std::mutex m_waitMutex;
    std::condition_variable m_wake;

    std::mutex m_clientMutex; // guards the pointer for other threads; the thread reads it freely
    std::unique_ptr<TRpcClient> m_client;
    // The connection passed the challenge: a client keeps a connection's authorization for as
    // long as it stays up, so the refreshes after the first one need not ask again.
    bool m_authenticated = false;

    std::chrono::steady_clock::time_point m_lastDiskUsage{}; // epoch: never
    std::chrono::steady_clock::time_point m_lastSettings{};  // epoch: never
    std::chrono::steady_clock::time_point m_lastState{};     // epoch: never
    std::chrono::steady_clock::time_point m_lastStatus{};    // epoch: never
    // The client answered the tasks request with a task list (assumed for a new connection).
    bool m_tasksRequest = true;
    // The last whole state has not been merged yet: the container keeps bringing it.
    bool m_wholePending = false;
    // The workunits (by project URL and name) of the last whole state and its tasks.
    std::unordered_set<std::uint64_t> m_knownUnits;
    std::string m_diskUsageReply;
    std::string m_diskUsageFresh;
    // The hash of the state reply as the last refresh left it, while its size still matches.
    std::uint64_t m_replyHash = 0;
    std::size_t m_hashedSize = 0;
    bool m_hashKnown = false;
    std::optional<std::uint64_t> m_parsedHash; // this refresh's, of the reply it read
    // What the client status and the transfers reply said at the last refresh: a change in them
    // is an update even when the tasks stayed the same.
    std::uint64_t m_sideHash = 0;
    bool m_sideChanged = false;
    bool m_transfersHeld = false;  // the last transfers reply listed any
    bool m_tasksMoving = false;    // a task of the last list of every task waits for files to move
    bool m_newsSinceState = false; // the client logged messages since the last whole state
    // The tasks of the last active tasks reply on this connection, by their names.
    std::optional<std::uint64_t> m_activeSignature;

    std::thread m_thread;
};

} // namespace hm
