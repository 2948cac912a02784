#include "core/state/rpc_state.h"
#include "core/state/state_thread.h"
#include "support/client_farm.h"
#include "support/sandbox.h"
#include "support/test_data.h"
#include "support/wait.h"

#include <chrono>
#include <fstream>
#include <set>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

// The refresh of one client's state against the client farm.
namespace hm::test {
namespace {

using namespace std::chrono_literals;

// Long enough that nothing but a force starts another refresh during a test.
constexpr TIntervals kForcedOnly{60, 60};

std::unique_ptr<TRpcState> StateFor(const TClientFarm& farm, int client, TIntervals intervals = kForcedOnly,
                                    std::string password = {})
{
    return std::make_unique<TRpcState>(TClientInit{.Name = "farm-" + std::to_string(client),
                                                   .Host = "127.0.0.1",
                                                   .Password = std::move(password),
                                                   .Port = farm.Port(client),
                                                   .Intervals = intervals});
}

// The lock, once the client has served `states` state replies and the refresh that asked for the
// last of them is over (it held the lock while it asked).
TStateLock AfterRefreshes(TClientFarm& farm, int client, TRpcState& state, int states)
{
    TStateLock lock;
    const bool done = WaitUntil([&] {
        if (farm.StatesServed(client) < states) {
            return false;
        }
        lock = state.TryLock();
        return lock.owns_lock();
    });
    EXPECT_TRUE(done) << "refresh " << states << " of client " << client << " did not end";
    return lock;
}

std::unique_ptr<TClientFarm> StartFarm(TFarmOptions options)
{
    auto farm = std::make_unique<TClientFarm>(std::move(options));
    std::string error;
    EXPECT_TRUE(farm->Start(error)) << error;
    return farm;
}

TEST(RpcState, OneRefreshFillsEverythingAndAForceRunsTheNextAtOnce)
{
    auto farm = StartFarm({.clients = 1, .tasksPerClient = 20, .projects = 4, .transfers = 3});
    auto state = StateFor(*farm, 0);
    state->Start();
    {
        TStateLock lock = AfterRefreshes(*farm, 0, *state, 1);
        EXPECT_TRUE(state->online());
        EXPECT_TRUE(state->authorized());
        EXPECT_EQ(state->PeerAddress(), "127.0.0.1:" + std::to_string(farm->Port(0)));
        EXPECT_TRUE(state->Updated());
        EXPECT_GT(state->lastupdate(), 0);
        EXPECT_EQ(state->results.Count(), 20u);
        EXPECT_EQ(state->workunits.Count(), 20u);
        ASSERT_EQ(state->projects.Count(), 4u);
        EXPECT_EQ(state->file_transfers.Count(), 3u);
        EXPECT_EQ(state->projects[1].disk_usage, 2000000);
        ASSERT_TRUE(state->client_info && state->host_info && state->proxy_info && state->acct_mgr_info);
        EXPECT_EQ(state->client_info->run_mode.perm, 2);
        EXPECT_EQ(state->client_info->task_suspend_reason, 0);
        EXPECT_EQ(state->proxy_info->http_server_name, "proxy.farm.example");
        // 20 messages at first, read before the state request (the farm logs one more for it).
        EXPECT_EQ(state->messages.Count(), 20u);
        EXPECT_FALSE(state->StateReply.empty());
        EXPECT_FALSE(state->TransfersReply.empty());
    }
    EXPECT_TRUE(state->msgs_updated());
    EXPECT_FALSE(state->msgs_updated());
    for (TFarmRequest request : {TFarmRequest::Auth1, TFarmRequest::GetState, TFarmRequest::GetCcStatus,
                                 TFarmRequest::GetFileTransfers, TFarmRequest::GetDiskUsage, TFarmRequest::AcctMgrInfo,
                                 TFarmRequest::GetProxySettings, TFarmRequest::GetMessages}) {
        EXPECT_EQ(farm->RequestCount(0, request), 1) << FarmRequestName(request);
    }
    EXPECT_EQ(farm->RequestCount(0, TFarmRequest::GetRunMode), 0);

    // The wait is a minute; the force starts the next refresh now, which asks for the disk usage
    // again and for the messages after the newest one held.
    state->SetForce();
    {
        TStateLock lock = AfterRefreshes(*farm, 0, *state, 2);
        EXPECT_EQ(state->results.Count(), 20u) << "a refresh replaces what it read before";
        EXPECT_EQ(state->messages.Count(), 21u);
    }
    EXPECT_EQ(farm->RequestCount(0, TFarmRequest::GetDiskUsage), 2);
    EXPECT_EQ(farm->MessageRequests(0), (std::vector<int>{0, 19}));
    EXPECT_TRUE(state->msgs_updated());
    EXPECT_EQ(farm->Connections(0), 1) << "the connection is kept while the client answers";
}

// What the desktop does with a refresh's container when it takes it in.
void Merge(TStateContainer& tracker, TRpcState& state)
{
    tracker.ClearUpdated(state.Scope());
    tracker.Assign(state);
    tracker.PurgeStale();
}

void ExpectMerged(const TStateContainer& tracker, std::size_t tasks, const std::string& what)
{
    EXPECT_EQ(tracker.projects.Count(), 3u) << what;
    EXPECT_EQ(tracker.workunits.Count(), tasks) << what;
    ASSERT_EQ(tracker.results.Count(), tasks) << what;
    ASSERT_TRUE(tracker.host_info && tracker.global_prefs && tracker.client_info) << what;
    for (const TResult& result : tracker.results) {
        EXPECT_TRUE(result.workunit() && result.project() && result.app()) << what << ": " << result.name;
    }
}

// Between whole states a refresh asks for the tasks only; a whole state not yet merged is still
// brought by the refreshes after it, and a task the last whole state did not hold brings the next
// one at once. A client that does not know the tasks request is asked for the whole state.
TEST(RpcState, BetweenWholeStatesOnlyTheTasksAreAskedFor)
{
    for (const bool tasksRequest : {true, false}) {
        const std::string what = tasksRequest ? "tasks request known" : "tasks request unknown";
        auto farm = StartFarm({.clients = 1, .tasksPerClient = 12, .projects = 3, .tasksRequest = tasksRequest});
        auto state = StateFor(*farm, 0, {0, 0});
        const auto requests = [&](TFarmRequest request) { return farm->RequestCount(0, request); };
        TStateContainer tracker;
        state->Start();
        {
            TStateLock lock = AfterRefreshes(*farm, 0, *state, 3);
            if (tasksRequest) {
                EXPECT_EQ(requests(TFarmRequest::GetState), 1) << what;
                EXPECT_GE(requests(TFarmRequest::GetResults), 2) << what;
            } else {
                EXPECT_GE(requests(TFarmRequest::GetState), 3) << what;
                EXPECT_EQ(requests(TFarmRequest::GetResults), 1) << what << ": asked once a connection";
            }
            EXPECT_EQ(state->Scope(), TStateScope::Whole) << what;
            EXPECT_EQ(state->projects.Count(), 3u) << what;
            EXPECT_EQ(state->workunits.Count(), 12u) << what;
            EXPECT_EQ(state->results.Count(), 12u) << what;
            Merge(tracker, *state);
            ExpectMerged(tracker, 12, what + ", first merge");
        }
        {
            TStateLock lock = AfterRefreshes(*farm, 0, *state, farm->StatesServed(0) + 2);
            EXPECT_EQ(state->Scope(), tasksRequest ? TStateScope::Tasks : TStateScope::Whole) << what;
            EXPECT_EQ(state->results.Count(), 12u) << what;
            Merge(tracker, *state);
            ExpectMerged(tracker, 12, what + ", second merge");
        }
        farm->AddTasks(0, 2);
        {
            TStateLock lock = AfterRefreshes(*farm, 0, *state, farm->StatesServed(0) + 2);
            if (tasksRequest) {
                EXPECT_EQ(requests(TFarmRequest::GetState), 2) << what;
            }
            Merge(tracker, *state);
            ExpectMerged(tracker, 14, what + ", new tasks");
        }
        EXPECT_EQ(farm->Connections(0), 1) << what;
    }
}

// Between whole states and while the client logs nothing new, a refresh asks for the active tasks
// only; the merge keeps the other tasks. News, a task that started or ended, and tasks waiting for
// files bring every task again.
TEST(RpcState, WhileNothingHappensOnlyTheActiveTasksAreAskedFor)
{
    // 16 tasks, 4 of them running; only the running ones move, and nothing is logged.
    auto farm = StartFarm({.clients = 1, .tasksPerClient = 16, .projects = 3, .onlyRunningMove = true});
    auto state = StateFor(*farm, 0, {0, 0});
    TStateContainer tracker;
    state->Start();
    const auto allTasks = [&] { return farm->RequestCount(0, TFarmRequest::GetResults) - farm->ActiveTasksServed(0); };
    // Merges as the desktop does, window by window, until `done` holds after one.
    const auto mergeUntil = [&](const std::string& what, const auto& done) {
        for (int window = 0; window < 10; ++window) {
            TStateLock lock = AfterRefreshes(*farm, 0, *state, farm->StatesServed(0) + 1);
            const TStateScope scope = state->Scope();
            const std::size_t read = state->results.Count();
            if (state->Updated()) {
                Merge(tracker, *state);
            }
            if (done(scope, read)) {
                return true;
            }
        }
        ADD_FAILURE() << what << ": not reached";
        return false;
    };

    mergeUntil("active tasks",
               [](TStateScope scope, std::size_t read) { return scope == TStateScope::ActiveTasks && read == 4; });
    ExpectMerged(tracker, 16, "active tasks merged");
    EXPECT_EQ(farm->RequestCount(0, TFarmRequest::GetState), 1);
    // Nothing logged and nothing suspended: the client status is not asked for again yet.
    const int statuses = farm->RequestCount(0, TFarmRequest::GetCcStatus);
    {
        TStateLock lock = AfterRefreshes(*farm, 0, *state, farm->StatesServed(0) + 3);
        EXPECT_EQ(farm->RequestCount(0, TFarmRequest::GetCcStatus), statuses);
        if (state->Updated()) {
            Merge(tracker, *state);
        }
    }

    int before = allTasks();
    farm->LogMessage(0);
    mergeUntil("every task after news", [&](TStateScope, std::size_t) { return allTasks() > before; });
    ExpectMerged(tracker, 16, "after news");
    EXPECT_GT(farm->RequestCount(0, TFarmRequest::GetCcStatus), statuses) << "the status comes with news";

    // Eight tasks wait for their files, two of them running before: the active tasks are no longer
    // the ones of the last reply, and every task comes in the same refresh, and in each refresh
    // while files are to move.
    before = allTasks();
    int transfers = farm->RequestCount(0, TFarmRequest::GetFileTransfers);
    farm->SetDownloading(0, 8);
    mergeUntil("tasks waiting for files",
               [](TStateScope scope, std::size_t read) { return scope == TStateScope::Tasks && read == 16; });
    const int active = farm->ActiveTasksServed(0);
    {
        TStateLock lock = AfterRefreshes(*farm, 0, *state, farm->StatesServed(0) + 2);
        EXPECT_GE(allTasks(), before + 3);
        EXPECT_GE(farm->RequestCount(0, TFarmRequest::GetFileTransfers), transfers + 3);
        EXPECT_EQ(farm->ActiveTasksServed(0), active);
        if (state->Updated()) {
            Merge(tracker, *state);
        }
    }
    ExpectMerged(tracker, 16, "tasks waiting for files");
    int waiting = 0;
    for (const TResult& result : tracker.results) {
        waiting += result.state == brsDownloading ? 1 : 0;
    }
    EXPECT_EQ(waiting, 8);

    farm->SetDownloading(0, 0);
    mergeUntil("active tasks again",
               [](TStateScope scope, std::size_t read) { return scope == TStateScope::ActiveTasks && read == 4; });
    ExpectMerged(tracker, 16, "active tasks again");
    for (const TResult& result : tracker.results) {
        EXPECT_EQ(result.state, brsDownloaded) << result.name;
    }
    EXPECT_EQ(farm->RequestCount(0, TFarmRequest::GetState), 1);
    EXPECT_EQ(farm->Connections(0), 1);

    // A whole state merged, then the active tasks, and before their merge news: that reply of
    // every task goes to the merge as every task.
    state->SetForce();
    mergeUntil("whole state", [](TStateScope scope, std::size_t) { return scope == TStateScope::Whole; });
    bool activeRead = false;
    for (int refresh = 0; refresh < 10 && !activeRead; ++refresh) {
        TStateLock lock = AfterRefreshes(*farm, 0, *state, farm->StatesServed(0) + 1);
        activeRead = state->Scope() == TStateScope::ActiveTasks;
        if (activeRead) {
            farm->LogMessage(0);
        } else if (state->Updated()) {
            Merge(tracker, *state);
        }
    }
    ASSERT_TRUE(activeRead);
    TStateLock lock = AfterRefreshes(*farm, 0, *state, farm->StatesServed(0) + 1);
    EXPECT_EQ(state->Scope(), TStateScope::Tasks);
    EXPECT_EQ(state->results.Count(), 16u);
}

// A whole state comes a minute after the last one once the client logged news since, ten minutes
// after it otherwise.
TEST(RpcState, AWholeStateIsAskedForSoonerAfterNews)
{
    using std::chrono::seconds;
    const struct
    {
        seconds age;
        bool news;
        bool due;
    } cases[] = {
        {seconds(59), true, false},   {seconds(60), true, true},   {seconds(60), false, false},
        {seconds(599), false, false}, {seconds(600), false, true}, {seconds(600), true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TRpcStateThread::WholeStateAged(c.age, c.news), c.due) << c.age.count() << " s, news " << c.news;
    }
}

TEST(RpcState, AConnectionIsAuthenticatedOnceAndANewOneAgain)
{
    auto farm = StartFarm({.clients = 2, .tasksPerClient = 4, .password = "farm-pw"});
    auto state = StateFor(*farm, 0, kForcedOnly, "farm-pw");
    auto refused = StateFor(*farm, 1, kForcedOnly, "not-the-password");
    state->Start();
    refused->Start();
    // The first refresh comes with the start; each later one is forced once the one before is over
    // (a force during a refresh would bring another one right after it).
    const auto refresh = [&](int states) {
        if (states > 1) {
            state->SetForce();
        }
        TStateLock lock = AfterRefreshes(*farm, 0, *state, states);
        EXPECT_TRUE(state->online() && state->authorized()) << "refresh " << states;
        EXPECT_EQ(state->results.Count(), 4u) << "refresh " << states;
    };
    for (int states = 1; states <= 3; ++states) {
        refresh(states);
    }
    EXPECT_EQ(farm->RequestCount(0, TFarmRequest::Auth1), 1) << "the client keeps the connection's authorization";
    EXPECT_EQ(farm->RequestCount(0, TFarmRequest::Auth2), 1);

    // The client hangs up on the next request: that refresh finds it gone, the one after connects
    // again, and the new connection has to pass the challenge (the farm refuses it everything else).
    farm->HangUp(0);
    state->SetForce();
    EXPECT_TRUE(WaitUntil([&] { return farm->RequestCount(0, TFarmRequest::GetMessages) == 4 && !state->online(); }));
    refresh(4);
    EXPECT_EQ(farm->Connections(0), 2);
    EXPECT_EQ(farm->RequestCount(0, TFarmRequest::Auth1), 2);

    // A wrong password is tried at every refresh, on a new connection each time.
    EXPECT_TRUE(WaitUntil([&] { return farm->RequestCount(1, TFarmRequest::Auth2) == 1 && refused->online(); }));
    refused->SetForce();
    EXPECT_TRUE(WaitUntil([&] { return farm->RequestCount(1, TFarmRequest::Auth2) == 2; }));
    EXPECT_FALSE(refused->authorized());
    EXPECT_EQ(farm->RequestCount(1, TFarmRequest::GetState), 0);
}

TEST(RpcState, DiskUsageAccountManagerAndProxyAreAskedForSeldomButKeptInEveryRefresh)
{
    auto farm = StartFarm({.clients = 1, .tasksPerClient = 4, .projects = 2});
    auto state = StateFor(*farm, 0, {0, 0});
    state->Start();
    {
        TStateLock lock = AfterRefreshes(*farm, 0, *state, 4);
        EXPECT_EQ(farm->RequestCount(0, TFarmRequest::GetDiskUsage), 1);
        EXPECT_EQ(farm->RequestCount(0, TFarmRequest::AcctMgrInfo), 1);
        EXPECT_EQ(farm->RequestCount(0, TFarmRequest::GetProxySettings), 1);
        EXPECT_EQ(farm->RequestCount(0, TFarmRequest::GetCcStatus), 4);
        ASSERT_EQ(state->projects.Count(), 2u);
        EXPECT_EQ(state->projects[0].disk_usage, 1000000);
        EXPECT_EQ(state->projects[1].disk_usage, 2000000);
        ASSERT_TRUE(state->proxy_info && state->acct_mgr_info);
        EXPECT_EQ(state->proxy_info->http_server_name, "proxy.farm.example");
    }
    // A force (as after a command) asks for all three again.
    state->SetForce();
    EXPECT_TRUE(WaitUntil([&] { return farm->RequestCount(0, TFarmRequest::GetProxySettings) == 2; }));
    EXPECT_EQ(farm->RequestCount(0, TFarmRequest::AcctMgrInfo), 2);
    EXPECT_EQ(farm->RequestCount(0, TFarmRequest::GetDiskUsage), 2);
}

TEST(RpcState, OnlyAChangedStateReplyMarksUpdated)
{
    for (bool changing : {false, true}) {
        auto farm = StartFarm({.clients = 1, .tasksPerClient = 10, .changing = changing});
        auto state = StateFor(*farm, 0);
        state->Start();
        TDateTime first = 0;
        {
            TStateLock lock = AfterRefreshes(*farm, 0, *state, 1);
            EXPECT_TRUE(state->Updated());
            first = state->lastupdate();
            state->SetUpdated(false); // as a merge does
        }
        std::this_thread::sleep_for(20ms); // lastupdate has millisecond steps
        state->SetForce();
        TStateLock lock = AfterRefreshes(*farm, 0, *state, 2);
        EXPECT_EQ(state->Updated(), changing) << "changing " << changing;
        EXPECT_EQ(state->lastupdate() != first, changing) << "changing " << changing;
        EXPECT_EQ(state->results.Count(), 10u);
    }
}

// A client whose tasks stay the same is still updated when its status or its transfers change.
TEST(RpcState, AChangedStatusOrTransferListMarksUpdated)
{
    auto farm = StartFarm({.clients = 1, .tasksPerClient = 10, .changing = false});
    auto state = StateFor(*farm, 0, {0, 0});
    state->Start();
    const auto next = [&](const std::string& what, bool updated) {
        TStateLock lock = AfterRefreshes(*farm, 0, *state, farm->StatesServed(0) + 2);
        EXPECT_EQ(state->Updated(), updated) << what;
        state->SetUpdated(false); // as a merge does
        return lock;
    };
    // The first replies differ from the ones before them: the whole state, every task, the active
    // tasks only.
    bool settled = false;
    for (int i = 0; i < 6 && !settled; ++i) {
        TStateLock lock = AfterRefreshes(*farm, 0, *state, farm->StatesServed(0) + 2);
        settled = !state->Updated() && state->Scope() == TStateScope::ActiveTasks;
        state->SetUpdated(false);
    }
    ASSERT_TRUE(settled);
    next("nothing changed", false);
    {
        TStateLock lock = next("nothing changed again", false);
        farm->SuspendNetwork(0, true);
        farm->LogMessage(0); // as a client logs a suspension
    }
    {
        TStateLock lock = next("network suspended", true);
        ASSERT_TRUE(state->client_info);
        EXPECT_EQ(state->client_info->network_mode.perm, 3);
        farm->SetTransfers(0, 3);
    }
    {
        TStateLock lock = next("a transfer more", true);
        EXPECT_EQ(state->file_transfers.Count(), 3u);
    }
    next("nothing changed at the end", false);
}

// The transfers are asked for while the client lists any or a task waits for its files, and with
// every whole state; otherwise not. Each refresh reads them into the records of the one before,
// whether a merge took those or not.
TEST(RpcState, TransfersAreAskedForWhileAnyAreExpected)
{
    auto farm = StartFarm({.clients = 1, .tasksPerClient = 12, .changing = false, .transfers = 0});
    auto state = StateFor(*farm, 0, {0, 0});
    const auto asked = [&] { return farm->RequestCount(0, TFarmRequest::GetFileTransfers); };
    state->Start();
    {
        TStateLock lock = AfterRefreshes(*farm, 0, *state, 3);
        EXPECT_EQ(farm->RequestCount(0, TFarmRequest::GetState), 1);
        EXPECT_EQ(asked(), 1) << "with the whole state only";
        farm->SetTransfers(0, 2);
    }
    {
        TStateLock lock = AfterRefreshes(*farm, 0, *state, farm->StatesServed(0) + 2);
        EXPECT_EQ(asked(), 1) << "nothing tells of new transfers before the next whole state";
        EXPECT_EQ(state->file_transfers.Count(), 0u);
        state->SetForce();
    }
    int before = 0;
    {
        TStateLock lock = AfterRefreshes(*farm, 0, *state, farm->StatesServed(0) + 3);
        EXPECT_EQ(farm->RequestCount(0, TFarmRequest::GetState), 2);
        EXPECT_GE(asked(), 4) << "every refresh while the client lists any";
        EXPECT_EQ(state->file_transfers.Count(), 2u) << "read into the last refresh's records, not beside them";
        farm->SetTransfers(0, 0);
        before = asked();
    }
    {
        TStateLock lock = AfterRefreshes(*farm, 0, *state, farm->StatesServed(0) + 3);
        EXPECT_EQ(asked(), before + 1) << "once more, to find the list empty";
        EXPECT_EQ(state->file_transfers.Count(), 0u);
        farm->SetDownloading(0, 2);
        before = asked();
    }
    {
        TStateLock lock = AfterRefreshes(*farm, 0, *state, farm->StatesServed(0) + 3);
        EXPECT_GE(asked(), before + 3) << "every refresh while a task waits for its files";
        EXPECT_EQ(farm->RequestCount(0, TFarmRequest::GetState), 2);
    }
}

TEST(RpcState, ClientsUpTo561AreAskedForModesAndActivityNewerOnesForTheirStatus)
{
    struct Case
    {
        int major, minor, release;
        bool old;
    };
    for (const Case& c : {Case{5, 6, 1, true}, Case{5, 4, 0, true}, Case{5, 6, 2, false}, Case{7, 20, 5, false}}) {
        auto farm =
            StartFarm({.clients = 1, .tasksPerClient = 2, .major = c.major, .minor = c.minor, .release = c.release});
        auto state = StateFor(*farm, 0);
        state->Start();
        TStateLock lock = AfterRefreshes(*farm, 0, *state, 1);
        const std::string version =
            std::to_string(c.major) + "." + std::to_string(c.minor) + "." + std::to_string(c.release);
        const int old = c.old ? 1 : 0;
        EXPECT_EQ(farm->RequestCount(0, TFarmRequest::GetRunMode), old) << version;
        EXPECT_EQ(farm->RequestCount(0, TFarmRequest::GetNetworkMode), old) << version;
        EXPECT_EQ(farm->RequestCount(0, TFarmRequest::GetActivityState), old) << version;
        EXPECT_EQ(farm->RequestCount(0, TFarmRequest::GetCcStatus), 1 - old) << version;
        ASSERT_TRUE(state->client_info) << version;
        const TClientInfo& info = *state->client_info;
        // The farm's old clients say: always, auto, suspended for reason 4; its status: auto, auto, 0.
        EXPECT_EQ(info.run_mode.perm, c.old ? 1 : 2) << version;
        EXPECT_EQ(info.network_mode.perm, 2) << version;
        EXPECT_EQ(info.task_suspend_reason, c.old ? 4 : 0) << version;
        EXPECT_EQ(info.network_status, c.old ? -1 : 2) << version;
    }
}

TEST(RpcState, RestartedMessageNumberingFetchesAllAgainWithoutDuplicates)
{
    auto farm = StartFarm({.clients = 1, .tasksPerClient = 2, .messages = 20});
    auto state = StateFor(*farm, 0);
    state->Start();
    AfterRefreshes(*farm, 0, *state, 1);
    farm->RestartMessages(0); // 10 messages numbered from 1, one more with the next state request
    state->SetForce();
    AfterRefreshes(*farm, 0, *state, 2);
    state->SetForce();
    TStateLock lock = AfterRefreshes(*farm, 0, *state, 3);
    // Asked after 19, nothing: all again. Then after the newest of the new numbering. (The messages
    // are read before the state request that adds one.)
    EXPECT_EQ(farm->MessageRequests(0), (std::vector<int>{0, 19, 0, 9}));
    EXPECT_EQ(state->messages.Count(), 20u + 11u);
    std::set<std::tuple<int, std::int64_t, std::string>> seen;
    for (const TMessageDesc& message : state->messages) {
        EXPECT_TRUE(seen.emplace(message.seqno, message.time, message.body).second) << message.body;
    }
    EXPECT_EQ(state->messages.Back().seqno, 11);
}

TEST(RpcState, FileModeReadsASavedClientState)
{
    TSandbox sandbox;
    const std::string path = sandbox.File("client_state.xml");
    auto state = std::make_unique<TRpcState>(TClientInit{.Name = "saved",
                                                         .Host = std::string(TRpcStateThread::kFileModeHost),
                                                         .Password = path,
                                                         .Intervals = TIntervals{0, 0}});
    state->Start();
    // Nothing to read yet: offline, nothing parsed.
    std::this_thread::sleep_for(300ms);
    {
        TStateLock lock = state->Lock();
        EXPECT_FALSE(state->online());
        EXPECT_TRUE(state->results.empty());
        EXPECT_FALSE(state->Updated());
    }
    // A client_state file as the client saves it: no reply wrapper, LF line ends.
    std::string text = ReadTestData("boinc-7.20/demo/get_state.txt");
    text = text.substr(text.find("<client_state>"));
    text = text.substr(0, text.find("</client_state>") + 15) + "\n";
    std::ofstream(path) << text;
    ASSERT_TRUE(WaitUntil([&] { return state->Updated(); }));
    TStateLock lock = state->Lock();
    EXPECT_TRUE(state->online());
    EXPECT_TRUE(state->authorized());
    EXPECT_EQ(state->results.Count(), 8u);
    EXPECT_EQ(state->projects.Count(), 1u);
    EXPECT_NE(state->StateReply.find("</client_state>\r\n"), std::string::npos);
    EXPECT_FALSE(state->acct_mgr_info) << "nothing is asked in the file mode";
}

TEST(RpcState, PauseHoldsAndEmptiesAPortChangeMovesToTheOtherClient)
{
    auto farm = StartFarm({.clients = 2, .tasksPerClient = 3});
    auto state = StateFor(*farm, 0, {0, 0});
    state->Start();
    AfterRefreshes(*farm, 0, *state, 2);
    EXPECT_TRUE(state->running());

    state->Pause();
    EXPECT_FALSE(state->running());
    {
        TStateLock lock = state->Lock();
        EXPECT_TRUE(state->results.empty());
        EXPECT_FALSE(state->client_info);
        EXPECT_TRUE(state->StateReply.empty());
    }
    const int served = farm->StatesServed(0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(farm->StatesServed(0), served) << "a held thread refreshes nothing";

    state->Start();
    AfterRefreshes(*farm, 0, *state, served + 1);

    TClientInit settings = state->Settings();
    settings.Port = farm->Port(1);
    state->Reconfigure(settings);
    EXPECT_TRUE(state->running());
    TStateLock lock = AfterRefreshes(*farm, 1, *state, 1);
    EXPECT_EQ(state->results.Count(), 3u);
    EXPECT_EQ(state->port(), farm->Port(1));
}

TEST(RpcState, SlowClientIsWaitedFor)
{
    auto farm = StartFarm({.clients = 1, .tasksPerClient = 5, .behaviour = TFarmBehaviour::Slow, .slowDelay = 40ms});
    auto state = StateFor(*farm, 0);
    state->Start();
    TStateLock lock = AfterRefreshes(*farm, 0, *state, 1);
    EXPECT_TRUE(state->online());
    EXPECT_EQ(state->results.Count(), 5u);
    EXPECT_FALSE(state->messages.Empty());
}

TEST(RpcState, StopAllInterruptsClientsThatNeverAnswer)
{
    constexpr int kClients = 16;
    auto farm = StartFarm({.clients = kClients, .behaviour = TFarmBehaviour::Silent});
    std::vector<std::unique_ptr<TRpcState>> states;
    std::vector<TRpcState*> pointers;
    for (int i = 0; i < kClients; ++i) {
        states.push_back(StateFor(*farm, i));
        states.back()->Start();
        pointers.push_back(states.back().get());
    }
    // Every thread waits in a read of 6 s for an answer that never comes.
    ASSERT_TRUE(WaitUntil([&] {
        for (int i = 0; i < kClients; ++i) {
            if (farm->RequestCount(i, TFarmRequest::Auth1) == 0 || !states[i]->running_update()) {
                return false;
            }
        }
        return true;
    }));
    const auto start = std::chrono::steady_clock::now();
    TRpcState::StopAll(pointers);
    // Not a speed figure: anything near the read time-out would mean a thread was not interrupted.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    for (auto& state : states) {
        EXPECT_FALSE(state->running());
        EXPECT_FALSE(state->online());
        EXPECT_TRUE(state->quitting());
    }
}

} // namespace
} // namespace hm::test
