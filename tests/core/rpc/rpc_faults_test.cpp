/*
 * Drives TRpcClient against loopback fake servers that misbehave in set ways: refusing, staying
 * silent, cutting replies short, trickling bytes or sending too much. Each failing call must end
 * with the operation's failure value, with Timeout() set, and within a bound built from the
 * client's two time-outs. Every test builds its server first, takes its Port, and only then
 * creates the client, so the server is listening before the first connect. The later tests move
 * the blocking call onto a second thread and use Interrupt, ClearInterrupt and the client's lock.
 * They check that a blocked connect or read ends at once and that the client works again
 * afterwards.
 */
#include "core/rpc/rpc_client.h"
#include "rpc_test_util.h"
#include "support/fake_rpc_server.h"
#include "support/log_collector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace hm::test {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr const char* kLocal = "127.0.0.1";
// Milliseconds, passed as both of the client's time-outs in the short tests; the first test's
// bound becomes 2 × 400 + 1500 = 2300 ms.
constexpr int kTimeout = 400;
// What a failed operation may take beyond its time-outs on a busy machine.
constexpr auto kSlack = 1500ms;

// Elapsed time since start, truncated to whole milliseconds, for the EXPECT_LT time bounds.
std::chrono::milliseconds Since(TClock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
}

// Every way a peer can fail us ends in Timeout and the operation's failure value, within the
// operation's time-outs, without an exception.
TEST(RpcFaults, EveryFailureEndsInTimeoutAndTheFailureValue)
{
    // The first 30 bytes of a complete reply, sent without the rest before the session ends, so
    // the client is left waiting for bytes that never come.
    const std::string half = FakeReply("<success/>\n").substr(0, 30);
    const struct
    {
        const char* name;
        std::function<std::unique_ptr<TFakeRpcServer>()> server; // none: nothing listens
    } cases[] = {
        {"nothing listens", nullptr},
        {"full backlog", [] { return TFakeRpcServer::NotAccepting(); }},
        {"silent", [] { return std::make_unique<TFakeRpcServer>(fake::Silent()); }},
        {"half a reply, then closed",
         [half] {
             return std::make_unique<TFakeRpcServer>([half](TFakeSession& session) {
                 if (session.ReadRequest()) {
                     session.Send(half);
                 }
             });
         }},
        {"web page, then closed",
         [] {
             return std::make_unique<TFakeRpcServer>([](TFakeSession& session) {
                 if (session.ReadRequest()) {
                     session.Send("HTTP/1.1 400 Bad Request\r\nContent-Type: text/html\r\n\r\n<html><body>no</body></html>");
                 }
             });
         }},
        // each byte well within the read time-out, the whole reply far beyond it
        {"a byte every 100 ms",
         [] {
             return std::make_unique<TFakeRpcServer>([](TFakeSession& session) {
                 while (session.ReadRequest()) {
                     session.SendInPieces(FakeReply("<success/>\n<authorized/>\n<nonce>1</nonce>\n"), 1, 100ms);
                 }
             });
         }},
        {"banner ended by 0x03",
         [] {
             return std::make_unique<TFakeRpcServer>(fake::Answer({"<html><body>BOINC GUI RPC 5.8</body></html>\x03"}));
         }},
    };
    const struct
    {
        const char* name;
        std::function<bool(TRpcClient&)> failed; // true when the answer is the failure value
    } operations[] = {
        {"Call", [](TRpcClient& client) { return client.Call("<get_state/>").empty(); }},
        {"CallForSuccess", [](TRpcClient& client) { return !client.CallForSuccess("<run_benchmarks/>"); }},
        {"Authenticate", [](TRpcClient& client) { return !client.Authenticate("pw") && !client.Authorized(); }},
    };
    for (const auto& c : cases) {
        for (const auto& operation : operations) {
            SCOPED_TRACE(std::string(c.name) + " / " + operation.name);
            // A case without a factory has no server, and ClosedLoopbackPort supplies a loopback
            // port to connect to with nothing listening.
            auto server = c.server ? c.server() : nullptr;
            const int port = server ? server->Port() : ClosedLoopbackPort();
            // The fourth argument is false, so the connect happens in Open below and its time is
            // counted; the tests that pass true expect the client to be connected right after
            // construction.
            TRpcClient client(kLocal, port, "pw", false, kTimeout, kTimeout);
            const auto start = TClock::now();
            bool failed = false;
            // Short-circuit: when Open fails the operation is not run, and that alone counts as
            // failure; both paths sit inside EXPECT_NO_THROW so any exception fails the case.
            EXPECT_NO_THROW(failed = !client.Open() || operation.failed(client));
            EXPECT_TRUE(failed);
            EXPECT_TRUE(client.Timeout());
            // The bound allows one connect time-out and one read time-out plus slack, 2 × 400 ms +
            // 1500 ms = 2300 ms, so a client that kept waiting past its time-outs would fail here.
            EXPECT_LT(Since(start), std::chrono::milliseconds(2 * kTimeout) + kSlack);
        }
    }
}

// The whole-reply deadline grows with what has arrived: a large reply that comes steadily is read
// even when it takes many read time-outs, while a trickle ends at the deadline with bytes still
// coming.
TEST(RpcFaults, ReplyDeadlineFollowsTheBytesReceived)
{
    // Turns trace on and dump off for this test only; TScopedSwitches puts the old values back
    // when it goes out of scope.
    TScopedSwitches switches(true, false);
    TLogCollector log;
    // 3 << 20 is 3 MiB of filler; sent in 64 KiB pieces every 25 ms it takes 48 pieces, about 1.2
    // s, three times the 400 ms read time-out, yet each gap is far shorter than that time-out.
    const std::string large = FakeReply(std::string(3 << 20, 'x'));
    TFakeRpcServer steady([&large](TFakeSession& session) {
        if (session.ReadRequest()) {
            session.SendInPieces(large, 64 * 1024, 25ms);
        }
    });
    TRpcClient client(kLocal, steady.Port(), "", true, kTimeout, kTimeout);
    // Call's result is one byte shorter than what the server sent, so the client drops the reply's
    // final byte before returning it.
    EXPECT_EQ(client.Call("<get_state/>").size(), large.size() - 1);
    EXPECT_FALSE(client.Timeout());

    const std::string trickled = FakeReply(std::string(200, 'x'));
    TFakeRpcServer trickle([&trickled](TFakeSession& session) {
        if (session.ReadRequest()) {
            // One byte every 20 ms: each gap is well within the read time-out, but more than 200
            // bytes take over 4 s.
            session.SendInPieces(trickled, 1, 20ms);
        }
    });
    TRpcClient slow(kLocal, trickle.Port(), "", true, kTimeout, kTimeout);
    EXPECT_EQ(slow.Call("<get_state/>"), "");
    EXPECT_TRUE(slow.Timeout());
    EXPECT_TRUE(log.Contains("reply not complete after"));
    // the client gave up while the server still had most of the reply to send
    EXPECT_LT(trickle.Sent().size(), trickled.size() / 2);
}

// Names are looked up within the connect time-out too.
TEST(RpcFaults, HostNamesResolveWithinTheConnectTimeout)
{
    TScopedSwitches switches(true, false);
    TLogCollector log;
    TFakeRpcServer server(fake::Silent());
    // 'localhost' has to be resolved before the connect, and the log shows it resolved to the
    // loopback address the server listens on.
    TRpcClient named("localhost", server.Port(), "", false, kTimeout, kTimeout);
    EXPECT_TRUE(named.Open());
    EXPECT_TRUE(log.Contains("connected to 127.0.0.1:" + std::to_string(server.Port())));

    // The .invalid top-level domain is reserved and never resolves, so Open fails in name lookup;
    // the bound is a single connect time-out plus slack, 400 + 1500 ms.
    TRpcClient unknown("no-such-host.invalid", 5, "", false, kTimeout, kTimeout);
    const auto start = TClock::now();
    EXPECT_FALSE(unknown.Open());
    EXPECT_TRUE(unknown.Timeout());
    EXPECT_LT(Since(start), std::chrono::milliseconds(kTimeout) + kSlack);
}

TEST(RpcFaults, RefusesRepliesOverTheCapWithoutKeepingTheMemory)
{
    // The server opens a reply, then pushes up to 66 MiB of filler in 1 MiB sends, stopping as
    // soon as one Send fails, so the client sees a reply that keeps growing.
    TFakeRpcServer server([](TFakeSession& session) {
        if (!session.ReadRequest() || !session.Send("<boinc_gui_rpc_reply>\n")) {
            return;
        }
        const std::string filler(1 << 20, 'x');
        for (int i = 0; i < 66 && session.Send(filler); ++i) {
        }
        session.Send("</boinc_gui_rpc_reply>\n\x03");
    });
    // Time-outs of 5000 ms leave room for the large transfer, so the failure here comes from the
    // size check rather than from the clock.
    TRpcClient client(kLocal, server.Port(), "", true, 5000, 5000);
    EXPECT_EQ(client.Call("<get_state/>"), "");
    EXPECT_TRUE(client.Timeout());
    // A refused reply leaves the connection closed, and a BufferCapacity below 64 shows the
    // receive buffer gave back its memory instead of keeping the megabytes read so far.
    EXPECT_FALSE(client.IsConnected());
    EXPECT_LT(client.BufferCapacity(), 64u);
}

TEST(RpcFaults, AReplyOfExactlyTheCapPasses)
{
    const std::string reply = FakeReply(std::string(1000, 'x'));
    // The server has two identical replies queued, one per request, so the second Call gets the
    // same reply and differs only in the cap it meets.
    TFakeRpcServer server(fake::Answer({reply, reply}));
    TRpcClient client(kLocal, server.Port(), "", true, 2000, 2000);
    // The cap is compared with the reply minus its final byte: a cap of size − 1 lets the reply
    // through whole, while size − 2 refuses it.
    client.SetMaxReply(reply.size() - 1);
    EXPECT_EQ(client.Call("<a/>"), reply.substr(0, reply.size() - 1));
    client.SetMaxReply(reply.size() - 2);
    // The client is opened again before the second request; that Call then returns empty with
    // Timeout set, because the reply is now one byte over the cap.
    EXPECT_TRUE(client.Open());
    EXPECT_EQ(client.Call("<a/>"), "");
    EXPECT_TRUE(client.Timeout());
}

// Another thread breaks a blocked read off at once, and the request's lock is free right after.
TEST(RpcFaults, InterruptEndsABlockedReadAtOnce)
{
    TFakeRpcServer server(fake::Silent());
    // 10 s time-outs make sure that only Interrupt, not a time-out, can end the read within the
    // test's bounds.
    TRpcClient client(kLocal, server.Port(), "", true, 10000, 10000);
    ASSERT_TRUE(client.IsConnected());
    std::promise<void> started;
    TClock::time_point returned;
    std::string reply = "unchanged";
    std::thread caller([&] {
        // The caller holds the client's lock across Call, as a real request would, so the main
        // thread can see whether the lock is still taken.
        auto lock = client.Lock();
        started.set_value();
        reply = client.Call("<get_state/>");
        returned = TClock::now();
    });
    started.get_future().wait();
    // Gives the caller time to block in its read against the silent server before the lock is
    // probed.
    std::this_thread::sleep_for(100ms);
    // The lock is still held, which shows Call is blocked rather than finished.
    EXPECT_FALSE(client.TryLockFor(20ms).owns_lock());
    const auto interrupted = TClock::now();
    client.Interrupt();
    // After Interrupt the caller's Call returns and releases its lock, so this try-lock succeeds
    // well within 2 s.
    EXPECT_TRUE(client.TryLockFor(2s).owns_lock());
    caller.join();
    // Returning within 100 ms of Interrupt, against 10 s time-outs, shows the read was broken off
    // rather than timed out.
    EXPECT_LT(returned - interrupted, 100ms);
    EXPECT_EQ(reply, "");
    EXPECT_TRUE(client.Timeout());

    // Until the owner clears it, the interrupt stands; then the connection works again.
    EXPECT_FALSE(client.Open());
    client.ClearInterrupt();
    EXPECT_TRUE(client.Open());
}

TEST(RpcFaults, InterruptEndsABlockedConnectAtOnce)
{
    auto server = TFakeRpcServer::NotAccepting();
    TRpcClient client(kLocal, server->Port(), "", false, 10000, 10000);
    auto opened = std::async(std::launch::async, [&] {
        const bool result = client.Open();
        return std::make_pair(result, TClock::now());
    });
    // The server never accepts, so Open stays in its connect; 300 ms without a result confirms it
    // is blocked before Interrupt is sent.
    ASSERT_EQ(opened.wait_for(300ms), std::future_status::timeout) << "the connect did not block";
    const auto interrupted = TClock::now();
    client.Interrupt();
    ASSERT_EQ(opened.wait_for(5s), std::future_status::ready);
    const auto [result, returned] = opened.get();
    EXPECT_FALSE(result);
    EXPECT_LT(returned - interrupted, 100ms);
    EXPECT_TRUE(client.Timeout());
}

// Interrupting is safe whatever the owner does at that moment, closing included.
TEST(RpcFaults, InterruptRacesWithOpenAndClose)
{
    // The server answers every request with a success reply and keeps the session open while
    // requests keep arriving within 2 s.
    TFakeRpcServer server([](TFakeSession& session) {
        while (session.ReadRequest(2s) && session.Send(FakeReply("<success/>\n"))) {
        }
    });
    TRpcClient client(kLocal, server.Port(), "", false, 2000, 2000);
    std::atomic<bool> done{false};
    // Interrupts as fast as it can, so interrupts land at arbitrary points inside Open,
    // CallForSuccess and Close.
    std::thread interrupter([&] {
        while (!done) {
            client.Interrupt();
            std::this_thread::yield();
        }
    });
    // Results inside the loop are ignored, since any of them may fail from an interrupt; the test
    // needs only no crash, no hang and a usable client afterwards.
    for (int i = 0; i < 200; ++i) {
        // Clearing at the start of each round lets some Opens succeed between interrupts, so the
        // call and Close get raced too.
        client.ClearInterrupt();
        if (client.Open()) {
            client.CallForSuccess("<run_benchmarks/>");
        }
        client.Close();
    }
    done = true;
    interrupter.join();
    // The interrupter has stopped, so after this clear the client must connect and succeed
    // normally.
    client.ClearInterrupt();
    ASSERT_TRUE(client.Open());
    EXPECT_TRUE(client.CallForSuccess("<run_benchmarks/>"));
}

} // namespace
} // namespace hm::test
