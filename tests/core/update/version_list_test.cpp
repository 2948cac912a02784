/*
 * Tests the BOINC version list parsed from a download feed. The list is used to rank a client's
 * version against the newest and oldest entries of a platform and family. The tests also cover the
 * XML cache file, written and read back, and the service that fills itself from that cache to mark
 * older clients. Loading and saving of the service's ini settings is tested too. Each test works
 * in its own sandbox folder, and ListOf turns the shared feed text into a list.
 */
#include "core/foundation/file_io.h"
#include "core/foundation/time_utils.h"
#include "core/settings/ini_file.h"
#include "core/update/boinc_versions.h"
#include "support/sandbox.h"

#include <cmath>

#include <gtest/gtest.h>

namespace hm::test {
namespace {

// The source every parsed entry records; a relative url such as "dl/boinc_7.20.2_..." is stored
// resolved against it, as the cache test checks.
const std::string kSource = "https://boinc.example/download.php?xml=1";

// Four entries: three recommended (two Linux, one Windows) and a development entry without
// version_num, whose version must come from its file name. The issues text has surrounding spaces
// and escaped angle brackets, which the cache round trip has to keep.
const std::string kFeed = R"(<versions>
<version><description>Recommended version</description><version_num>7.20.2</version_num>
  <filename>boinc_7.20.2_x86_64-pc-linux-gnu.sh</filename><url>dl/boinc_7.20.2_x86_64-pc-linux-gnu.sh</url>
  <issues>  none &lt;known&gt; </issues></version>
<version><description>Recommended version</description><version_num>7.16.11</version_num>
  <filename>boinc_7.16.11_x86_64-pc-linux-gnu.sh</filename></version>
<version><description>Recommended version</description><version_num>7.22.0</version_num>
  <filename>boinc_7.22.0_windows_x86_64.exe</filename></version>
<version><description>Development version</description>
  <filename>boinc_7.23.3_x86_64-pc-linux-gnu.sh</filename></version>
</versions>
)";

// The Parse result is dropped; the tests check Count instead.
TBoincVersionList ListOf(const std::string& xml, const std::string& source)
{
    TBoincVersionList list;
    TXMLParser parser(xml);
    (void)list.Parse(parser, source);
    return list;
}

// Versions are doubles of major + minor*0.01 + release*0.0001, so 7.20.2 is 7.2002. The cases show
// the results: 0 when the version equals the newest match, -1 when it is older, and 1 when it is
// newer or when no entry matches the platform or family. Platform and family compare without case.
// An empty platform matches every entry, so there the Windows 7.22 is newest.
TEST(VersionList, CompareVersion)
{
    const TBoincVersionList list = ListOf(kFeed, kSource);
    ASSERT_EQ(list.Count(), 4u);
    const std::string linux = "x86_64-pc-linux-gnu";
    const std::string recommended = "Recommended version";
    const struct
    {
        std::string platform;
        std::string family;
        double version;
        int expected;
    } cases[] = {
        {linux, recommended, 7.2002, 0},
        // A client's version as the hosts view sums it up.
        {linux, recommended, 7 + 20 * 0.01 + 2 * 0.0001, 0},
        {linux, recommended, 7.1611, -1},
        {linux, recommended, 7.0, -1},
        {linux, recommended, 7.24, 1},
        {"X86_64-PC-Linux-GNU", "RECOMMENDED version", 7.2002, 0},
        {"", recommended, 7.2002, -1}, // the Windows 7.22.0 counts too
        {"windows", recommended, 7.22, 0},
        {"arm-android", recommended, 7.0, 1}, // nothing for that platform: never marked
        {linux, "Old version", 5.1045, 1},
        {linux, "Development version", 7.2002, -1}, // its version comes from the file name
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareVersion(list, c.platform, c.family, c.version), c.expected)
            << c.platform << " / " << c.family << " / " << c.version;
    }
    // Linux recommended spans 7.1611 to 7.2002. The development entry's file name
    // "boinc_7.23.3_..." yields 7.2303. An unknown family gives -1.
    EXPECT_DOUBLE_EQ(OldestVersion(list, linux, recommended), 7.1611);
    EXPECT_DOUBLE_EQ(NewestVersion(list, linux, recommended), 7.2002);
    EXPECT_DOUBLE_EQ(NewestVersion(list, "", recommended), 7.22);
    EXPECT_DOUBLE_EQ(NewestVersion(list, linux, "Development version"), 7.2303);
    EXPECT_EQ(NewestVersion(list, linux, "no such family"), -1);
    EXPECT_EQ(OldestVersion(list, "", "no such family"), -1);
}

TEST(VersionList, OlderClientsAreMarkedOnlyAgainstTheChosenFamily)
{
    TSandbox sandbox;
    // The service without a cache has an empty list; fill it through a cache of our own.
    ASSERT_TRUE(WriteVersionCache(sandbox.File("versions.xml"), ListOf(kFeed, kSource)));
    TBoincVersions service(sandbox.Path());
    service.SetDownloadUrls({});
    service.Check(false);
    ASSERT_EQ(service.Versions().Count(), 4u);

    // No client is marked until a family is chosen. The lower-case family name still matches, and
    // a platform with no entries is never marked.
    EXPECT_FALSE(service.IsOlderClient("x86_64-pc-linux-gnu", 7.1611)) << "no family chosen";
    service.SetPrefCheck("recommended version");
    EXPECT_TRUE(service.IsOlderClient("x86_64-pc-linux-gnu", 7.1611));
    EXPECT_FALSE(service.IsOlderClient("x86_64-pc-linux-gnu", 7.2002));
    EXPECT_FALSE(service.IsOlderClient("aarch64-unknown-linux-gnu", 7.0));
}

// A missing file reads as time 0 and a failed read. A written file starts with an ISO-8859-1
// declaration and uses CRLF lines, and each entry begins with its source. Urls are stored
// absolute.
TEST(VersionList, CacheIsWrittenAndReadBack)
{
    TSandbox sandbox;
    const std::string path = sandbox.File("versions.xml");
    EXPECT_EQ(VersionCacheTime(path), 0);
    TBoincVersionList missing;
    EXPECT_FALSE(ReadVersionCache(path, missing));

    const TBoincVersionList list = ListOf(kFeed, kSource);
    ASSERT_TRUE(WriteVersionCache(path, list));
    const std::string text = ReadWholeFile(path).value_or("");
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<versions>\r\n<version>\r\n<source>", 0),
              0u);
    EXPECT_NE(text.find("<url>https://boinc.example/dl/boinc_7.20.2_x86_64-pc-linux-gnu.sh</url>\r\n"),
              std::string::npos);
    // 13 is the length of "</versions>\r\n": eleven characters plus CR and LF.
    EXPECT_EQ(text.substr(text.size() - 13), "</versions>\r\n");
    EXPECT_LT(std::fabs(VersionCacheTime(path) - NowFileSeconds()), 60.0);

    TBoincVersionList back;
    ASSERT_TRUE(ReadVersionCache(path, back));
    ASSERT_EQ(back.Count(), list.Count());
    for (std::size_t i = 0; i < list.Count(); ++i) {
        EXPECT_EQ(back[i].source(), kSource);
        EXPECT_EQ(back[i].url, list[i].url);
        EXPECT_EQ(back[i].issues, list[i].issues);
        EXPECT_EQ(back[i].VersionNumber(), list[i].VersionNumber());
    }

    // An empty list is written as "<versions/>" and reads back as success with zero entries,
    // unlike a broken file.
    ASSERT_TRUE(WriteVersionCache(path, TBoincVersionList{}));
    EXPECT_EQ(ReadWholeFile(path).value_or(""), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\r\n<versions/>\r\n");
    TBoincVersionList empty;
    EXPECT_TRUE(ReadVersionCache(path, empty));
    EXPECT_EQ(empty.Count(), 0u);

    // The first half of a valid cache, cut mid-element, and unrelated HTML both fail to read.
    // WriteFileAtomic replaces the file each round.
    for (const std::string& broken : {text.substr(0, text.size() / 2), std::string("<html>not a cache</html>")}) {
        ASSERT_TRUE(WriteFileAtomic(path, broken));
        TBoincVersionList none;
        EXPECT_FALSE(ReadVersionCache(path, none));
    }
}

TEST(VersionList, SettingsAreLoadedAndSaved)
{
    TSandbox sandbox;
    TIniFile ini(sandbox.File("hivemeter.ini"));
    // The sources are url0 to url6 with a duplicate (url2), an empty value (url3) and url6 after
    // the missing url5.
    ini.SetText("[Program]\r\nTitle=x\r\n[Versions]\r\nurl0=http://a.example/v.xml\r\nurl1=https://b.example/\r\n"
                "url2=http://a.example/v.xml\r\nurl3=\r\nurl4=http://c.example/\r\nurl6=http://after.gap/\r\n"
                "interval=3600\r\nupdate_automatic=1\r\nmark_clients=Recommended version\r\nproxy_use_http=1\r\n"
                "proxy_http_server=proxy.lan\r\nproxy_http_port=3128\r\n");
    TBoincVersions service(sandbox.Path());
    service.LoadSettings(ini);

    // The duplicate and the empty value are dropped, and url6 after the gap is not loaded.
    EXPECT_EQ(service.download_urls(),
              (std::vector<std::string>{"http://a.example/v.xml", "https://b.example/", "http://c.example/"}));
    EXPECT_EQ(service.interval(), 3600);
    EXPECT_TRUE(service.pref_update());
    EXPECT_EQ(service.pref_check(), "Recommended version");
    EXPECT_TRUE(service.proxy().use_http_proxy());
    EXPECT_EQ(service.proxy().http_server_name, "proxy.lan");
    EXPECT_EQ(service.proxy().http_server_port, 3128);

    // The proxy password is not among the stored settings.
    TProxyInfo proxy = service.proxy();
    proxy.use_http_auth = true;
    proxy.http_user_name = "me";
    proxy.http_user_passwd = "not-for-the-file";
    service.SetProxy(proxy);
    // Saving renumbers the sources from url0 without gaps and adds an empty program_feed. It keeps
    // the [Program] section and leaves out the proxy password.
    service.SaveSettings(ini);
    ASSERT_TRUE(ini.UpdateFile());
    const std::string text = ReadWholeFile(ini.FileName()).value_or("");
    EXPECT_NE(text.find("[Program]\r\nTitle=x\r\n"), std::string::npos);
    EXPECT_NE(text.find("[Versions]\r\nurl0=http://a.example/v.xml\r\nurl1=https://b.example/\r\n"
                        "url2=http://c.example/\r\ninterval=3600\r\nupdate_automatic=1\r\n"
                        "mark_clients=Recommended version\r\nproxy_use_http=1\r\nproxy_http_server=proxy.lan\r\n"
                        "proxy_http_port=3128\r\nprogram_feed=\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("not-for-the-file"), std::string::npos);
    EXPECT_EQ(text.find("url6"), std::string::npos);

    // A section without sources gets the defaults; a missing interval is a day again, the other
    // missing keys keep what the service had.
    ini.SetText("[Versions]\r\nprogram_feed=https://feed.example/version.xml\r\n");
    service.LoadSettings(ini);
    EXPECT_EQ(service.download_urls(),
              (std::vector<std::string>{"https://feed.example/version.xml", std::string(kBoincDownloadListing)}));
    EXPECT_EQ(service.interval(), 86400);
    EXPECT_TRUE(service.pref_update());
    EXPECT_EQ(service.pref_check(), "Recommended version");

    // A new service has only the default listing, a day's interval, no automatic update and no
    // chosen family.
    TBoincVersions fresh(sandbox.Path());
    EXPECT_EQ(fresh.download_urls(), std::vector<std::string>{std::string(kBoincDownloadListing)});
    EXPECT_EQ(fresh.interval(), 86400);
    EXPECT_FALSE(fresh.pref_update());
    EXPECT_TRUE(fresh.pref_check().empty());
}

} // namespace
} // namespace hm::test
