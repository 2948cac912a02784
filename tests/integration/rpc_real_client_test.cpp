#include "core/log/logging.h"
#include "core/rpc/rpc_client.h"
#include "peer/boinc_peer.h"
#include "support/fake_rpc_server.h"
#include "support/log_collector.h"

#include <csignal>
#include <future>
#include <memory>

#include <gtest/gtest.h>

namespace hm::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLocal = "127.0.0.1";
constexpr const char* kPassword = "s3cret-pw";

std::unique_ptr<TBoincPeer> StartPeer(TBoincPeerOptions options, std::string& error)
{
    auto peer = std::make_unique<TBoincPeer>(std::move(options));
    if (!peer->Start(error)) {
        return nullptr;
    }
    return peer;
}

TBoincPeerOptions WithPassword(std::string password, bool demo = false)
{
    TBoincPeerOptions options;
    options.password = std::move(password);
    options.demo = demo;
    return options;
}

// Each case on a fresh connection: a client closes the connection after a wrong hash.
TEST(RealClient, PasswordChallenge)
{
    std::string error;
    auto guarded = StartPeer(WithPassword(kPassword), error);
    ASSERT_TRUE(guarded) << error;
    auto open = StartPeer(WithPassword(""), error);
    ASSERT_TRUE(open) << error;
    const struct
    {
        const char* name;
        TBoincPeer& peer;
        const char* password;
        bool accepted;
    } cases[] = {
        {"right password", *guarded, kPassword, true},
        {"wrong password", *guarded, "s3cret-pX", false},
        {"empty password for a guarded client", *guarded, "", false},
        {"empty password for a client without one", *open, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRpcClient client(kLocal, c.peer.Port(), "", true, 5000, 5000);
        EXPECT_EQ(client.Authenticate(c.password), c.accepted);
        EXPECT_EQ(client.Authorized(), c.accepted);
    }
}

// A request that needs authentication, sent without it: the client refuses, Call authenticates
// once with Pass and sends it again. The relay shows what went over the wire.
TEST(RealClient, CallAuthenticatesOnceAfterARefusal)
{
    std::string error;
    auto peer = StartPeer(WithPassword(kPassword), error);
    ASSERT_TRUE(peer) << error;
    const struct
    {
        const char* name;
        const char* pass;
        bool authorized;
    } cases[] = {
        {"right password", kPassword, true},
        {"wrong password", "not-it", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeRpcServer relay(fake::RelayTo(peer->Port()));
        TRpcClient client(kLocal, relay.Port(), c.pass, true, 5000, 5000);
        const std::string reply = client.Call("<get_cc_config/>\n");
        EXPECT_EQ(client.Authorized(), c.authorized);
        EXPECT_EQ(reply.find("<cc_config>") != std::string::npos, c.authorized) << reply;
        const auto requests = relay.Requests();
        ASSERT_GE(requests.size(), 3u);
        EXPECT_NE(requests[0].find("<get_cc_config/>"), std::string::npos);
        EXPECT_NE(requests[1].find("<auth1/>"), std::string::npos);
        EXPECT_NE(requests[2].find("<auth2>"), std::string::npos);
        // Sent twice at most; the client may hang up after a wrong hash before the second.
        EXPECT_LE(requests.size(), 4u);
        if (requests.size() == 4) {
            EXPECT_EQ(requests[3], requests[0]);
        }
        if (c.authorized) {
            EXPECT_EQ(requests.size(), 4u);
        }
    }
}

// The client's whole state with the demo project: returned whole, and byte for byte what the
// client sent (the relay records its reply as it came).
TEST(RealClient, LargeReplyIsReturnedWholeAndByteExact)
{
    std::string error;
    auto peer = StartPeer(WithPassword(kPassword, true), error);
    ASSERT_TRUE(peer) << error;
    TFakeRpcServer relay(fake::RelayTo(peer->Port()));
    TRpcClient client(kLocal, relay.Port(), kPassword, true, 5000, 5000);
    ASSERT_TRUE(client.Authenticate(kPassword));
    for (const char* request : {"<get_state/>", "<get_messages>\n<seqno>0</seqno>\n</get_messages>\n"}) {
        SCOPED_TRACE(request);
        const std::string reply = client.Call(request);
        const auto sent = relay.Sent();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(reply + '\x03', sent.back());
        EXPECT_TRUE(reply.ends_with("</boinc_gui_rpc_reply>\n"));
    }
    const std::string state = client.Call("<get_state/>");
    EXPECT_GT(state.size(), 10000u);
    for (const char* task : {"demo_done_0", "demo_fail_0", "demo_long_0", "demo_download_0", "demo_quick_0"}) {
        EXPECT_NE(state.find(task), std::string::npos) << task;
    }
    EXPECT_FALSE(client.Timeout());
}

TEST(RealClient, SeveralClientsAtOnce)
{
    std::future<std::pair<std::unique_ptr<TBoincPeer>, std::string>> starts[2];
    for (int i = 0; i < 2; ++i) {
        starts[i] = std::async(std::launch::async, [i] {
            std::string error;
            TBoincPeerOptions options = WithPassword("pw-" + std::to_string(i));
            // Started on a helper thread that ends before the test does.
            options.endWithStarter = false;
            auto peer = StartPeer(std::move(options), error);
            return std::make_pair(std::move(peer), error);
        });
    }
    std::unique_ptr<TBoincPeer> peers[2];
    for (int i = 0; i < 2; ++i) {
        auto [peer, error] = starts[i].get();
        ASSERT_TRUE(peer) << error;
        peers[i] = std::move(peer);
    }
    EXPECT_NE(peers[0]->Port(), peers[1]->Port());
    for (int i = 0; i < 2; ++i) {
        TRpcClient client(kLocal, peers[i]->Port(), "", true, 5000, 5000);
        EXPECT_TRUE(client.Authenticate(peers[i]->Password()));
        EXPECT_FALSE(client.Authenticate(peers[1 - i]->Password()));
    }
    for (auto& peer : peers) {
        const pid_t pid = peer->Pid();
        EXPECT_TRUE(peer->Stop());
        EXPECT_FALSE(peer->Running());
        EXPECT_NE(::kill(pid, 0), 0) << "client " << pid << " still there";
    }
}

// A client listening on 1043 only, reached through a connection made for 31416. Needs both
// well-known ports free, which only a network namespace of its own guarantees.
TEST(PortFallback, RealClientOnTheAlternativePortOnly)
{
    std::string output;
    const int probe = RunCommand({"unshare", "-n", "true"}, 10s, output);
    if (probe != 0) {
        GTEST_SKIP() << "cannot make a private network namespace here (unshare -n: "
                     << (output.empty() ? "exit status " + std::to_string(probe) : output)
                     << "); the port fallback test needs the well-known ports 31416 and 1043 free";
    }
    const int status = RunCommand({"unshare", "-n", HM_FALLBACK_CHILD}, 120s, output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("fallback: all passed"), std::string::npos) << output;
}

} // namespace
} // namespace hm::test
