#include "core/rpc/refresh_requests.h"
#include "core/rpc/rpc_client.h"
#include "core/state/rpc_state.h"
#include "core/state/state_reply_parser.h"
#include "peer/boinc_peer.h"
#include "peer/loopback.h"
#include "support/fake_rpc_server.h"
#include "support/sandbox.h"
#include "support/wait.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>
#include <unistd.h>

// The refresh of one client's state against a real BOINC client with the demo project.
namespace hm::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPassword = "s3cret-pw";
constexpr const char* kDemoUrl = "http://127.0.0.1:1/demo/";

std::unique_ptr<TBoincPeer> StartPeer(TBoincPeerOptions options)
{
    auto peer = std::make_unique<TBoincPeer>(std::move(options));
    std::string error;
    if (!peer->Start(error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    return peer;
}

// A client with the demo project, behind the password.
std::unique_ptr<TBoincPeer> StartDemoPeer()
{
    TBoincPeerOptions options;
    options.password = kPassword;
    options.demo = true;
    return StartPeer(std::move(options));
}

std::unique_ptr<TRpcState> StateFor(int port, const std::string& password, TIntervals intervals)
{
    return std::make_unique<TRpcState>(
        TClientInit{.Name = "peer", .Host = "127.0.0.1", .Password = password, .Port = port, .Intervals = intervals});
}

int Count(const std::vector<std::string>& requests, const std::string& part)
{
    return static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                          [&](const std::string& r) { return r.find(part) != std::string::npos; }));
}

// The sequence numbers of the get_messages requests, in order.
std::vector<int> MessageSeqnos(const std::vector<std::string>& requests)
{
    std::vector<int> seqnos;
    for (const std::string& request : requests) {
        const auto at = request.find("<seqno>");
        if (request.find("<get_messages>") != std::string::npos && at != std::string::npos) {
            seqnos.push_back(std::stoi(request.substr(at + 7)));
        }
    }
    return seqnos;
}

void ExpectNoDuplicateMessages(const TMessages& messages)
{
    std::set<std::tuple<int, std::int64_t, std::string>> seen;
    for (const TMessageDesc& message : messages) {
        EXPECT_TRUE(seen.emplace(message.seqno, message.time, message.body).second)
            << message.seqno << " " << message.body;
    }
}

TEST(RpcStateRealClient, FirstRefreshAfterTheStartDelayReadsTheDemoProject)
{
    auto peer = StartDemoPeer();
    ASSERT_TRUE(peer);
    auto state = StateFor(peer->Port(), kPassword, {60, 60});
    state->SetStartDelay(2);
    const auto started = std::chrono::steady_clock::now();
    state->Start();
    ASSERT_TRUE(WaitUntil([&] { return state->Updated(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(state->StartDelay(), 0);

    TStateLock lock = state->Lock();
    EXPECT_TRUE(state->online());
    EXPECT_TRUE(state->authorized());
    ASSERT_EQ(state->projects.Count(), 1u);
    EXPECT_EQ(state->projects[0].master_url, kDemoUrl);
    EXPECT_GT(state->projects[0].disk_usage, 0);
    EXPECT_EQ(state->results.Count(), 8u);
    EXPECT_EQ(state->workunits.Count(), 8u);
    EXPECT_GE(state->file_transfers.Count(), 1u);
    ASSERT_TRUE(state->client_info && state->host_info && state->global_prefs && state->proxy_info &&
                state->acct_mgr_info);
    EXPECT_EQ(state->client_info->major_version, 7);
    EXPECT_GT(state->client_info->run_mode.perm, 0) << "the client status was read";
    EXPECT_FALSE(state->messages.Empty());
    ExpectNoDuplicateMessages(state->messages);
}

TEST(RpcStateRealClient, RightAndWrongPasswords)
{
    TBoincPeerOptions options;
    options.password = kPassword;
    auto peer = StartPeer(options);
    ASSERT_TRUE(peer);
    for (const std::string password : {kPassword, "wrong-pw"}) {
        const bool right = password == kPassword;
        auto state = StateFor(peer->Port(), password, {60, 60});
        state->Start();
        ASSERT_TRUE(WaitUntil([&] { return state->online(); })) << password;
        // The flags of one refresh come together: wait for it to end.
        TStateLock lock;
        ASSERT_TRUE(WaitUntil([&] { return state->authorized() == right && (lock = state->TryLock()); }));
        EXPECT_EQ(state->authorized(), right);
        EXPECT_EQ(state->client_info != nullptr, right);
        EXPECT_EQ(state->StateReply.empty(), !right);
    }
}

// Through a relay that records every request: a forced refresh starts at once and asks for the
// disk usage again, and messages are asked for after the newest one held.
TEST(RpcStateRealClient, ForceAndIncrementalMessages)
{
    auto peer = StartDemoPeer();
    ASSERT_TRUE(peer);
    TFakeRpcServer relay(fake::RelayTo(peer->Port()));
    auto state = StateFor(relay.Port(), kPassword, {60, 60});
    auto refreshes = [&](int count) {
        TStateLock lock;
        EXPECT_TRUE(WaitUntil([&] {
            return Count(relay.Requests(), "<get_state/>") >= count && (lock = state->TryLock());
        })) << "refresh "
            << count;
        return lock;
    };
    state->Start();
    std::size_t first = 0;
    {
        TStateLock lock = refreshes(1);
        first = state->messages.Count();
        EXPECT_GT(first, 0u);
    }
    state->SetForce();
    TStateLock lock = refreshes(2);
    const auto requests = relay.Requests();
    EXPECT_EQ(Count(requests, "<get_disk_usage/>"), 2);
    const std::vector<int> seqnos = MessageSeqnos(requests);
    ASSERT_EQ(seqnos.size(), 2u);
    EXPECT_EQ(seqnos[0], 0);
    EXPECT_EQ(seqnos[1], state->messages[first - 1].seqno - 1);
    EXPECT_GE(state->messages.Count(), first);
    ExpectNoDuplicateMessages(state->messages);
    EXPECT_EQ(relay.Connections(), 1) << "one connection for both refreshes";
}

// Between whole states a refresh reads the client's tasks reply: the tasks of its state, and the
// desktop's merge keeps the project, applications and workunits of the whole state meanwhile.
TEST(RpcStateRealClient, TasksBetweenWholeStates)
{
    auto peer = StartDemoPeer();
    ASSERT_TRUE(peer);
    TFakeRpcServer relay(fake::RelayTo(peer->Port()));
    auto state = StateFor(relay.Port(), kPassword, {0, 0});
    state->Start();
    TStateContainer tracker;
    std::set<std::string> names;
    int asked = 0; // tasks requests before the last merge
    for (int tasksReplies = 0; tasksReplies <= 2; ++tasksReplies) {
        // The relay records a request while the refresh that makes it holds the lock.
        TStateLock lock;
        ASSERT_TRUE(WaitUntil([&] {
            const bool refreshed = tasksReplies == 0 ? Count(relay.Requests(), "<get_state/>") > 0
                                                     : Count(relay.Requests(), "<get_results>") > asked;
            return refreshed && (lock = state->TryLock());
        })) << tasksReplies;
        EXPECT_EQ(state->Scope(), tasksReplies == 0 ? TStateScope::Whole : TStateScope::Tasks) << tasksReplies;
        std::set<std::string> read;
        for (const TResult& result : state->results) {
            EXPECT_EQ(result.project_url.view(), kDemoUrl) << result.name;
            read.insert(result.name);
        }
        if (tasksReplies == 0) {
            names = read;
            EXPECT_FALSE(names.empty());
        } else {
            EXPECT_EQ(read, names) << tasksReplies;
        }
        tracker.ClearUpdated(state->Scope());
        tracker.Assign(*state);
        tracker.PurgeStale();
        asked = Count(relay.Requests(), "<get_results>");
        EXPECT_EQ(tracker.projects.Count(), 1u) << tasksReplies;
        EXPECT_EQ(tracker.results.Count(), names.size()) << tasksReplies;
        for (const TResult& result : tracker.results) {
            EXPECT_TRUE(result.workunit() && result.app() && result.project()) << result.name;
        }
    }
    EXPECT_EQ(Count(relay.Requests(), "<get_state/>"), 1);
    state->Stop();

    // Asked for the active tasks only, the client lists the tasks that have an active task in its
    // list of every task (the demo's tasks waiting for transfers keep the refresh on that list).
    TRpcClient client("127.0.0.1", peer->Port(), kPassword, true, 5000, 5000);
    ASSERT_TRUE(client.Authenticate(kPassword));
    std::set<std::string> started;
    std::set<std::string> listed;
    for (int attempt = 0; attempt < 5 && (listed.empty() || listed != started); ++attempt) {
        TStateContainer all;
        TStateContainer active;
        std::string reply;
        GetResults(client, reply, false);
        ASSERT_GE(ParseResultsReply(all, reply, "peer"), 0) << reply;
        GetResults(client, reply, true);
        ASSERT_GE(ParseResultsReply(active, reply, "peer"), 0) << reply;
        started.clear();
        listed.clear();
        for (const TResult& result : all.results) {
            if (result.active_task) {
                started.insert(result.name);
            }
        }
        for (const TResult& result : active.results) {
            listed.insert(result.name);
        }
    }
    EXPECT_FALSE(listed.empty());
    EXPECT_EQ(listed, started);
}

// The client quits: the state goes offline and keeps what it read. It comes back on the same
// port and folder with its message numbering begun again: every message is fetched again, and
// the ones already held are not added twice.
TEST(RpcStateRealClient, ClientRestarted)
{
    TSandbox sandbox;
    int portLock = -1;
    const int port = ReserveLoopbackPort(portLock);
    ASSERT_NE(port, 0);
    TBoincPeerOptions options;
    options.password = kPassword;
    options.demo = true;
    options.port = port;
    options.dataDir = sandbox.File("client");
    auto peer = StartPeer(options);
    ASSERT_TRUE(peer);

    auto state = StateFor(port, kPassword, {1, 1});
    state->Start();
    std::size_t before = 0;
    ASSERT_TRUE(WaitUntil([&] {
        TStateLock lock = state->TryLock();
        before = lock && state->online() ? state->messages.Count() : 0;
        return before > 0;
    }));

    const auto quit = std::chrono::system_clock::now();
    ASSERT_TRUE(peer->Stop());
    peer.reset();
    ASSERT_TRUE(WaitUntil([&] { return !state->online(); }));
    {
        TStateLock lock = state->Lock();
        EXPECT_EQ(state->messages.Count(), before) << "an offline client's messages stay";
    }

    options.demo = false; // the project is in the folder already
    peer = StartPeer(options);
    ASSERT_TRUE(peer);
    const auto restartedAt = std::chrono::duration_cast<std::chrono::seconds>(quit.time_since_epoch()).count();
    // The new run's first message carries number 1 again; the old run's is still held.
    auto restarted = [&] {
        TStateLock lock = state->TryLock();
        if (!lock || !state->online()) {
            return false;
        }
        int ones = 0;
        bool newRun = false;
        for (const TMessageDesc& message : state->messages) {
            ones += message.seqno == 1 ? 1 : 0;
            newRun = newRun || (message.seqno == 1 && message.time >= restartedAt);
        }
        return ones == 2 && newRun;
    };
    ASSERT_TRUE(WaitUntil(restarted));
    TStateLock lock = state->Lock();
    EXPECT_TRUE(state->authorized());
    EXPECT_EQ(state->results.Count(), 8u);
    EXPECT_GT(state->messages.Count(), before);
    ExpectNoDuplicateMessages(state->messages);
    lock.unlock();
    state->Stop();
    peer.reset();
    ::close(portLock);
}

} // namespace
} // namespace hm::test
