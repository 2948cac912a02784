/*
 * Checks that global preferences and proxy settings read from client replies come out with the
 * expected values, are written back as XML lines, and read again to the same result. Each test
 * builds a TXMLParser, often placed by ParserAfter just past an opening element, and hands it to
 * Parse of a TGlobalPrefs, TVenue or TProxyInfo. It then inspects the fields and, through Write,
 * the produced TStringList. The venue tests cover how named venues follow the unnamed one at index
 * 0, how a lookup by name falls back, and how cut or malformed input ends parsing. The proxy tests
 * cover the setters keeping at most one proxy on, while parsed input is kept as sent.
 */
#include "client_record_checks.h"
#include "core/model/global_prefs.h"
#include "core/model/proxy_info.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

namespace hm {
namespace {

using test::Joined;
using test::ParserAfter;

// get_global_prefs_file of a 7.20.5 client whose global_prefs.xml said start_hour 8.5 and
// end_hour 17: it writes whole numbers with decimals.
const char* const kPrefsFileReply = R"(<boinc_gui_rpc_reply>
<global_preferences>
   <source_project>http://127.0.0.1:1/demo/</source_project>
   <mod_time>1797000000.000000</mod_time>
   <battery_charge_min_pct>90.000000</battery_charge_min_pct>
   <battery_max_temperature>40.000000</battery_max_temperature>
   <run_on_batteries>0</run_on_batteries>
   <run_if_user_active>0</run_if_user_active>
   <run_gpu_if_user_active>0</run_gpu_if_user_active>
   <suspend_if_no_recent_input>0.000000</suspend_if_no_recent_input>
   <suspend_cpu_usage>25.000000</suspend_cpu_usage>
   <start_hour>8.500000</start_hour>
   <end_hour>17.000000</end_hour>
   <net_start_hour>0.000000</net_start_hour>
   <net_end_hour>0.000000</net_end_hour>
   <leave_apps_in_memory>0</leave_apps_in_memory>
   <confirm_before_connecting>0</confirm_before_connecting>
   <hangup_if_dialed>0</hangup_if_dialed>
   <dont_verify_images>0</dont_verify_images>
   <work_buf_min_days>0.200000</work_buf_min_days>
   <work_buf_additional_days>0.500000</work_buf_additional_days>
   <max_ncpus_pct>50.000000</max_ncpus_pct>
   <cpu_scheduling_period_minutes>60.000000</cpu_scheduling_period_minutes>
   <disk_interval>60.000000</disk_interval>
   <disk_max_used_gb>0.000000</disk_max_used_gb>
   <disk_max_used_pct>90.000000</disk_max_used_pct>
   <disk_min_free_gb>0.100000</disk_min_free_gb>
   <vm_max_used_pct>75.000000</vm_max_used_pct>
   <ram_max_used_busy_pct>50.000000</ram_max_used_busy_pct>
   <ram_max_used_idle_pct>90.000000</ram_max_used_idle_pct>
   <idle_time_to_run>3.000000</idle_time_to_run>
   <max_bytes_sec_up>0.000000</max_bytes_sec_up>
   <max_bytes_sec_down>0.000000</max_bytes_sec_down>
   <cpu_usage_limit>80.000000</cpu_usage_limit>
   <daily_xfer_limit_mb>0.000000</daily_xfer_limit_mb>
   <daily_xfer_period_days>0</daily_xfer_period_days>
   <override_file_present>0</override_file_present>
   <network_wifi_only>1</network_wifi_only>
</global_preferences>
</boinc_gui_rpc_reply>
</boinc_gui_rpc_reply>
)";

// A client_state.xml with preferences from a project that defines venues.
const char* const kVenues = R"(<global_preferences>
<source_project>http://127.0.0.1:1/demo/</source_project>
<source_scheduler>http://127.0.0.1:1/demo_cgi/cgi</source_scheduler>
<mod_time>1797000000</mod_time>
<run_if_user_active>0</run_if_user_active>
<work_buf_min_days>0.2</work_buf_min_days>
<venue name="home">
<run_if_user_active>1</run_if_user_active>
<work_buf_min_days>1.5</work_buf_min_days>
<max_bytes_sec_up>20000</max_bytes_sec_up>
</venue>
<venue name="work">
<start_hour>18</start_hour>
<end_hour>7</end_hour>
</venue>
<cpu_usage_limit>80</cpu_usage_limit>
</global_preferences>
)";

// Collects what Write produces into a fresh list, so two preference sets can be compared line by
// line, or joined back into text for another Parse.
TStringList Written(const TGlobalPrefs& prefs)
{
    TStringList lines;
    prefs.Write(lines);
    return lines;
}

TEST(GlobalPrefs, ReadsRealReplies)
{
    {
        // ParserAfter leaves the parser just past the opening global_preferences tag, where Parse
        // starts reading fields until the matching close.
        TXMLParser parser =
            ParserAfter(test::ReadTestData("boinc-7.20/demo/get_global_prefs_working.txt"), "global_preferences");
        TGlobalPrefs prefs;
        ASSERT_TRUE(prefs.Parse(parser));
        // A reply with no venue elements still yields one venue, the unnamed one.
        ASSERT_EQ(prefs.Count(), 1u);
        const TVenue& venue = prefs[0];
        EXPECT_TRUE(venue.run_on_batteries);
        EXPECT_TRUE(venue.confirm_before_connecting);
        EXPECT_DOUBLE_EQ(venue.work_buf_min_days, 0.1);
        EXPECT_DOUBLE_EQ(venue.disk_max_used_gb, 0);
        EXPECT_DOUBLE_EQ(venue.disk_max_used_pct, 90);
        EXPECT_DOUBLE_EQ(venue.max_bytes_sec_up, 1e12); // 0 means no limit
        EXPECT_DOUBLE_EQ(venue.cpu_usage_limit, 100);
    }
    TXMLParser parser = ParserAfter(kPrefsFileReply, "global_preferences");
    TGlobalPrefs prefs;
    ASSERT_TRUE(prefs.Parse(parser));
    const TVenue& venue = prefs[0];
    EXPECT_EQ(venue.source_project, "http://127.0.0.1:1/demo/");
    EXPECT_EQ(venue.mod_time, 1797000000);
    // start_hour is held as a whole hour, so the reply's 8.500000 reads as 8.
    EXPECT_EQ(venue.start_hour, 8);
    EXPECT_EQ(venue.end_hour, 17);
    EXPECT_FALSE(venue.run_if_user_active);
    EXPECT_DOUBLE_EQ(venue.cpu_usage_limit, 80);

    const std::string written = Joined(Written(prefs));
    // Every written value must match the reply except the listed elements: both byte rates were 0
    // in the reply and read back as 1e12, and start_hour lost its half hour.
    test::ExpectSameValues(written, kPrefsFileReply,
                           {// the corrections and the whole hours
                            "max_bytes_sec_up", "max_bytes_sec_down", "start_hour"});
}

TEST(GlobalPrefs, VenuesReadWriteAndReadAgain)
{
    TXMLParser parser = ParserAfter(kVenues, "global_preferences");
    TGlobalPrefs prefs;
    ASSERT_TRUE(prefs.Parse(parser));
    // The unnamed venue comes first, then one venue per venue element, in the order they appear.
    ASSERT_EQ(prefs.Count(), 3u);
    EXPECT_EQ(prefs[0].name(), "");
    EXPECT_FALSE(prefs[0].run_if_user_active);
    EXPECT_DOUBLE_EQ(prefs[0].cpu_usage_limit, 80); // after the venues, still the default's
    EXPECT_EQ(prefs[1].name(), "home");
    EXPECT_TRUE(prefs[1].run_if_user_active);
    EXPECT_DOUBLE_EQ(prefs[1].work_buf_min_days, 1.5);
    EXPECT_DOUBLE_EQ(prefs[1].max_bytes_sec_up, 20000);
    EXPECT_EQ(prefs[2].name(), "work");
    EXPECT_EQ(prefs[2].start_hour, 18);

    const TStringList lines = Written(prefs);
    EXPECT_EQ(lines[0], "<global_preferences>");
    EXPECT_EQ(lines[1], "  <source_project>http://127.0.0.1:1/demo/</source_project>");
    EXPECT_EQ(lines[2], "  <source_scheduler>http://127.0.0.1:1/demo_cgi/cgi</source_scheduler>");
    EXPECT_EQ(lines[3], "  <mod_time>1797000000</mod_time>");
    // run_on_batteries was not in the input yet is written as 1, so Write emits the fields with
    // their defaults too, in its own order rather than the input's.
    EXPECT_EQ(lines[4], "  <run_on_batteries>1</run_on_batteries>");
    const auto home = std::find(lines.begin(), lines.end(), "  <venue name=\"home\">");
    ASSERT_NE(home, lines.end());
    // The home venue writes 28 field lines, indented one step deeper, before its closing tag, even
    // though its input set only three fields.
    EXPECT_EQ(home[1], "    <run_on_batteries>1</run_on_batteries>");
    EXPECT_EQ(home[2], "    <run_if_user_active>1</run_if_user_active>");
    EXPECT_EQ(home[28], "    <ram_max_used_idle_pct>90.000000</ram_max_used_idle_pct>");
    EXPECT_EQ(home[29], "  </venue>");
    EXPECT_EQ(lines.back(), "</global_preferences>");

    // Reading the written lines and writing them again must give the same lines, so nothing is
    // lost or changed in the round trip.
    TXMLParser again = ParserAfter(Joined(lines), "global_preferences");
    TGlobalPrefs copy;
    ASSERT_TRUE(copy.Parse(again));
    EXPECT_EQ(Written(copy), lines);
}

TEST(GlobalPrefs, Corrections)
{
    // Each case is one element, the value its field must hold after Parse, and a reader that turns
    // that field into a double so that every field compares the same way.
    struct Case
    {
        const char* element;
        double expected;
        double (*field)(const TVenue&);
    };
    // Worked corrections: max_cpus at or below 0 becomes 1, a zero scheduling period becomes 60, a
    // negative disk_interval becomes 0, and a byte rate at or below 0 becomes 1e12.
    const Case cases[] = {
        {"<max_cpus>0</max_cpus>", 1, [](const TVenue& v) { return double(v.max_cpus); }},
        {"<max_cpus>-3</max_cpus>", 1, [](const TVenue& v) { return double(v.max_cpus); }},
        {"<max_cpus>4</max_cpus>", 4, [](const TVenue& v) { return double(v.max_cpus); }},
        {"<cpu_scheduling_period_minutes>0</cpu_scheduling_period_minutes>", 60,
         [](const TVenue& v) { return v.cpu_scheduling_period_minutes; }},
        {"<cpu_scheduling_period_minutes>30</cpu_scheduling_period_minutes>", 30,
         [](const TVenue& v) { return v.cpu_scheduling_period_minutes; }},
        {"<disk_interval>-5</disk_interval>", 0, [](const TVenue& v) { return v.disk_interval; }},
        {"<max_bytes_sec_up>0</max_bytes_sec_up>", 1e12, [](const TVenue& v) { return v.max_bytes_sec_up; }},
        {"<max_bytes_sec_down>-1</max_bytes_sec_down>", 1e12, [](const TVenue& v) { return v.max_bytes_sec_down; }},
        // a value that does not convert leaves the default, uncorrected
        {"<max_cpus>many</max_cpus>", 1, [](const TVenue& v) { return double(v.max_cpus); }},
        {"<disk_interval>soon</disk_interval>", 60, [](const TVenue& v) { return v.disk_interval; }},
        {"<start_hour>8.75</start_hour>", 8, [](const TVenue& v) { return double(v.start_hour); }},
        {"<net_end_hour>1e40</net_end_hour>", 0, [](const TVenue& v) { return double(v.net_end_hour); }},
        // proc_priority is written but never read
        {"<proc_priority>5</proc_priority>", 1, [](const TVenue& v) { return double(v.proc_priority); }},
    };
    for (const Case& c : cases) {
        // Each element is followed by the closing global_preferences tag, so TVenue::Parse reads
        // that one field and stops.
        TXMLParser parser(std::string(c.element) + "</global_preferences>");
        TVenue venue;
        ASSERT_TRUE(venue.Parse(parser)) << c.element;
        EXPECT_DOUBLE_EQ(c.field(venue), c.expected) << c.element;
    }
}

TEST(GlobalPrefs, FindVenue)
{
    TGlobalPrefs prefs;
    prefs.AddVenue("home").max_cpus = 2;
    prefs.AddVenue("work").max_cpus = 3;
    prefs.AddVenue("home").max_cpus = 4; // a second of the same name is never found
    struct Case
    {
        const char* name;
        int maxCpus;
    };
    // The empty name, an unknown name and a name differing only in case all give a venue whose
    // max_cpus is 1, which none of the added venues has. The lookup matches exactly and falls back
    // instead of returning null.
    for (const Case& c : {Case{"home", 2}, Case{"work", 3}, Case{"", 1}, Case{"school", 1}, Case{"Home", 1}}) {
        ASSERT_NE(prefs.FindVenue(c.name), nullptr);
        EXPECT_EQ(prefs.FindVenue(c.name)->max_cpus, c.maxCpus) << c.name;
    }
    // CurrentVenue resolves the name given to SetCurrentVenueName through the same lookup.
    prefs.SetCurrentVenueName("work");
    EXPECT_EQ(prefs.CurrentVenue()->max_cpus, 3);
}

TEST(GlobalPrefs, BrokenVenues)
{
    // A venue cut off by the end of the text is taken back.
    {
        TXMLParser parser(R"(<work_buf_min_days>2</work_buf_min_days><venue name="home"><max_cpus>4</max_cpus>)");
        TGlobalPrefs prefs;
        prefs.SetCurrentVenueName("home");
        // Parse fails at the cut and the partly read home venue is removed, so only the unnamed
        // venue remains. The current name home then falls back to it, and it still holds the
        // work_buf_min_days of 2 read before the venue.
        EXPECT_FALSE(prefs.Parse(parser));
        ASSERT_EQ(prefs.Count(), 1u);
        EXPECT_DOUBLE_EQ(prefs.CurrentVenue()->work_buf_min_days, 2);
        EXPECT_EQ(prefs[0].max_cpus, 1);
    }
    // A venue tag without a readable name: its content goes to the venue being read, and its
    // closing tag ends that venue.
    {
        // The nameless venue tag adds no venue, so max_cpus 4 lands in the unnamed one; the later
        // max_cpus 6 does not replace it, and Parse still reports success.
        TXMLParser parser("<venue><max_cpus>4</max_cpus></venue><max_cpus>6</max_cpus></global_preferences>");
        TGlobalPrefs prefs;
        EXPECT_TRUE(prefs.Parse(parser));
        EXPECT_EQ(prefs.Count(), 1u);
        EXPECT_EQ(prefs[0].max_cpus, 4);
    }
    // Venues nested without end are not followed: no recursion, no crash.
    {
        std::string text;
        // A hundred thousand opening venue tags with no end. Parse must return normally, report
        // failure and keep only the unnamed venue.
        for (int i = 0; i < 100000; ++i) {
            text += "<venue name=\"v\">";
        }
        TXMLParser parser(text);
        TGlobalPrefs prefs;
        EXPECT_FALSE(prefs.Parse(parser));
        EXPECT_EQ(prefs.Count(), 1u);
    }
}

TEST(GlobalPrefs, AssignCopiesVenuesButNotTheCurrentName)
{
    TXMLParser parser = ParserAfter(kVenues, "global_preferences");
    TGlobalPrefs source;
    ASSERT_TRUE(source.Parse(parser));
    source.SetCurrentVenueName("home");
    TGlobalPrefs target;
    target.AddVenue("stale");
    target.SetCurrentVenueName("work");
    // Assign replaces the venues with the source's but keeps the target's own current name.
    // CurrentVenue therefore now finds the source's work venue, with start_hour 18.
    target.Assign(source);
    EXPECT_EQ(Written(target), Written(source));
    EXPECT_EQ(target.CurrentVenueName(), "work");
    EXPECT_EQ(target.CurrentVenue()->start_hour, 18);
    // The stale venue is gone, so its name now falls back to the first venue.
    EXPECT_EQ(target.FindVenue("stale"), &target[0]);
    // Reset leaves a single venue, and any name, home included, finds it.
    target.Reset();
    EXPECT_EQ(target.Count(), 1u);
    EXPECT_EQ(target.FindVenue("home"), &target[0]);
}

// get_proxy_settings of a 7.20.5 client after a set_proxy_settings: it escapes what it sends.
const char* const kProxyReply = R"(<boinc_gui_rpc_reply>
<proxy_info>
    <use_socks_proxy/>
    <socks_server_name>socks.local</socks_server_name>
    <socks_server_port>1080</socks_server_port>
    <http_server_name></http_server_name>
    <http_server_port>80</http_server_port>
    <socks5_user_name>s&amp;u</socks5_user_name>
    <socks5_user_passwd>pw&lt;1</socks5_user_passwd>
    <socks5_remote_dns>1</socks5_remote_dns>
    <http_user_name></http_user_name>
    <http_user_passwd></http_user_passwd>
    <no_proxy>a.local,b.local</no_proxy>
    <no_autodetect>1</no_autodetect>
</proxy_info>
</boinc_gui_rpc_reply>
)";

TEST(ProxyInfo, ReadsWritesAndReadsAgain)
{
    TXMLParser parser = ParserAfter(kProxyReply, "proxy_info");
    TProxyInfo proxy;
    ASSERT_TRUE(proxy.Parse(parser));
    EXPECT_TRUE(proxy.use_socks_proxy());
    EXPECT_FALSE(proxy.use_http_proxy());
    EXPECT_EQ(proxy.socks_server_name, "socks.local");
    EXPECT_EQ(proxy.socks_server_port, 1080);
    // Entities escaped in the reply are decoded on read: &amp; gives & and &lt; gives <.
    EXPECT_EQ(proxy.socks5_user_name, "s&u");
    EXPECT_EQ(proxy.socks5_user_passwd, "pw<1");
    EXPECT_TRUE(proxy.socks5_remote_dns);
    EXPECT_EQ(proxy.no_proxy, "a.local,b.local");
    EXPECT_TRUE(proxy.no_autodetect);
    EXPECT_EQ(proxy.socks_version, 4); // not sent by 7.x

    TStringList lines;
    proxy.Write(lines);
    // The chosen proxy is written as an empty element on the line right after the opening tag.
    EXPECT_EQ(lines[1], "  <use_socks_proxy/>");
    test::ExpectSameValues(Joined(lines), kProxyReply);
    TXMLParser again = ParserAfter(Joined(lines), "proxy_info");
    TProxyInfo copy;
    ASSERT_TRUE(copy.Parse(again));
    EXPECT_EQ(copy, proxy);

    // The proxy_info of the demo file must read as equal to a default-constructed TProxyInfo,
    // which also exercises operator== over every compared field.
    TXMLParser demo = ParserAfter(test::ReadTestData("boinc-7.20/demo/get_proxy_settings.txt"), "proxy_info");
    TProxyInfo empty;
    ASSERT_TRUE(empty.Parse(demo));
    EXPECT_EQ(empty, TProxyInfo());
}

TEST(ProxyInfo, AtMostOneProxyIsSwitchedOn)
{
    TProxyInfo proxy;
    proxy.SetUseHttpProxy(true);
    // Switching one proxy on clears the other, so the HTTP flag set just before is now off; the
    // next two calls show the reverse.
    proxy.SetUseSocksProxy(true);
    EXPECT_FALSE(proxy.use_http_proxy());
    EXPECT_TRUE(proxy.use_socks_proxy());
    proxy.SetUseHttpProxy(true);
    EXPECT_TRUE(proxy.use_http_proxy());
    EXPECT_FALSE(proxy.use_socks_proxy());
    // Switching HTTP off does not switch SOCKS back on, so both end up off.
    proxy.SetUseHttpProxy(false);
    EXPECT_FALSE(proxy.use_socks_proxy());

    // what the client says is kept as it is
    TXMLParser parser("<use_http_proxy/><use_socks_proxy/></proxy_info>");
    // Parse sets both flags directly from the elements, so both can be on at once, unlike through
    // the setters.
    ASSERT_TRUE(proxy.Parse(parser));
    EXPECT_TRUE(proxy.use_http_proxy());
    EXPECT_TRUE(proxy.use_socks_proxy());

    TXMLParser cut("<http_server_name>p</http_server_name><http_server_port>3");
    // A cut reply makes Parse fail, but the values read before the cut stay in the object.
    EXPECT_FALSE(proxy.Parse(cut));
    EXPECT_EQ(proxy.http_server_name, "p");
}

} // namespace
} // namespace hm
