/*
 * Starts a private client for each test, either with demo projects or without, under a fixed
 * password, and drives it through one TRpcClient. Each test issues requests from the account,
 * command and refresh sets and then reads the client's state, transfers, messages or status to see
 * the effect. The client applies most changes after it replies, so Eventually polls until the
 * effect shows. ElementWith and the helpers built on it pick elements out of the raw XML by plain
 * substring search. Message checks record the newest sequence number first and look only at
 * messages after it.
 */
#include "core/rpc/account_requests.h"
#include "core/rpc/command_requests.h"
#include "core/rpc/refresh_requests.h"
#include "peer/boinc_peer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// Every request against a real BOINC client, each checked by what the client reports afterwards.
namespace hm::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLocal = "127.0.0.1";
constexpr const char* kPassword = "s3cret-pw";
// Port 1 on loopback, where nothing answers, so the demo project's network work fails.
constexpr const char* kDemoUrl = "http://127.0.0.1:1/demo/";

struct TLiveClient
{
    // Owns the running client process.
    std::unique_ptr<TBoincPeer> peer;
    // Opened and closed for each request, as a computer's command connection is. Its long read
    // time-out is needed too: the client answers a reset or detach only after the project's
    // running tasks have quit, which takes seconds.
    std::unique_ptr<TRpcClient> client;
};

// When the client fails to start, the peer is released and `client` stays null, which each test
// checks first.
TLiveClient StartClient(bool demo, std::string& error)
{
    TBoincPeerOptions options;
    options.password = kPassword;
    options.demo = demo;
    TLiveClient live;
    live.peer = std::make_unique<TBoincPeer>(options);
    if (!live.peer->Start(error)) {
        live.peer.reset();
        return live;
    }
    live.client = std::make_unique<TRpcClient>(kLocal, live.peer->Port(), kPassword, false, 5000, 60000);
    return live;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The first <tag> element of `text` that contains `key`, empty when there is none.
std::string ElementWith(const std::string& text, const std::string& tag, const std::string& key)
{
    const std::string open = "<" + tag + ">";
    const std::string close = "</" + tag + ">";
    // Each search resumes one character past the previous opening tag. For example, with tag "a"
    // and key "k" in "<a>x</a><a>k</a>", the first element is skipped and "<a>k</a>" is returned.
    // An element runs to the first closing tag after its opening tag.
    for (auto begin = text.find(open); begin != std::string::npos; begin = text.find(open, begin + 1)) {
        const auto end = text.find(close, begin);
        // No closing tag remains after this opening tag, so no later element can be complete
        // either.
        if (end == std::string::npos) {
            break;
        }
        std::string element = text.substr(begin, end + close.size() - begin);
        if (Contains(element, key)) {
            return element;
        }
    }
    return {};
}

std::string TaskIn(const std::string& state, const std::string& name)
{
    // Matches on the exact name element, so a name that merely contains `name` is not picked up.
    return ElementWith(state, "result", "<name>" + name + "</name>");
}

std::string ProjectIn(const std::string& state, const std::string& url)
{
    return ElementWith(state, "project", "<master_url>" + url + "</master_url>");
}

// Asks until the client shows the effect; false when it did not within the limit.
bool Eventually(const std::function<bool()>& shown, std::chrono::milliseconds limit = 20s)
{
    // The effect is checked once before any sleep, so an effect that is already shown returns at
    // once. After that the check repeats every 250 ms until the deadline.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!shown()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(250ms);
    }
    return true;
}

std::int32_t LastSeqno(TRpcClient& client)
{
    TMessages messages;
    EXPECT_TRUE(GetMessages(client, 0, messages));
    // 0 when the client has no messages. A failed fetch is recorded but does not end the test.
    return messages.Empty() ? 0 : messages.Back().seqno;
}

// The messages after `seqno` hold `text`; every message returned is newer than `seqno`.
bool NewMessageWith(TRpcClient& client, std::int32_t seqno, const std::string& text)
{
    TMessages messages;
    // Fetches only the messages after `seqno`. Each one is also checked to be newer.
    if (!GetMessages(client, seqno, messages)) {
        return false;
    }
    bool found = false;
    for (const auto& message : messages) {
        EXPECT_GT(message.seqno, seqno);
        found = found || Contains(message.body, text);
    }
    return found;
}

int RetriesOf(const std::string& transfers, const std::string& file)
{
    const std::string transfer = ElementWith(transfers, "file_transfer", "<name>" + file + "</name>");
    const auto at = transfer.find("<num_retries>");
    // 13 is the length of "<num_retries>". stoi reads the digits and stops at the next "<". -1
    // means the transfer is not listed.
    return at == std::string::npos ? -1 : std::stoi(transfer.substr(at + 13));
}

TEST(RealClientRequests, TaskAndTransferCommands)
{
    std::string error;
    auto live = StartClient(true, error);
    ASSERT_TRUE(live.client) << error;
    TRpcClient& client = *live.client;
    const auto task = [&](const char* name) { return TaskIn(GetState(client), name); };

    // Suspending a task shows as suspended_via_gui in its result, and resuming removes it.
    ASSERT_TRUE(TaskOperation(client, kDemoUrl, "demo_long_0", ckSuspend));
    EXPECT_TRUE(Eventually([&] { return Contains(task("demo_long_0"), "<suspended_via_gui/>"); }));
    ASSERT_TRUE(TaskOperation(client, kDemoUrl, "demo_long_0", ckResume));
    EXPECT_TRUE(Eventually([&] { return !Contains(task("demo_long_0"), "<suspended_via_gui/>"); }));
    ASSERT_TRUE(TaskOperation(client, kDemoUrl, "demo_queued_0", ckAbort));
    EXPECT_TRUE(Eventually([&] { return Contains(task("demo_queued_0"), "<state>6</state>"); }));
    // A task name the client does not know makes the operation return false.
    EXPECT_FALSE(TaskOperation(client, kDemoUrl, "no_such_task", ckSuspend));

    // The input download fails at once and backs off; each retry is one more failed attempt.
    const char* file = "demo_download_input";
    int retries = -1;
    // Waits for at least one failed attempt and remembers the count, which the next checks compare
    // against.
    ASSERT_TRUE(Eventually([&] { return (retries = RetriesOf(GetFileTransfers(client), file)) >= 1; }));
    ASSERT_TRUE(NetworkAvailable(client));
    // NetworkAvailable makes the client try the transfer again, which adds one more failed
    // attempt.
    EXPECT_TRUE(Eventually([&] { return RetriesOf(GetFileTransfers(client), file) > retries; }));
    retries = RetriesOf(GetFileTransfers(client), file);
    ASSERT_TRUE(TransferOperation(client, kDemoUrl, file, ckRetry));
    EXPECT_TRUE(Eventually([&] { return RetriesOf(GetFileTransfers(client), file) > retries; }));
    ASSERT_TRUE(TransferOperation(client, kDemoUrl, file, ckAbort));
    // After the abort the transfer is gone from the list, so RetriesOf returns -1.
    EXPECT_TRUE(Eventually([&] { return RetriesOf(GetFileTransfers(client), file) < 0; }));
    EXPECT_FALSE(TransferOperation(client, kDemoUrl, "no_such_file", ckRetry));
}

TEST(RealClientRequests, ProjectCommandsAndNewMessages)
{
    std::string error;
    auto live = StartClient(true, error);
    ASSERT_TRUE(live.client) << error;
    TRpcClient& client = *live.client;
    const auto project = [&] { return ProjectIn(GetState(client), kDemoUrl); };
    ASSERT_FALSE(project().empty());

    // Each step is an operation, the mark it affects, and whether that mark must be present
    // afterwards.
    const struct
    {
        std::int32_t kind;
        const char* mark;
        bool shown;
    } steps[] = {
        {ckSuspend, "<suspended_via_gui/>", true},
        {ckResume, "<suspended_via_gui/>", false},
        {ckNoMoreWork, "<dont_request_more_work/>", true},
        {ckAllowMoreWork, "<dont_request_more_work/>", false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.kind);
        ASSERT_TRUE(ProjectOperation(client, kDemoUrl, step.kind));
        // Comparing with `shown` covers both directions: a mark appearing and a mark going away.
        EXPECT_TRUE(Eventually([&] { return Contains(project(), step.mark) == step.shown; }));
    }

    const std::int32_t seqno = LastSeqno(client);
    // A baseline above 0 ensures the client already has messages to count from.
    ASSERT_GT(seqno, 0);
    ASSERT_TRUE(ProjectOperation(client, kDemoUrl, ckUpdate));
    EXPECT_TRUE(Eventually([&] { return NewMessageWith(client, seqno, "update requested by user"); }));
    // An update for a project the client does not have is refused.
    EXPECT_FALSE(ProjectOperation(client, "http://127.0.0.1:1/unknown/", ckUpdate));
}

TEST(RealClientRequests, ResetThenDetachProject)
{
    std::string error;
    auto live = StartClient(true, error);
    ASSERT_TRUE(live.client) << error;
    TRpcClient& client = *live.client;
    // The demo client starts with tasks, so the reset has something to remove.
    ASSERT_TRUE(Contains(GetState(client), "<result>"));

    ASSERT_TRUE(ProjectOperation(client, kDemoUrl, ckReset));
    EXPECT_TRUE(Eventually([&] {
        const std::string state = GetState(client);
        // After the reset the project is still listed but has no tasks left.
        return !ProjectIn(state, kDemoUrl).empty() && !Contains(state, "<result>");
    }));
    ASSERT_TRUE(ProjectOperation(client, kDemoUrl, ckDetach));
    EXPECT_TRUE(Eventually([&] {
        const std::string state = GetState(client);
        // A non-empty state is required, so that a failed read, which gives an empty state, cannot
        // pass for a missing project.
        return !state.empty() && ProjectIn(state, kDemoUrl).empty();
    }));
}

TEST(RealClientRequests, ModesWithAndWithoutDurationAndBenchmarks)
{
    std::string error;
    auto live = StartClient(false, error);
    ASSERT_TRUE(live.client) << error;
    TRpcClient& client = *live.client;
    const struct
    {
        bool network;
        std::int32_t mode;
        std::int32_t duration;
        std::int32_t current;
        std::int32_t perm;
    } steps[] = {
        {false, mkNever, 0, mkNever, mkNever},   {false, mkAlways, 3600, mkAlways, mkNever},
        {false, mkAuto, 0, mkAuto, mkAuto},      {true, mkNever, 600, mkNever, mkAuto},
        {true, mkAlways, 0, mkAlways, mkAlways}, {true, mkAuto, 0, mkAuto, mkAuto},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << (step.network ? "network " : "run ") << step.mode << " for "
                                        << step.duration);
        ASSERT_TRUE(step.network ? SetNetworkMode(client, step.mode, step.duration)
                                 : SetRunMode(client, step.mode, step.duration));
        TClientInfo info;
        ASSERT_TRUE(GetClientStatus(client, info));
        const TMode& mode = step.network ? info.network_mode : info.run_mode;
        EXPECT_EQ(mode.temp, step.current);
        EXPECT_EQ(mode.perm, step.perm);
        if (step.duration > 0) {
            // The remaining delay may have run down a little since the request, so anything within
            // the last 60 s of the duration passes.
            EXPECT_GT(mode.delay, step.duration - 60);
            EXPECT_LE(mode.delay, step.duration);
        } else {
            EXPECT_EQ(mode.delay, 0);
        }
        EXPECT_GE(info.network_status, 0);
    }

    // While the benchmarks run, the tasks are suspended for them (reason 16).
    ASSERT_TRUE(RunBenchmarks(client));
    EXPECT_TRUE(Eventually([&] {
        TClientInfo info;
        return GetClientStatus(client, info) && info.task_suspend_reason > 0 && (info.task_suspend_reason & 16) != 0;
    }));
}

// The configuration round trip, a re-read that the client acts on, the proxy round trip with
// values that need escaping, and what a 7.20 client cannot answer.
TEST(RealClientRequests, ConfigurationProxyAndWhatTheClientDoesNotKnow)
{
    std::string error;
    auto live = StartClient(false, error);
    ASSERT_TRUE(live.client) << error;
    TRpcClient& client = *live.client;

    const std::string config = GetCcConfig(client);
    // The client without demo projects is set up with two CPUs.
    ASSERT_TRUE(Contains(config, "<ncpus>2</ncpus>")) << config;
    std::string changed = config;
    // GetCcConfig returns the inner text, so the option goes ahead of the task element, and the
    // text is wrapped in cc_config tags again for the set.
    changed.insert(changed.find("<task>"), "<checkpoint_debug>1</checkpoint_debug>\n        ");
    ASSERT_TRUE(SetCcConfig(client, "<cc_config>" + changed + "</cc_config>\n"));
    EXPECT_EQ(GetCcConfig(client), changed);
    const std::int32_t seqno = LastSeqno(client);
    ASSERT_TRUE(ReadCcConfig(client));
    // The re-read shows up as a new message naming the option that was added.
    EXPECT_TRUE(Eventually([&] { return NewMessageWith(client, seqno, "checkpoint_debug"); }));

    TProxyInfo proxy;
    ASSERT_TRUE(GetProxySettings(client, proxy));
    EXPECT_EQ(proxy.http_user_passwd, "");
    proxy.SetUseHttpProxy(true);
    proxy.use_http_auth = true;
    proxy.http_server_name = "127.0.0.1";
    proxy.http_server_port = 1;
    // Values with &, < and >, plus a literal "&lt;" text, must come back exactly as set: escaped
    // on the way out and not decoded as an entity on the way back.
    proxy.http_user_name = "me <&> you";
    proxy.http_user_passwd = "p&ss<word>";
    proxy.socks5_user_passwd = "&lt;not an entity";
    proxy.no_proxy = "localhost,127.0.0.1";
    ASSERT_TRUE(SetProxySettings(client, proxy));
    TProxyInfo stored;
    ASSERT_TRUE(GetProxySettings(client, stored));
    EXPECT_EQ(stored.http_user_passwd, proxy.http_user_passwd);
    EXPECT_EQ(stored.http_user_name, proxy.http_user_name);
    EXPECT_EQ(stored.socks5_user_passwd, proxy.socks5_user_passwd);
    EXPECT_EQ(stored.no_proxy, proxy.no_proxy);
    EXPECT_EQ(stored.http_server_port, 1);
    EXPECT_TRUE(stored.use_http_proxy());
    EXPECT_TRUE(stored.use_http_auth);

    TAccountMgrInfo manager;
    // The stale URL must be overwritten by the client's empty one, not left in place.
    manager.acct_mgr_url = "http://stale/";
    EXPECT_TRUE(GetAcctMgrInfo(client, manager));
    EXPECT_EQ(manager.acct_mgr_url, "");

    // Linux clients show no graphics, and 7.x clients no longer answer the requests of 5.x.
    EXPECT_FALSE(ShowGraphics(client, kDemoUrl, "demo_long_0", false));
    EXPECT_EQ(ModeFromReply(GetRunMode(client)), mkUnknown);
    EXPECT_EQ(ModeFromReply(GetNetworkMode(client)), mkUnknown);
    // None of the refused requests above ended in a time-out.
    EXPECT_FALSE(client.Timeout());
}

TEST(RealClientRequests, AttachAtALoopbackAddressThenDetach)
{
    std::string error;
    auto live = StartClient(false, error);
    ASSERT_TRUE(live.client) << error;
    TRpcClient& client = *live.client;
    const std::string url = "http://127.0.0.1:1/other/";
    TPollOptions options;
    options.limit = kAttachPolls;

    TProjectAttachReply reply;
    // An attach key containing & and < must reach the client escaped, and the attach succeeds with
    // error 0.
    EXPECT_EQ(PollProjectAttach(client, url, "key&<1>", reply, options), TPollEnd::Done);
    EXPECT_EQ(reply.error_num, 0);
    EXPECT_TRUE(Eventually([&] { return !ProjectIn(GetState(client), url).empty(); }));

    // Attaching the same URL again is refused as already attached.
    EXPECT_EQ(PollProjectAttach(client, url, "key&<1>", reply, options), TPollEnd::Refused);
    EXPECT_EQ(reply.error_num, beAlreadyAttached);
    // An empty key fails authentication without any polling.
    EXPECT_EQ(ProjectAttach(client, "http://127.0.0.1:1/third/", ""), beAuthentication);

    ASSERT_TRUE(ProjectOperation(client, url, ckDetach));
    EXPECT_TRUE(Eventually([&] {
        const std::string state = GetState(client);
        return !state.empty() && ProjectIn(state, url).empty();
    }));
    // A second detach fails, because the project is already gone.
    EXPECT_FALSE(ProjectOperation(client, url, ckDetach));
}

// Nothing answers at the loopback addresses: the client reports a failure, or keeps saying "in
// progress" (the account manager request, for ever), and every loop ends.
TEST(RealClientRequests, AsynchronousRequestsEndWithAFailureOrTheirLimit)
{
    std::string error;
    auto live = StartClient(false, error);
    ASSERT_TRUE(live.client) << error;
    TRpcClient& client = *live.client;
    TAccountIn account;
    account.url = "http://127.0.0.1:1/";
    account.email_addr = "Me@Example.org";
    account.user_name = "me";
    account.passwd = "secret&<";

    TPollOptions options;
    options.limit = kProjectConfigPolls;
    TProjectConfig config;
    // The poll ends as Done with a real failure, not the in-progress code, because nothing answers
    // at the URL.
    EXPECT_EQ(PollProjectConfig(client, account.url, config, options), TPollEnd::Done);
    EXPECT_LT(config.error_num, 0);
    EXPECT_NE(config.error_num, beInProgress);

    options.limit = kAccountPolls;
    TAccountOut out;
    EXPECT_EQ(PollLookupAccount(client, account, out, options), TPollEnd::Done);
    EXPECT_LT(out.error_num, 0);
    EXPECT_NE(out.error_num, beInProgress);
    EXPECT_EQ(PollCreateAccount(client, account, out, options), TPollEnd::Done);
    EXPECT_LT(out.error_num, 0);
    EXPECT_NE(out.error_num, beInProgress);

    options.limit = 4;
    TAcctMgrRpcReply manager;
    // The account manager request stays in progress, so four polls end at the limit.
    EXPECT_EQ(PollAcctMgrRpc(client, account.url, "me", "secret&<", false, manager, options), TPollEnd::Limit);
    EXPECT_EQ(manager.error_num, beInProgress);
    // The poll loop leaves the connection closed.
    EXPECT_FALSE(client.StayOpen());
}

// The desktop, job workers and a wizard share one command connection: each request and the
// poll loop go whole, one at a time, and every answer belongs to its own request.
TEST(RealClientRequests, SharedConnectionServesOneRequestAtATime)
{
    std::string error;
    auto live = StartClient(false, error);
    ASSERT_TRUE(live.client) << error;
    TRpcClient& client = *live.client;
    std::atomic<int> wrong{0};
    // Each jthread joins when it is destroyed, so clearing the vector waits for every thread.
    std::vector<std::jthread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < 15; ++i) {
            wrong += Contains(GetCcConfig(client), "<ncpus>2</ncpus>") ? 0 : 1;
        }
    });
    // Short requests from several threads at once: any gap between one request's open and its
    // exchange lets another request close the connection under it.
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                TClientInfo info;
                // A fresh client's permanent run mode is automatic. Any other answer means a reply
                // that belongs to another request, or a failed one.
                wrong += GetClientStatus(client, info) && info.run_mode.perm == mkAuto ? 0 : 1;
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 15; ++i) {
            TProxyInfo proxy;
            wrong += GetProxySettings(client, proxy) && NetworkAvailable(client) ? 0 : 1;
        }
    });
    // A poll loop of four 100 ms rounds must run whole beside the other threads and end at its
    // limit.
    threads.emplace_back([&] {
        TPollOptions options;
        options.limit = 4;
        options.interval = 100ms;
        TAcctMgrRpcReply reply;
        wrong +=
            PollAcctMgrRpc(client, "http://127.0.0.1:1/", "me", "pw", false, reply, options) == TPollEnd::Limit ? 0 : 1;
    });
    // Joins every thread before `wrong` is read.
    threads.clear();
    EXPECT_EQ(wrong, 0);
}

TEST(RealClientRequests, QuitStopsTheClient)
{
    std::string error;
    auto live = StartClient(false, error);
    ASSERT_TRUE(live.client) << error;
    // The connection is held open, so that its closing by the client after quit can be seen.
    live.client->SetStayOpen(true);
    ASSERT_TRUE(QuitClient(*live.client));
    EXPECT_FALSE(live.client->IsConnected());
    // The client process ends within the default 20 s.
    EXPECT_TRUE(Eventually([&] { return !live.peer->Running(); }));
}

} // namespace
} // namespace hm::test
