/*
 * Tests TBoincVersions, which fetches version feeds from a list of download sources in a pass of
 * its own, merges them into one version list, and keeps them in versions.xml in a sandbox. The
 * fixture routes feed paths on a loopback HTTP server. MakeService points the service at given
 * sources and turns automatic fetching off. FetchNow asks for a pass, waits until updating() is
 * false, and calls Check(false) again before the test inspects Versions(). The tests cover
 * redirects, failing, slow and flooding sources, a proxy with credentials, the automatic schedule
 * by cache age, stopping mid-pass, and a damaged cache.
 */
#include "core/foundation/file_io.h"
#include "core/foundation/time_utils.h"
#include "core/settings/ini_file.h"
#include "core/update/boinc_versions.h"
#include "peer/loopback.h"
#include "support/http_test_server.h"
#include "support/log_collector.h"
#include "support/sandbox.h"
#include "support/wait.h"

#include <functional>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hm::test {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// Four entries, all of which end up in the list. The first has a URL relative to the source, the
// second has no URL, the third has an absolute URL, and the fourth has no dbplatform.
const std::string kBoincFeed = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<versions>
<version>
  <platform>Linux x64</platform>
  <dbplatform>x86_64-pc-linux-gnu</dbplatform>
  <description>Recommended version</description>
  <date>2 Aug 2022</date>
  <version_num>7.20.2</version_num>
  <url>dl/boinc_7.20.2_x86_64-pc-linux-gnu.sh</url>
  <filename>boinc_7.20.2_x86_64-pc-linux-gnu.sh</filename>
  <size_mb>6.36</size_mb>
  <installer>Shell script</installer>
</version>
<version>
  <platform>Linux x64</platform>
  <dbplatform>x86_64-pc-linux-gnu</dbplatform>
  <description>Recommended version</description>
  <version_num>7.16.11</version_num>
  <filename>boinc_7.16.11_x86_64-pc-linux-gnu.sh</filename>
</version>
<version>
  <platform>Windows x64</platform>
  <dbplatform>windows_x86_64</dbplatform>
  <description>Recommended version</description>
  <version_num>7.22.0</version_num>
  <url>https://downloads.example/boinc_7.22.0_windows_x86_64.exe</url>
  <filename>boinc_7.22.0_windows_x86_64.exe</filename>
</version>
<version>
  <platform>Linux x64</platform>
  <description>Development version</description>
  <version_num>7.23.3</version_num>
  <filename>boinc_7.23.3_x86_64-pc-linux-gnu.sh</filename>
</version>
</versions>
)";

// One entry; in the first test it comes first in the list because its source is listed first.
const std::string kProgramFeed = R"(<versions>
<version>
  <platform>Linux</platform>
  <description>Hivemeter version</description>
  <version_num>1.5.0</version_num>
  <filename>hivemeter_1.5.0_linux.tar.gz</filename>
</version>
</versions>
)";

// The listing path has a query string; relative download URLs in its feed are resolved against it.
const std::string kListingPath = "/download.php?xml=1&dev=1";

// A service whose sources are on the loopback server and that fetches only when asked: the
// default sources are on the internet and must never be reached from a test.
class VersionService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.Route(kListingPath, HttpBody(kBoincFeed));
        // The program feed is reached only through a redirect, so a fetch of it makes two
        // requests.
        server.Route("/hivemeter/version.xml", HttpRedirect("/feeds/version.xml"));
        server.Route("/feeds/version.xml", HttpBody(kProgramFeed));
    }

    std::unique_ptr<TBoincVersions> MakeService(std::vector<std::string> sources, THttpOptions http = Http())
    {
        auto service = std::make_unique<TBoincVersions>(sandbox.Path(), std::move(http));
        // The sources replace the internet defaults, and turning preference updates off keeps
        // Check(false) from fetching by itself.
        service->SetDownloadUrls(std::move(sources));
        service->SetPrefUpdate(false);
        return service;
    }

    static THttpOptions Http()
    {
        THttpOptions http = VersionHttpOptions();
        // A 5 s time-out keeps a stuck request from outlasting the wait in FetchNow.
        http.Timeout = 5s;
        return http;
    }

    // Asks for a pass and waits for its end.
    static void FetchNow(TBoincVersions& service)
    {
        service.Check(true);
        ASSERT_TRUE(WaitUntil([&] { return !service.updating(); }));
        // Versions() is read only after this second Check(false); before the first pass the same
        // call left the list empty.
        service.Check(false);
    }

    // An absent cache reads as an empty string.
    std::string ReadCache() const { return ReadWholeFile(sandbox.File("versions.xml")).value_or(""); }

    TSandbox sandbox;
    TLogCollector log;
    THttpTestServer server;
};

TEST_F(VersionService, FetchesBothFeedsThroughTheCacheAndTellsOfANewerProgram)
{
    const std::string programFeed = server.Url("/hivemeter/version.xml"); // answers through a redirect
    const std::string listing = server.Url(kListingPath);
    auto service = MakeService({programFeed, listing});
    service->Check(false);
    // Without a pass the list is empty, and Check(false) does not fetch because automatic fetching
    // is off.
    EXPECT_EQ(service->Versions().Count(), 0u);
    EXPECT_FALSE(service->updated());

    FetchNow(*service);

    const TBoincVersionList& list = service->Versions();
    // 5 = 1 entry from the program feed + 4 from the listing.
    ASSERT_EQ(list.Count(), 5u);
    EXPECT_TRUE(service->updated());
    EXPECT_FALSE(service->updated()) << "reading clears it";
    EXPECT_EQ(list[0].description, "Hivemeter version");
    // source() is the address as configured, not the redirect target.
    EXPECT_EQ(list[0].source(), programFeed);
    EXPECT_EQ(list[1].source(), listing);
    // The relative dl/... is resolved against /download.php?xml=1&dev=1 and becomes /dl/... on the
    // same server.
    EXPECT_EQ(list[1].url, server.Url("/dl/boinc_7.20.2_x86_64-pc-linux-gnu.sh"));
    EXPECT_EQ(list[3].url, "https://downloads.example/boinc_7.22.0_windows_x86_64.exe");
    EXPECT_GT(service->last_update(), 0);

    const std::string cache = ReadCache();
    // The cache begins with the feed's XML declaration and is written with CRLF line ends.
    EXPECT_EQ(cache.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<versions>\r\n<version>\r\n", 0), 0u);
    const auto requests = server.Requests();
    // Three requests: the program feed, its redirect target, and the listing.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Header("User-Agent").rfind("Hivemeter/1.04 (", 0), 0u);
    EXPECT_TRUE(log.Contains("Checking download sources for new versions"));
    EXPECT_TRUE(log.Contains("Found information about client versions"));
    EXPECT_TRUE(log.Contains("There is a newer Hivemeter version available"));
}

TEST_F(VersionService, OneFailingSourceIsLoggedAndTheOthersAreRead)
{
    const std::string missing = server.Url("/gone.xml");
    // The empty source makes no request and logs nothing, the 404 source is logged, and the
    // listing still gives its 4 versions.
    auto service = MakeService({missing, "", server.Url(kListingPath)});

    FetchNow(*service);

    EXPECT_EQ(service->Versions().Count(), 4u);
    EXPECT_TRUE(log.Contains("Failed to get version information from " + missing));
    // With no program feed read, no newer-program message appears.
    EXPECT_FALSE(log.Contains("There is a newer Hivemeter version available"));
}

TEST_F(VersionService, WhenNoSourceAnswersTheKnownVersionsAreKept)
{
    auto service = MakeService({server.Url(kListingPath)});
    FetchNow(*service);
    ASSERT_EQ(service->Versions().Count(), 4u);
    const std::string cache = ReadCache();
    const double cacheTime = service->last_update();
    log.Clear();

    // Nothing listens on this port, so the connection fails.
    const std::string down = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/versions.xml";
    service->SetDownloadUrls({server.Url("/gone.xml"), down});
    FetchNow(*service);

    EXPECT_TRUE(log.Contains("Failed to get version information from " + down));
    EXPECT_TRUE(log.Contains("No download source answered"));
    // When every source fails, neither the cache nor its time is touched and the list keeps its 4
    // versions.
    EXPECT_EQ(ReadCache(), cache);
    EXPECT_EQ(service->last_update(), cacheTime);
    EXPECT_EQ(service->Versions().Count(), 4u);
}

// A source that stalls or floods is abandoned; the next one is still read.
TEST_F(VersionService, StallingAndFloodingSourcesAreAbandoned)
{
    // 20 s is far beyond the 500 ms time-out set below.
    server.Route("/slow.xml", HttpBody(kProgramFeed).After(20s));
    server.Route("/flood.xml", HttpEndless());
    THttpOptions http = Http();
    http.Timeout = 500ms;
    // The endless body is cut off at 1 MiB (1048576 bytes).
    http.BodyLimit = 1u << 20;
    auto service = MakeService({server.Url("/slow.xml"), server.Url("/flood.xml"), server.Url(kListingPath)}, http);

    const auto start = TClock::now();
    FetchNow(*service);
    const auto took = TClock::now() - start;

    EXPECT_EQ(service->Versions().Count(), 4u);
    EXPECT_TRUE(log.Contains("Failed to get version information from " + server.Url("/slow.xml")));
    EXPECT_TRUE(log.Contains("Failed to get version information from " + server.Url("/flood.xml")));
    // Both bad sources give up within their limits, so the whole pass ends well under 10 s.
    EXPECT_LT(took, 10s);
}

TEST_F(VersionService, FetchesThroughAnAuthenticatingProxy)
{
    const auto proxyServer = THttpTestServer::Proxy("user", "pa:ss");
    proxyServer->Route("/feed.xml", HttpBody(kBoincFeed));
    // Nothing listens at the source itself.
    const std::string source = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/feed.xml";
    // The source's own port is closed, so all 4 versions can only come through the proxy.
    auto service = MakeService({source});
    TProxyInfo proxy;
    proxy.SetUseHttpProxy(true);
    proxy.http_server_name = "127.0.0.1";
    proxy.http_server_port = proxyServer->Port();
    proxy.use_http_auth = true;
    proxy.http_user_name = "user";
    proxy.http_user_passwd = "pa:ss";
    service->SetProxy(proxy);

    FetchNow(*service);

    EXPECT_EQ(service->Versions().Count(), 4u);
    ASSERT_EQ(proxyServer->RequestCount(), 1u);
    // Through a proxy the request target is the full source URL.
    EXPECT_EQ(proxyServer->Requests()[0].Target, source);
    // The proxy password must not appear in anything logged.
    EXPECT_FALSE(log.Contains("pa:ss"));
}

TEST_F(VersionService, FetchesOnItsOwnOnlyWhenAutomaticAndTheCacheIsOld)
{
    auto service = MakeService({server.Url(kListingPath)});
    service->Check(false);
    std::this_thread::sleep_for(300ms);
    // With preference updates off, Check(false) makes no request.
    EXPECT_EQ(server.RequestCount(), 0u) << "automatic fetching is off";

    // "Update now" ends the minute-long wait at once.
    const auto start = TClock::now();
    service->Check(true);
    EXPECT_TRUE(WaitUntil([&] { return server.RequestCount() == 1 && !service->updating(); }, 20s));
    std::printf(
        "update now answered after %lld ms\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count()));
    // Destroying the service stops it before the next case builds a new one on the same sandbox.
    service.reset();

    // A fresh cache and a day's interval: nothing to do.
    service = MakeService({server.Url(kListingPath)});
    service->SetPrefUpdate(true);
    service->Check(false);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server.RequestCount(), 1u);
    service.reset();

    // A cache two days old is fetched again at once.
    const timespec old[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(NowUnixSeconds()) - 2 * 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, sandbox.File("versions.xml").c_str(), old, 0), 0);
    service = MakeService({server.Url(kListingPath)});
    service->SetPrefUpdate(true);
    service->Check(false);
    EXPECT_TRUE(WaitUntil([&] { return server.RequestCount() == 2; }));
}

TEST_F(VersionService, StopDuringAFetchJoinsAtOnceAndLeavesNoCache)
{
    server.Route("/slow.xml", HttpBody(kBoincFeed).After(20s));
    THttpOptions http = Http();
    // With a 25 s time-out the slow source cannot fail by time-out, so only the stop can end the
    // pass.
    http.Timeout = 25s;
    auto service = MakeService({server.Url("/slow.xml"), server.Url(kListingPath)}, http);
    service->Check(true);
    ASSERT_TRUE(WaitUntil([&] { return server.RequestCount() == 1; }));
    EXPECT_TRUE(service->updating());

    const auto start = TClock::now();
    // Destroying the service while it waits on the slow source must cancel the request and join
    // its work.
    service.reset();
    const auto took = TClock::now() - start;

    EXPECT_LT(took, 5s);
    std::printf("stopped and joined after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_EQ(server.RequestCount(), 1u) << "the remaining sources are abandoned";
    // No cache file is written by a stopped pass.
    EXPECT_FALSE(ReadWholeFile(sandbox.File("versions.xml")).has_value());
}

TEST_F(VersionService, AnUnreadableCacheLeavesTheListAsItWas)
{
    auto service = MakeService({server.Url(kListingPath)});
    FetchNow(*service);
    ASSERT_EQ(service->Versions().Count(), 4u);
    (void)service->updated();

    std::string cut = ReadCache();
    // Half of the cache leaves an unfinished document.
    cut.resize(cut.size() / 2);
    ASSERT_TRUE(WriteFileAtomic(service->CacheFile(), cut));
    // Setting the modification time 5 s ahead marks the file as changed since it was last read, so
    // Check(false) reads it again.
    const timespec later[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(NowUnixSeconds()) + 5, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, service->CacheFile().c_str(), later, 0), 0);
    service->Check(false);

    EXPECT_TRUE(log.Contains("Couldn't read versions information"));
    // The failed read keeps the 4 versions and does not set updated().
    EXPECT_EQ(service->Versions().Count(), 4u);
    EXPECT_FALSE(service->updated());
    log.Clear();
    service->Check(false);
    EXPECT_FALSE(log.Contains("Couldn't read versions information")) << "not read again until it changes";
}

} // namespace
} // namespace hm::test
