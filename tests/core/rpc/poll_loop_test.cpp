#include "core/rpc/account_requests.h"
#include "request_test_util.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace hm::test {
namespace {

using namespace std::chrono_literals;

std::string PollReply(const char* element, int number)
{
    return "<" + std::string(element) + ">\n<error_num>" + std::to_string(number) + "</error_num>\n</" + element +
           ">\n";
}

// Answers the request with success and every poll with "in progress", for ever, as a real
// client does for an account manager it cannot reach.
TFakeScript ForeverInProgress()
{
    return Responder([](const std::string& request) {
        return request.find("_poll") != std::string::npos ? PollReply("acct_mgr_rpc_reply", beInProgress)
                                                          : std::string("<success/>\n");
    });
}

std::size_t CountOf(const std::vector<std::string>& requests, const std::string& part)
{
    std::size_t count = 0;
    for (const auto& request : requests) {
        count += request.find(part) != std::string::npos ? 1 : 0;
    }
    return count;
}

// A poll that never finishes ends at its limit, over one connection that is closed afterwards,
// and the connection's mutex is held for the whole span.
TEST(PollLoop, EndsAtItsLimitHoldingTheConnection)
{
    TFakeRpcServer server(ForeverInProgress());
    TRpcClient client(kLocal, server.Port(), "", false, kWait, kWait);
    std::vector<int> progress;
    std::atomic<bool> lockedOut{true};
    TPollOptions options;
    options.limit = 5;
    options.interval = 30ms;
    options.progress = [&](int polls) {
        progress.push_back(polls);
        std::thread other([&] { lockedOut = lockedOut && !client.TryLockFor(0ms).owns_lock(); });
        other.join();
    };
    TAcctMgrRpcReply reply;
    EXPECT_EQ(PollAcctMgrRpc(client, "http://am/", "me", "pw", false, reply, options), TPollEnd::Limit);
    EXPECT_EQ(reply.error_num, beInProgress);
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(lockedOut);
    const auto requests = server.Requests();
    EXPECT_EQ(CountOf(requests, "<acct_mgr_rpc>"), 1u);
    EXPECT_EQ(CountOf(requests, "<acct_mgr_rpc_poll/>"), 5u);
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_FALSE(client.StayOpen());
    EXPECT_FALSE(client.IsConnected());
}

// The stop token ends the loop during its wait, at once.
TEST(PollLoop, StopsWhenCancelled)
{
    TFakeRpcServer server(ForeverInProgress());
    TRpcClient client(kLocal, server.Port(), "", true, kWait, kWait);
    std::stop_source source;
    TPollOptions options;
    options.limit = 1000;
    options.interval = 10s;
    options.stop = source.get_token();
    std::jthread canceller;
    options.progress = [&](int) {
        canceller = std::jthread([&] {
            std::this_thread::sleep_for(100ms);
            source.request_stop();
        });
    };
    TAcctMgrRpcReply reply;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PollAcctMgrRpc(client, "", "", "", true, reply, options), TPollEnd::Cancelled);
    // Far below one interval: the wait did not run out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(CountOf(server.Requests(), "_poll"), 1u);
    // A connection that was to stay open stays open.
    EXPECT_TRUE(client.StayOpen());
    EXPECT_TRUE(client.IsConnected());
}

// How a request and its polls can end, and the number the record is left with.
TEST(PollLoop, EndsAndTheirNumbers)
{
    const struct
    {
        const char* name;
        std::vector<std::string> replies; // the request's, then each poll's
        TPollEnd end;
        std::int32_t number;
        std::size_t polls;
    } cases[] = {
        {"done after two polls",
         {"<success/>\n", PollReply("project_attach_reply", -204), PollReply("project_attach_reply", 0)},
         TPollEnd::Done,
         0,
         2},
        {"the client's failure", {"<success/>\n", PollReply("project_attach_reply", -107)}, TPollEnd::Done, -107, 1},
        {"refused request: nothing polled",
         {"<error>Missing authenticator</error>\n"},
         TPollEnd::Refused,
         beAuthentication,
         0},
        {"an old client that does not know the poll",
         {"<success/>\n", "<error>unrecognized op: project_attach_poll/</error>\n"},
         TPollEnd::Done,
         -1,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> messages;
        for (const auto& reply : c.replies) {
            messages.push_back(FakeReply(reply));
        }
        TFakeRpcServer server(fake::Answer(messages));
        TRpcClient client(kLocal, server.Port(), "", false, kWait, kWait);
        TPollOptions options;
        options.interval = 10ms;
        TProjectAttachReply reply;
        EXPECT_EQ(PollProjectAttach(client, "http://p/", "auth", reply, options), c.end);
        EXPECT_EQ(reply.error_num, c.number);
        EXPECT_EQ(CountOf(server.Requests(), "_poll"), c.polls);
    }
}

// A poll that gets no reply ends the loop with a lost connection instead of waiting out the
// limit, and a poll record keeps the project configuration the client sent.
TEST(PollLoop, LostConnectionAndProjectConfiguration)
{
    {
        TFakeRpcServer server([](TFakeSession& session) {
            if (session.ReadRequest()) {
                session.Send(FakeReply("<success/>\n"));
            }
            if (session.ReadRequest()) {
                session.Send(FakeReply("<account_out>\n<error_num>-204</error_num>\n"));
            }
            session.ReadRequest(); // then closed without a reply
        });
        TRpcClient client(kLocal, server.Port(), "", false, kWait, kWait);
        TPollOptions options;
        options.interval = 10ms;
        TAccountIn account;
        TAccountOut out;
        EXPECT_EQ(PollLookupAccount(client, account, out, options), TPollEnd::Lost);
        EXPECT_EQ(out.error_num, beNoConnection);
    }
    {
        TFakeRpcServer server(
            fake::Answer({FakeReply("<success/>\n"), FakeReply(PollReply("project_config", -204)),
                          FakeReply("<project_config>\n<name>Demo</name>\n<uses_username/>\n"
                                    "<min_passwd_length>8</min_passwd_length>\n</project_config>\n")}));
        TRpcClient client(kLocal, server.Port(), "", false, kWait, kWait);
        TPollOptions options;
        options.limit = kProjectConfigPolls;
        options.interval = 10ms;
        TProjectConfig config;
        EXPECT_EQ(PollProjectConfig(client, "http://p/", config, options), TPollEnd::Done);
        EXPECT_EQ(config.error_num, 0);
        EXPECT_EQ(config.name, "Demo");
        EXPECT_TRUE(config.uses_username);
        EXPECT_EQ(config.min_passwd_length, 8);
    }
}

} // namespace
} // namespace hm::test
