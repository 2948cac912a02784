/*
 * Tests THttpClient against a loopback test server and a TLS front placed in front of it: the body
 * and User-Agent of a GET, redirects and the final URL, the reason and time bound of each failure,
 * refusal of any https-to-http step, the redirect rule on its own, a proxy with Basic credentials,
 * and cancelling a running request. It also tests the helpers that build the User-Agent and name
 * the Linux distribution. Quick gives each client a fixed agent and a 3 s time-out; tests change
 * the options they need.
 */
#include "core/update/http_client.h"
#include "peer/loopback.h"
#include "support/http_test_server.h"
#include "support/sandbox.h"
#include "tls_front.h"

#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hm::test {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

THttpOptions Quick()
{
    THttpOptions options;
    options.UserAgent = "Hivemeter/1.04 (test) Linux";
    options.Timeout = 3s;
    return options;
}

TEST(HttpClient, GetsTheBodyAndSendsTheUserAgent)
{
    THttpTestServer server;
    server.Route("/feed.xml", HttpBody("<versions/>"));
    THttpClient client(Quick());

    const THttpReply reply = client.Get(server.Url("/feed.xml"));

    EXPECT_TRUE(reply.Ok) << reply.Error;
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(reply.Body, "<versions/>");
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].Method, "GET");
    EXPECT_EQ(server.Requests()[0].Header("User-Agent"), "Hivemeter/1.04 (test) Linux");
}

TEST(HttpClient, FollowsRedirectsAndReportsWhereItEnded)
{
    THttpTestServer server;
    // A relative 301 and then an absolute redirect: both are followed.
    server.Route("/old", HttpRedirect("/middle", 301));
    server.Route("/middle", HttpRedirect(server.Url("/new")));
    server.Route("/new", HttpBody("moved"));
    THttpClient client(Quick());

    const THttpReply reply = client.Get(server.Url("/old"));

    EXPECT_TRUE(reply.Ok) << reply.Error;
    EXPECT_EQ(reply.Body, "moved");
    // reply.Url is where the chain ended, not the address asked for.
    EXPECT_EQ(reply.Url, server.Url("/new"));
    EXPECT_EQ(server.RequestCount(), 3u);
}

// Every failure answers !Ok with a reason, no body, and within the time-out and a margin.
TEST(HttpClient, EveryFailureIsReportedWithoutABody)
{
    THttpTestServer server;
    server.Route("/error", HttpBody("oops", 500));
    server.Route("/slow", HttpBody("late").After(20s));
    server.Route("/endless", HttpEndless());
    // The body is 5 bytes but the header declares 64 MiB, above the 1 MiB limit below, so the
    // reply is refused on the declared size.
    server.Route("/declared-huge", HttpBody("short").Declaring(std::size_t{64} << 20));
    server.Route("/loop", HttpRedirect("/loop"));
    server.Route("/to-ftp", HttpRedirect("ftp://127.0.0.1/file"));
    server.Route("/to-file", HttpRedirect("file:///etc/passwd"));
    // Nothing listens on this port; the empty reason below matches any error text, since find of
    // an empty string returns 0.
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/";

    const struct
    {
        std::string url;
        std::string reason; // a part of the error text
    } cases[] = {
        {server.Url("/nothing"), "404"},
        {server.Url("/error"), "500"},
        {server.Url("/slow"), "imed out"},
        {server.Url("/endless"), "larger than"},
        {server.Url("/declared-huge"), "larger than"},
        {server.Url("/loop"), "too many redirects"},
        {server.Url("/to-ftp"), "refused redirect"},
        {server.Url("/to-file"), "refused redirect"},
        {closed, ""},
        {"file:///etc/passwd", "not an http"},
        {"ftp://127.0.0.1/", "not an http"},
    };
    THttpOptions options = Quick();
    options.Timeout = 500ms;
    // 1u << 20 is 1048576 bytes, the body limit that ends the endless route.
    options.BodyLimit = 1u << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        THttpClient client(options);
        const auto start = TClock::now();
        const THttpReply reply = client.Get(c.url);
        const auto took = TClock::now() - start;
        EXPECT_FALSE(reply.Ok);
        EXPECT_TRUE(reply.Body.empty());
        EXPECT_FALSE(reply.Error.empty());
        EXPECT_NE(reply.Error.find(c.reason), std::string::npos) << reply.Error;
        // Every case, including the 20 s slow route, must finish well inside 10 s with the 500 ms
        // time-out.
        EXPECT_LT(took, 10s);
    }
}

TEST(HttpClient, HttpsIsReadAndNeverLeadsBackToHttp)
{
    TSandbox sandbox;
    THttpTestServer server;
    // The TLS front serves the same routes over https; its CA file, set below, is what makes its
    // certificate trusted.
    TTlsFront front(server.Port(), sandbox.Path());
    server.Route("/feed.xml", HttpBody("secure"));
    server.Route("/to-https", HttpRedirect(front.Url("/feed.xml")));
    server.Route("/to-http", HttpRedirect(server.Url("/feed.xml")));
    server.Route("/up-then-down", HttpRedirect(front.Url("/to-http")));
    THttpOptions options = Quick();
    options.CaFile = front.CaFile();

    const THttpReply direct = THttpClient(options).Get(front.Url("/feed.xml"));
    EXPECT_TRUE(direct.Ok) << direct.Error;
    EXPECT_EQ(direct.Body, "secure");
    const THttpReply upgraded = THttpClient(options).Get(server.Url("/to-https"));
    EXPECT_TRUE(upgraded.Ok) << upgraded.Error;
    EXPECT_EQ(upgraded.Url, front.Url("/feed.xml"));

    // The first URL redirects from https to http at once; the second goes http, then https, then
    // back to http. Both must be refused.
    for (const std::string& url : {front.Url("/to-http"), server.Url("/up-then-down")}) {
        SCOPED_TRACE(url);
        const std::size_t before = server.RequestCount();
        const THttpReply downgraded = THttpClient(options).Get(url);
        EXPECT_FALSE(downgraded.Ok);
        EXPECT_NE(downgraded.Error.find("refused redirect to http://"), std::string::npos) << downgraded.Error;
        const auto requests = server.Requests();
        ASSERT_GT(requests.size(), before);
        // The last request the plain server saw is /to-http forwarded by the front, so the http
        // feed address was never fetched.
        EXPECT_EQ(requests.back().Target, "/to-http") << "the http address was never asked";
    }

    // A certificate nobody vouches for is refused.
    const THttpReply untrusted = THttpClient(Quick()).Get(front.Url("/feed.xml"));
    EXPECT_FALSE(untrusted.Ok);
    EXPECT_TRUE(untrusted.Body.empty());
}

TEST(HttpClient, RedirectRule)
{
    const struct
    {
        const char* from;
        const char* to;
        bool allowed;
    } cases[] = {
        {"http://a/x", "http://b/y", true},   {"http://a/x", "https://b/y", true},
        {"https://a/x", "https://b/y", true}, {"HTTPS://a/x", "HTTPS://b/y", true},
        {"https://a/x", "http://a/x", false}, {"HTTPS://a/x", "Http://a/x", false},
        {"http://a/x", "ftp://a/x", false},   {"http://a/x", "file:///etc/passwd", false},
        {"http://a/x", "/relative", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RedirectAllowed(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
    }
}

TEST(HttpClient, GoesThroughAProxyWithBasicCredentials)
{
    // The password holds a colon, which is sent as it is after the user and the joining colon.
    const auto proxy = THttpTestServer::Proxy("reader", "s3cr:et");
    proxy->Route("/feed.xml", HttpBody("via proxy"));
    // Nothing listens at the origin: only the proxy can answer.
    const std::string origin = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/feed.xml";

    THttpOptions options = Quick();
    options.Proxy = {
        .Host = "127.0.0.1", .Port = proxy->Port(), .UseAuth = true, .User = "reader", .Password = "s3cr:et"};
    const THttpReply good = THttpClient(options).Get(origin);
    EXPECT_TRUE(good.Ok) << good.Error;
    EXPECT_EQ(good.Body, "via proxy");

    options.Proxy.Password = "wrong";
    const THttpReply refused = THttpClient(options).Get(origin);
    EXPECT_FALSE(refused.Ok);
    // With the wrong password the proxy answers 407 and the reply is not Ok.
    EXPECT_EQ(refused.Status, 407);

    const auto requests = proxy->Requests();
    ASSERT_FALSE(requests.empty());
    // Through a proxy the request target is the full origin URL.
    EXPECT_EQ(requests[0].Target, origin);
    EXPECT_EQ(requests[0].Header("Proxy-Authorization"), "Basic " + Base64("reader:s3cr:et"));
}

TEST(HttpClient, CancelEndsARunningRequestAtOnce)
{
    THttpTestServer server;
    server.Route("/slow", HttpBody("late").After(20s));
    THttpOptions options = Quick();
    options.Timeout = 25s;
    THttpClient client(options);

    THttpReply reply;
    std::thread fetch([&] { reply = client.Get(server.Url("/slow")); });
    // Waits up to 500 × 10 ms = 5 s for the request to reach the server, so Cancel hits a running
    // request.
    for (int i = 0; i < 500 && server.RequestCount() == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    const auto start = TClock::now();
    // Cancel is called from this thread while Get blocks in the other.
    client.Cancel();
    fetch.join();
    const auto took = TClock::now() - start;

    EXPECT_FALSE(reply.Ok);
    EXPECT_EQ(reply.Error, "cancelled");
    EXPECT_LT(took, 5s) << "measured " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    // A cancelled client stays so.
    EXPECT_EQ(client.Get(server.Url("/slow")).Error, "cancelled");
}

TEST(HttpClient, UserAgentNamesProgramHomePageAndDistribution)
{
    const std::string agent = HttpUserAgent("https://home.example/");
    // The agent begins with the program name and version and the home page in brackets, and
    // something must follow them.
    EXPECT_EQ(agent.rfind("Hivemeter/1.04 (https://home.example/) ", 0), 0u) << agent;
    EXPECT_GT(agent.size(), std::string("Hivemeter/1.04 (https://home.example/) ").size());

    const struct
    {
        const char* text;
        const char* name;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"NAME=Fedora\r\nVERSION=\"39 (Workstation)\"\r\n", "Fedora 39 (Workstation)"},
        {"NAME='Arch Linux'\n", "Arch Linux"},
        {"", "Linux"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DistributionName(c.text), c.name);
    }
}

} // namespace
} // namespace hm::test
