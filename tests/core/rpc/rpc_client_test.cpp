/*
 * Tests TRpcClient against fake servers on the loopback address, using recorded client replies
 * where possible. It checks how requests are framed and how replies are read whole, whether they
 * arrive in pieces, run together or land in a reused string. It also covers keeping and replacing
 * connections, the password challenge and the single retry after a refusal. The remaining tests
 * check success and error verdicts, the mapping of error texts, the port range, behavior without a
 * host, reachability, what trace lines may contain, and case-insensitive parsing of the debug
 * switches.
 */
#include "core/foundation/digest.h"
#include "core/rpc/rpc_client.h"
#include "peer/loopback.h"
#include "rpc_test_util.h"
#include "support/fake_rpc_server.h"
#include "support/log_collector.h"
#include "support/test_data.h"

#include <cstdio>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hm::test {

namespace {

constexpr const char* kLocal = "127.0.0.1";

// A request as the fake server logs it: the body between the wrapper tags, without the terminator.
std::string Wrapped(const std::string& body)
{
    return "<boinc_gui_rpc_request>\n" + body + "</boinc_gui_rpc_request>";
}

// Call returns replies without their terminator. This removes at most one 0x03, only when it is
// the last byte, and leaves an empty string empty.
std::string WithoutTerminator(std::string message)
{
    if (!message.empty() && message.back() == '\x03') {
        message.pop_back();
    }
    return message;
}

TEST(RpcClient, FramesRequestsAndReturnsRepliesWithoutTerminator)
{
    const std::string reply = ReadTestData("boinc-7.20/empty/get_cc_status.txt");
    // Two copies of the reply, one for each call below.
    TFakeRpcServer server(fake::Answer({reply, reply}));
    TRpcClient client(kLocal, server.Port(), "", false, 2000, 2000);
    ASSERT_TRUE(client.Open());

    // The body goes between the wrapper tags as it stands: no escaping, no added line end.
    EXPECT_EQ(client.Call("<get_cc_status/>"), WithoutTerminator(reply));
    // The body's own line ends reach the server unchanged.
    EXPECT_EQ(client.Call("<get_messages>\n  <seqno>7</seqno>\n</get_messages>\n"), WithoutTerminator(reply));
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{
                                     Wrapped("<get_cc_status/>"),
                                     Wrapped("<get_messages>\n  <seqno>7</seqno>\n</get_messages>\n"),
                                 }));
    EXPECT_FALSE(client.Timeout());
    EXPECT_TRUE(client.Authorized());
    // Both calls went over the single connection opened above.
    EXPECT_EQ(server.Connections(), 1);
}

TEST(RpcClient, ReturnsRepliesWholeHoweverTheyArrive)
{
    std::string big;
    // Messages are appended until the text reaches 300 KiB, well past 64 KiB, so the reply cannot
    // fit any single small read.
    for (int i = 0; big.size() < 300 * 1024; ++i) {
        big += "<msg>\n    <seqno>" + std::to_string(i) + "</seqno>\n    <body><![CDATA[text]]></body>\n</msg>\n";
    }
    const struct
    {
        const char* name;
        std::string reply;
        // The size of the chunks the fake server writes. 1 << 20 covers the whole recording at
        // once, 1 sends byte by byte, and 7001 splits the reply at uneven offsets.
        std::size_t piece;
    } cases[] = {
        {"recorded state in one piece", ReadTestData("boinc-7.20/demo/get_state.txt"), 1 << 20},
        {"1-byte pieces", FakeReply("<success/>\n"), 1},
        {"more than 64 KiB in odd pieces", FakeReply(big), 7001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeRpcServer server([&c](TFakeSession& session) {
            if (session.ReadRequest()) {
                session.SendInPieces(c.reply, c.piece);
            }
            // The server keeps the connection open after replying, so the client must find the end
            // of the reply from the terminator, not from the connection closing.
            session.HoldOpen();
        });
        TRpcClient client(kLocal, server.Port(), "", true, 2000, 2000);
        EXPECT_EQ(client.Call("<get_state/>"), WithoutTerminator(c.reply));
        EXPECT_FALSE(client.Timeout());
    }
}

// A reply string handed back lends its storage to the next read: nothing of the old reply may
// show through, whatever the sizes, and between two long replies the connection keeps no block of
// their size beside the caller's.
TEST(RpcClient, AReplyHandedBackHoldsOnlyTheNextReply)
{
    std::vector<std::string> replies;
    // (long replies a little longer or shorter than the one before, within the bytes a buffer keeps
    // spare for that and beyond them)
    for (const std::size_t size : {200 * 1024, 100 * 1024, 10, 300 * 1024, 70 * 1024, 70 * 1024 + 100, 70 * 1024 + 5000,
                                   70 * 1024 - 30, 200 * 1024}) {
        // Each reply is filled with its own letter ('a' + index), so any bytes left over from a
        // longer earlier reply would show up as the wrong letter.
        replies.push_back(FakeReply("<x>" + std::string(size, static_cast<char>('a' + replies.size())) + "</x>\n"));
    }
    TFakeRpcServer server(fake::Answer(replies));
    TRpcClient client(kLocal, server.Port(), "", true, 2000, 2000);
    std::string reply;
    for (const std::string& expected : replies) {
        // The same string is passed every time, so each reply is written into storage that held
        // the one before.
        client.Call("<get_state/>", reply);
        ASSERT_EQ(reply, WithoutTerminator(expected));
        if (expected.size() > 64 * 1024) {
            // After a reply longer than 64 KiB, the client's own buffer must be under 64 KiB
            // again.
            EXPECT_LT(client.BufferCapacity(), 64u * 1024) << expected.size();
        }
    }
    EXPECT_FALSE(client.Timeout());
}

TEST(RpcClient, KeepsBytesAfterTheTerminatorForTheNextReply)
{
    for (const std::size_t size : {10, 100 * 1024}) {
        SCOPED_TRACE(size);
        const std::string first = FakeReply("<first>" + std::string(size, 'x') + "</first>\n");
        const std::string second = FakeReply("<second/>\n");
        TFakeRpcServer server([&](TFakeSession& session) {
            if (session.ReadRequest()) {
                // Both replies go out in one write, so the second arrives together with the first.
                session.Send(first + second);
            }
            session.HoldOpen();
        });
        TRpcClient client(kLocal, server.Port(), "", true, 2000, 2000);
        EXPECT_EQ(client.Call("<a/>"), WithoutTerminator(first));
        // Exactly the second reply's bytes stay buffered after the first reply is returned.
        EXPECT_EQ(client.BufferedBytes(), second.size());
        // The server answers nothing more: the second reply comes from what was read already.
        EXPECT_EQ(client.Call("<b/>"), WithoutTerminator(second));
        EXPECT_EQ(client.BufferedBytes(), 0u);
        EXPECT_FALSE(client.Timeout());
    }
}

TEST(RpcClient, OpenKeepsALiveConnectionAndReplacesOneTheClientClosed)
{
    const std::string reply = FakeReply("<success/>\n");
    // Each connection serves two requests and then ends, so every second call is followed by a
    // closed connection.
    TFakeRpcServer server([&](TFakeSession& session) {
        // Two requests per connection, then hang up, as a client does after a refusal.
        for (int i = 0; i < 2 && session.ReadRequest(); ++i) {
            session.Send(reply);
        }
    });
    TRpcClient client(kLocal, server.Port(), "", false, 2000, 2000);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(client.Open()) << i;
        EXPECT_TRUE(client.CallForSuccess("<run_benchmarks/>")) << i;
        // After the second call on a connection, this waits up to 200 × 5 ms = 1 s for the client
        // to notice the hang-up. The next Open must then connect again.
        for (int wait = 0; i % 2 == 1 && client.IsConnected() && wait < 200; ++wait) {
            usleep(5000);
        }
    }
    // Four calls were made over two connections, so Open reused each connection while it was
    // alive.
    EXPECT_EQ(server.Connections(), 2);
}

// The password challenge against the recorded reply of a real client: the hash must be the one
// the recording tool computed for that nonce and password.
TEST(RpcClient, AnswersThePasswordChallenge)
{
    const std::string capture = ReadTestData("boinc-7.20/empty/capture.json");
    // 12 is the length of "<nonce_hash>", and the hash that follows it is 32 hex characters long.
    const std::size_t at = capture.find("<nonce_hash>") + 12;
    const std::string recordedHash = capture.substr(at, 32);
    const struct
    {
        const char* password;
        std::string hash;
    } cases[] = {
        {"s3cret-pw", recordedHash},
        // md5("1797119991.151358"): an empty password still hashes the nonce.
        {"", "118f6c988bc425f16f48ad92bd6f175b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        TFakeRpcServer server(
            fake::Answer({ReadTestData("boinc-7.20/empty/auth1.txt"), ReadTestData("boinc-7.20/empty/auth2.txt")}));
        // The password given to the constructor is not the one hashed; Authenticate uses its
        // argument, as the empty-password row shows.
        TRpcClient client(kLocal, server.Port(), "unused", true, 2000, 2000);
        EXPECT_TRUE(client.Authenticate(c.password));
        EXPECT_TRUE(client.Authorized());
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0], Wrapped("<auth1/>"));
        EXPECT_EQ(requests[1], Wrapped("<auth2>\n<nonce_hash>" + c.hash + "</nonce_hash>\n</auth2>"));
    }
}

TEST(RpcClient, AuthenticateFailsWithoutNonceOrOnRefusal)
{
    // Without a nonce, authentication stops after the first request. With a refusal, it stops
    // after the second.
    const struct
    {
        const char* name;
        std::vector<std::string> replies;
        std::size_t requests;
    } cases[] = {
        {"no nonce", {FakeReply("<error>missing</error>\n")}, 1},
        {"refused",
         {ReadTestData("boinc-7.20/empty/auth1.txt"), ReadTestData("boinc-7.20/empty/auth2_wrong_password.txt")},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeRpcServer server(fake::Answer(c.replies));
        TRpcClient client(kLocal, server.Port(), "pw", true, 2000, 2000);
        EXPECT_FALSE(client.Authenticate("pw"));
        EXPECT_FALSE(client.Authorized());
        EXPECT_EQ(server.Requests().size(), c.requests);
    }
}

// A refused request is sent twice at most, with one authentication between.
TEST(RpcClient, CallAuthenticatesOnceAfterARefusal)
{
    const std::string refused = ReadTestData("boinc-7.20/empty/noauth_get_notices_after_unauthorized.txt");
    const std::string nonce = ReadTestData("boinc-7.20/empty/auth1.txt");
    const std::string accepted = ReadTestData("boinc-7.20/empty/auth2.txt");
    const std::string config = ReadTestData("boinc-7.20/empty/get_cc_config.txt");
    const struct
    {
        const char* name;
        std::string lastReply;
        std::string result;
        bool authorized;
        const char* traceLine;
    } cases[] = {
        {"accepted after authenticating", config, WithoutTerminator(config), true, ": authorized"},
        {"refused twice in a row", refused, "", false, ": not authorized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TScopedSwitches switches(true, false);
        TLogCollector log;
        // The replies are used in order: a refusal of the request, the nonce, the acceptance of
        // the hash, then the answer to the resent request.
        TFakeRpcServer server(fake::Answer({refused, nonce, accepted, c.lastReply}));
        TRpcClient client(kLocal, server.Port(), "s3cret-pw", true, 2000, 2000);
        // On the refusal, Call authenticates once and resends. If the resent request is refused
        // again, Call returns an empty string.
        EXPECT_EQ(client.Call("<get_cc_config/>"), c.result);
        EXPECT_EQ(client.Authorized(), c.authorized);
        EXPECT_FALSE(client.Timeout());
        const auto requests = server.Requests();
        // Exactly four requests means there is no second authentication and no third attempt. The
        // third request holds the hash and is not compared here.
        ASSERT_EQ(requests.size(), 4u);
        EXPECT_EQ(requests[0], Wrapped("<get_cc_config/>"));
        EXPECT_EQ(requests[1], Wrapped("<auth1/>"));
        EXPECT_EQ(requests[3], Wrapped("<get_cc_config/>"));
        EXPECT_TRUE(log.Contains(c.traceLine));
    }
}

TEST(RpcClient, CallForSuccessTakesTheFirstSuccessOrErrorElement)
{
    const struct
    {
        const char* name;
        std::string reply;
        bool success;
        const char* errorLine; // an error-level log line, when one is expected
    } cases[] = {
        {"recorded success", ReadTestData("boinc-7.20/demo/abort_result.txt"), true, nullptr},
        {"recorded error", ReadTestData("boinc-7.20/demo/suspend_result_unknown_name.txt"), false,
         "client returned: no such result"},
        {"error before success", FakeReply("<error>busy</error>\n<success/>\n"), false, "client returned: busy"},
        {"success holding 0", FakeReply("<success>0</success>\n"), false, nullptr},
        {"neither", FakeReply("<status>0</status>\n"), false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Error-level lines are collected to check that only a reply with an error element logs
        // one, and that the line quotes the client's error text.
        TScopedSwitches switches(false, true);
        TLogCollector log;
        TFakeRpcServer server(fake::Answer({c.reply}));
        TRpcClient client(kLocal, server.Port(), "", true, 2000, 2000);
        // Only an empty success element that comes before any error element counts as success. A
        // success element holding 0, or a status element alone, fails without logging an error.
        EXPECT_EQ(client.CallForSuccess("<abort_result/>"), c.success);
        bool sawError = false;
        for (const auto& line : log.Lines()) {
            if (line.level == llError) {
                sawError = true;
                // If a row expects no error line but one appears anyway, this searches for text
                // that cannot be in it, so the test fails and shows the line.
                EXPECT_NE(line.text.find(c.errorLine ? c.errorLine : "no error line"), std::string::npos) << line.text;
            }
        }
        EXPECT_EQ(sawError, c.errorLine != nullptr);
        // Whatever the verdict, the raw reply is logged.
        EXPECT_TRUE(log.Contains("client reply: <boinc_gui_rpc_reply>"));
    }
}

TEST(RpcClient, ErrorCodeOfMapsReplyTexts)
{
    // Texts are matched case-sensitively, so "Missing url" falls back to beNotFound, the same as
    // an empty reply. The recorded successful lookup gives 0.
    const struct
    {
        std::string reply;
        std::int32_t code;
    } cases[] = {
        {ReadTestData("boinc-7.20/empty/noauth_second_unauthorized.txt"), beAuthentication},
        {ReadTestData("boinc-7.20/empty/project_attach_missing_authenticator.txt"), beAuthentication},
        {"<error>Missing URL</error>", beMissingUrl},
        {ReadTestData("boinc-7.20/empty/project_attach_again.txt"), beAlreadyAttached},
        {ReadTestData("boinc-7.20/empty/lookup_account.txt"), 0},
        {"<error>Missing url</error>", beNotFound}, // case-sensitive
        {"", beNotFound},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorCodeOf(c.reply), c.code) << c.reply;
    }
}

TEST(RpcClient, PortsOutsideTheRangeBecomeTheDefault)
{
    const struct
    {
        int given;
        int kept;
    } cases[] = {{0, 31416}, {70000, 31416}, {-1, 31416}, {65536, 31416}, {1, 1}, {65535, 65535}, {1043, 1043}};
    for (const auto& c : cases) {
        TRpcClient client(kLocal, c.given, "", false, 100, 100);
        EXPECT_EQ(client.Port(), c.kept) << c.given;
    }
}

TEST(RpcClient, NoFallbackForOtherPorts)
{
    TLogCollector log;
    // When the given port cannot be reached, the client stays on it and logs no switch to another
    // port.
    const int port = ClosedLoopbackPort();
    TRpcClient client(kLocal, port, "", false, 1000, 1000);
    EXPECT_FALSE(client.Open());
    EXPECT_TRUE(client.Timeout());
    EXPECT_EQ(client.Port(), port);
    EXPECT_FALSE(log.Contains("Switched to port"));
}

TEST(RpcClient, WithoutHostEveryOperationFails)
{
    // Without a host, Open fails and is reported as a timeout, Close returns false, and Call
    // returns an empty string.
    TRpcClient client("", 31416, "pw", true, 100, 100);
    EXPECT_FALSE(client.Open());
    EXPECT_TRUE(client.Timeout());
    EXPECT_FALSE(client.Close());
    EXPECT_EQ(client.Call("<get_state/>"), "");
    EXPECT_FALSE(client.IsConnected());
}

TEST(RpcClient, IsClientReachable)
{
    TFakeRpcServer server(fake::Silent());
    // A listening server is enough to count as reachable; the client needs no reply.
    EXPECT_TRUE(IsClientReachable(kLocal, server.Port()));
    EXPECT_FALSE(IsClientReachable(kLocal, ClosedLoopbackPort()));
}

TEST(RpcClient, TraceLinesCarryHostAndNumberButNeverThePassword)
{
    const std::string password = "s3cret-pw";
    const std::string nonce = "1797119991.151358";
    TScopedSwitches switches(true, true);
    TLogCollector log;
    // The first reply refuses the command, so the trace must also cover the authentication that
    // follows before the success.
    TFakeRpcServer server(fake::Answer({ReadTestData("boinc-7.20/empty/noauth_get_notices_after_unauthorized.txt"),
                                        ReadTestData("boinc-7.20/empty/auth1.txt"),
                                        ReadTestData("boinc-7.20/empty/auth2.txt"), FakeReply("<success/>\n")}));
    {
        TRpcClient client(kLocal, server.Port(), password, true, 2000, 2000);
        EXPECT_TRUE(client.CallForSuccess("<set_run_mode><auto/></set_run_mode>"));
        EXPECT_GE(client.ConnectionNumber(), 1);
        // The connection number stays between 1 and 65535, so it fits the four hex digits of the
        // prefix.
        EXPECT_LE(client.ConnectionNumber(), 65535);
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "127.0.0.1 #%04x: ", client.ConnectionNumber());
        // Closing before reading the log makes sure the disconnect line is among the lines
        // checked.
        client.Close();
        const auto lines = log.Lines();
        ASSERT_GE(lines.size(), 5u); // connected, authorized, client reply, client returned, disconnected
        for (const auto& line : lines) {
            EXPECT_TRUE(line.text.starts_with(prefix)) << line.text;
            EXPECT_EQ(line.computer, "");
            // Neither the password nor the hash sent in the challenge answer, md5 of the nonce
            // followed by the password, may appear in any line.
            for (const std::string& secret : {password, Md5Hex(nonce + password)}) {
                EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
            }
        }
    }
}

TEST(DebugSwitches, ParsedWithoutRegardToCase)
{
    const struct
    {
        std::vector<const char*> arguments;
        bool trace;
        bool dump;
    } cases[] = {
        {{"hivemeter"}, false, false},
        {{"hivemeter", "-d"}, true, true},
        {{"hivemeter", "-DS"}, true, false},
        {{"hivemeter", "-dr"}, false, true},
        {{"hivemeter", "-ds", "-Dr"}, true, true},
        {{"hivemeter", "-dx", "d", "--ds"}, false, false},
    };
    for (const auto& c : cases) {
        // Each row starts with both switches off, and they are restored when the row's scope ends.
        TScopedSwitches switches(false, false);
        // The argument list includes the program name first, just as main receives it.
        ParseDebugSwitches(static_cast<int>(c.arguments.size()), c.arguments.data());
        EXPECT_EQ(DebugSwitches().trace.load(), c.trace) << c.arguments.back();
        EXPECT_EQ(DebugSwitches().dump.load(), c.dump) << c.arguments.back();
    }
}

} // namespace
} // namespace hm::test
