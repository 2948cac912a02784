/*
 * Tests for the host, statistics, mode and client records read from a client's replies. Each
 * record is parsed from a recorded reply or a short text, written back in the client's layout, and
 * often parsed again to check that a second write matches the first. The tests also cover derived
 * values, and Assign copies that shift stored times by kFileSecondsOffset. A truncated text makes
 * Parse fail but keeps the fields finished before the cut.
 */
#include "client_record_checks.h"
#include "core/foundation/time_utils.h"
#include "core/model/client_info.h"
#include "core/model/host_info.h"
#include "core/model/net_stats.h"
#include "core/model/time_stats.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

namespace hm {
namespace {

using test::Joined;
using test::ParserAfter;
using test::ReadTestData;

// Write appends to the list it is given, so a fresh list holds exactly one record's lines.
TStringList Written(const THostInfo& host)
{
    TStringList lines;
    host.Write(lines);
    return lines;
}

TEST(HostInfo, RoundTripsRealReplies)
{
    // Both replies describe the same host, so one set of expectations serves both.
    for (const char* file : {"boinc-7.20/demo/get_host_info.txt", "boinc-7.20/empty/get_state.txt"}) {
        SCOPED_TRACE(file);
        const std::string reply = ReadTestData(file);
        TXMLParser parser = ParserAfter(reply, "host_info");
        THostInfo host;
        ASSERT_TRUE(host.Parse(parser));
        EXPECT_EQ(host.domain_name, "vm");
        EXPECT_EQ(host.p_ncpus, 2);
        EXPECT_EQ(host.p_model, "Intel(R) Xeon(R) Processor");
        EXPECT_EQ(host.p_capabilities, "Family 6 Model 167 Stepping 1");
        EXPECT_EQ(host.timezone, 0); // the client's own offset, whatever this machine's is
        EXPECT_DOUBLE_EQ(host.d_total, 270553174016.0);

        const TStringList first = Written(host);
        // p_model is left out of the comparison because Parse can move a bracketed group out of it
        // into p_capabilities, as the split test below shows.
        test::ExpectSameValues(Joined(first), reply, {"p_model"});
        TXMLParser again = ParserAfter(Joined(first), "host_info");
        THostInfo copy;
        ASSERT_TRUE(copy.Parse(again));
        // Writing the re-parsed copy must give the first write's lines, so nothing Parse reads is
        // lost in writing.
        EXPECT_EQ(Written(copy), first);
    }
}

TEST(HostInfo, WritesTheClientLayout)
{
    THostInfo host;
    host.timezone = 3600;
    host.domain_name = "box";
    host.p_fpops = 2.5e9;
    host.p_calculated = 1.2e9;
    const TStringList lines = Written(host);
    // Strings are written even when empty, integers as integers, and every double with ten
    // decimals.
    const TStringList expected = {
        "<host_info>",
        "  <timezone>3600</timezone>",
        "  <domain_name>box</domain_name>",
        "  <ip_addr></ip_addr>",
        "  <host_cpid></host_cpid>",
        "  <p_vendor></p_vendor>",
        "  <p_model></p_model>",
        "  <p_capabilities></p_capabilities>",
        "  <p_ncpus>0</p_ncpus>",
        "  <p_fpops>2500000000.0000000000</p_fpops>",
        "  <p_iops>0.0000000000</p_iops>",
        "  <p_membw>0.0000000000</p_membw>",
        "  <p_calculated>1200000000.0000000000</p_calculated>",
        "  <m_nbytes>0.0000000000</m_nbytes>",
        "  <m_cache>0.0000000000</m_cache>",
        "  <m_swap>0.0000000000</m_swap>",
        "  <d_total>0.0000000000</d_total>",
        "  <d_free>0.0000000000</d_free>",
        "  <os_name></os_name>",
        "  <os_version></os_version>",
        "  <accelerators></accelerators>",
        "</host_info>",
    };
    EXPECT_EQ(lines, expected);
}

TEST(HostInfo, SplitsTheModelOnlyWithoutCapabilities)
{
    struct Case
    {
        const char* fields;
        const char* model;
        const char* capabilities;
    };
    // The last bracketed group becomes the capabilities only when the reply sends no
    // p_capabilities of its own. A text whose bracket is unclosed or empty leaves both fields
    // empty, even the "x" before it.
    const Case cases[] = {
        {"<p_model>Intel(R) Core(TM) i7 [x86 Family 6 Model 158 Stepping 10]</p_model>", "Intel(R) Core(TM) i7",
         "x86 Family 6 Model 158 Stepping 10"},
        {"<p_model>AMD Ryzen [first] [second group]</p_model>", "AMD Ryzen [first]", "second group"},
        {"<p_model>Plain model</p_model>", "Plain model", ""},
        {"<p_model>Name [fam]</p_model><p_capabilities>sse2</p_capabilities>", "Name [fam]", "sse2"},
        // degenerate brackets must not reach outside the text
        {"<p_model>[</p_model>", "", ""},
        {"<p_model>[]</p_model>", "", ""},
        {"<p_model>x[</p_model>", "", ""},
    };
    for (const Case& c : cases) {
        TXMLParser parser(std::string(c.fields) + "</host_info>");
        THostInfo host;
        ASSERT_TRUE(host.Parse(parser)) << c.fields;
        EXPECT_EQ(host.p_model, c.model) << c.fields;
        EXPECT_EQ(host.p_capabilities, c.capabilities) << c.fields;
    }
}

TEST(HostInfo, DerivedValuesAndCopy)
{
    THostInfo host;
    host.p_fpops = 2e9;
    host.p_iops = -4e9; // magnitudes count
    // The magnitudes 2e9 and 4e9 average to 3e9, and 3e9 / 1e9 * 100 / 86400 is about 0.00347.
    EXPECT_NEAR(host.credit_per_cpu_sec(), 3e9 / 1e9 * 100 / 86400, 1e-12);
    host.p_calculated = 1.2e9;
    // 1.2e9 gets kFileSecondsOffset added, while 13e9 comes back unchanged.
    EXPECT_DOUBLE_EQ(host.CalculatedTime(), 1.2e9 + kFileSecondsOffset);
    host.p_calculated = 13e9; // already seconds since 1601
    EXPECT_DOUBLE_EQ(host.CalculatedTime(), 13e9);

    THostInfo copy;
    EXPECT_NEAR(copy.credit_per_cpu_sec(), 0, 1e-12); // caches 0
    host.p_calculated = 1.2e9;
    host.os_name = "Linux";
    copy.Assign(host);
    // Assign stores the shifted time in p_calculated itself, and copy's credit then matches the
    // host's even though copy had cached 0 before.
    EXPECT_DOUBLE_EQ(copy.p_calculated, 1.2e9 + kFileSecondsOffset);
    EXPECT_EQ(copy.os_name, "Linux");
    EXPECT_NEAR(copy.credit_per_cpu_sec(), host.credit_per_cpu_sec(), 1e-12);
}

TEST(HostInfo, TruncatedKeepsWhatWasRead)
{
    TXMLParser parser("<domain_name>box</domain_name><p_ncpus>8</p_ncpus><os_name>Lin");
    THostInfo host;
    // The cut inside os_name makes Parse fail. domain_name and p_ncpus, finished before it, keep
    // their values, and os_name stays empty.
    EXPECT_FALSE(host.Parse(parser));
    EXPECT_EQ(host.domain_name, "box");
    EXPECT_EQ(host.p_ncpus, 8);
    EXPECT_EQ(host.os_name, "");
}

TEST(Statistics, RoundTripRealState)
{
    const std::string reply = ReadTestData("boinc-7.20/demo/get_state.txt");
    TXMLParser timeParser = ParserAfter(reply, "time_stats");
    TTimeStats time;
    ASSERT_TRUE(time.Parse(timeParser));
    EXPECT_DOUBLE_EQ(time.on_frac, 1.0);
    EXPECT_DOUBLE_EQ(time.connected_frac, -1.0);
    EXPECT_DOUBLE_EQ(time.cpu_efficiency, 1.0); // 7.20 no longer sends it

    TXMLParser netParser = ParserAfter(reply, "net_stats");
    TNetStats net;
    ASSERT_TRUE(net.Parse(netParser));

    TStringList lines;
    time.Write(lines);
    net.Write(lines);
    test::ExpectSameValues(Joined(lines), reply);
    EXPECT_EQ(lines[3], "  <active_frac>1.0000000000</active_frac>"); // before connected_frac
    EXPECT_EQ(lines[4], "  <connected_frac>-1.0000000000</connected_frac>");

    TXMLParser again(Joined(lines));
    TTimeStats time2;
    TNetStats net2;
    TXMLItem item;
    // Each NextItem steps over a record's opening tag, since Parse reads from just after it.
    again.NextItem(item);
    ASSERT_TRUE(time2.Parse(again));
    again.NextItem(item);
    ASSERT_TRUE(net2.Parse(again));
    EXPECT_EQ(time2, time);
    EXPECT_EQ(net2, net);

    TTimeStats cut;
    TXMLParser truncated("<on_frac>0.5</on_frac><active_frac>0.");
    // on_frac was complete before the cut and is kept.
    EXPECT_FALSE(cut.Parse(truncated));
    EXPECT_DOUBLE_EQ(cut.on_frac, 0.5);
}

TEST(Statistics, RunningFractionAndCopy)
{
    struct Case
    {
        double on;
        double active;
        double expected;
    };
    // The product of on and active is kept between 0.1 and 1. 0.05 * 0.5 = 0.025 rises to 0.1, 1.2
    // * 1.0 falls to 1.0, 0.8 * 0.5 = 0.4 stands, and 0 * 0 gives 0.1.
    for (const Case& c : {Case{0.05, 0.5, 0.1}, Case{1.2, 1.0, 1.0}, Case{0.8, 0.5, 0.4}, Case{0, 0, 0.1}}) {
        TTimeStats stats;
        stats.on_frac = c.on;
        stats.active_frac = c.active;
        EXPECT_DOUBLE_EQ(stats.running_frac(), c.expected) << c.on << " x " << c.active;
    }
    TTimeStats stats;
    stats.last_update = 1.7e9;
    stats.cpu_efficiency = 0.9;
    TTimeStats copy;
    copy.Assign(stats);
    // Assign shifts last_update by kFileSecondsOffset but copies cpu_efficiency as it is.
    EXPECT_DOUBLE_EQ(copy.last_update, 1.7e9 + kFileSecondsOffset);
    EXPECT_DOUBLE_EQ(copy.cpu_efficiency, 0.9);
}

TEST(Mode, CurrentIsTheTemporaryModeWhileInForce)
{
    struct Case
    {
        int perm;
        int temp;
        int current;
    };
    // A positive temp is the current mode. A temp of 0 or -1 falls back to perm, and with both at
    // -1 the current mode is -1.
    for (const Case& c :
         {Case{2, 3, 3}, Case{2, 0, 2}, Case{2, -1, 2}, Case{2, 2, 2}, Case{1, 3, 3}, Case{-1, -1, -1}}) {
        TMode mode;
        mode.perm = c.perm;
        mode.temp = c.temp;
        EXPECT_EQ(mode.current(), c.current) << c.perm << "/" << c.temp;
    }
}

// The client's own fields of a state reply, as the refresh walks them: only elements directly in
// client_state belong to the client (projects carry a host_venue of their own).
TClientInfo ReadClientState(const std::string& text)
{
    TXMLParser parser = ParserAfter(text, "client_state");
    TClientInfo info;
    // Reset fills the defaults, such as the global venue, before anything is read.
    info.Reset();
    TXMLItem item;
    // depth counts open elements below client_state. Only at depth 0 does an element belong to the
    // client, and only there does the closing client_state end the walk.
    int depth = 0;
    while (!parser.NextItem(item)) {
        if (depth == 0 && MatchesJoined(item, "/", "client_state", {})) {
            break;
        }
        if (depth == 0 && info.ReadStateElement(parser, item)) {
            continue;
        }
        // An element ReadStateElement did not take moves depth instead. A closing tag lowers it,
        // an opening tag not ending in '/' raises it, and self-closing tags and text leave it as
        // it is.
        if (item.IsTag && !item.Text.empty() && item.Text.front() == '/') {
            --depth;
        } else if (item.IsTag && !item.Text.empty() && item.Text.back() != '/') {
            ++depth;
        }
    }
    return info;
}

TEST(ClientInfo, ReadsTheStateAndWritesItBack)
{
    const TClientInfo info = ReadClientState(ReadTestData("boinc-7.20/demo/get_state.txt"));
    EXPECT_EQ(info.platform_name, "x86_64-pc-linux-gnu");
    // Major 7, minor 20 and release 5 give 7 + 20 / 100 + 5 / 10000 = 7.2005.
    EXPECT_DOUBLE_EQ(info.version(), 7.2005);
    EXPECT_EQ(info.venue, "global");

    TStringList lines;
    info.Write(lines);
    // No host_venue line: this reply's venue is global, while the round trip below, with venue
    // home, ends in one.
    const TStringList expected = {
        "<platform_name>x86_64-pc-linux-gnu</platform_name>",
        "<core_client_major_version>7</core_client_major_version>",
        "<core_client_minor_version>20</core_client_minor_version>",
        "<core_client_release>5</core_client_release>",
        "<cpu_sched_period>0</cpu_sched_period>",
        "<cpu_sched_work_done_this_period>0.000000</cpu_sched_work_done_this_period>",
        "<user_run_request>-1</user_run_request>",
        "<user_network_request>-1</user_network_request>",
        "<work_fetch_no_new_work>0</work_fetch_no_new_work>",
        "<cpu_benchmarks_pending>0</cpu_benchmarks_pending>",
        "<network_status>-1</network_status>",
        "<task_suspend_reason>-1</task_suspend_reason>",
        "<network_suspend_reason>-1</network_suspend_reason>",
    };
    EXPECT_EQ(lines, expected);
}

TEST(ClientInfo, RoundTripsThroughTheStateLayout)
{
    for (TTriState noNewWork : {tsTrue, tsFalse}) {
        TClientInfo info;
        info.major_version = 7;
        info.minor_version = 16;
        info.release_version = 11;
        info.venue = "home";
        info.platform_name = "windows_x86_64";
        info.cpu_sched_period = 3600;
        info.cpu_sched_work_done_this_period = 12.5;
        info.run_mode.perm = 2;
        info.run_mode.temp = 3; // written as the current mode
        info.network_mode.perm = 1;
        info.work_fetch_no_new_work = noNewWork;
        info.cpu_benchmarks_pending = true;
        TStringList lines;
        info.Write(lines);
        EXPECT_EQ(lines.back(), "<host_venue>home</host_venue>");

        // Wrapped in client_state so ReadClientState finds where the client's fields start and
        // end.
        const TClientInfo back = ReadClientState("<client_state>\n" + Joined(lines) + "</client_state>\n");
        EXPECT_EQ(back.venue, "home");
        EXPECT_EQ(back.platform_name, info.platform_name);
        // 7 + 16 / 100 + 11 / 10000 = 7.1611.
        EXPECT_DOUBLE_EQ(back.version(), 7.1611);
        EXPECT_EQ(back.cpu_sched_period, 3600);
        EXPECT_DOUBLE_EQ(back.cpu_sched_work_done_this_period, 12.5);
        EXPECT_EQ(back.run_mode.current(), 3);
        EXPECT_EQ(back.network_mode.current(), 1);
        EXPECT_EQ(back.work_fetch_no_new_work, noNewWork);
        EXPECT_TRUE(back.cpu_benchmarks_pending);
    }
}

TEST(ClientInfo, StatusRepliesFillReasonsAndModes)
{
    struct Case
    {
        const char* file;
        int taskReason;
        int runTemp;
        int runPerm;
        double runDelay;
        int netCurrent;
    };
    // Each case pairs a recorded status reply with the values expected from it. The one after
    // setting run mode always has temporary mode 1 with a delay just under 3600.
    const Case cases[] = {
        {"boinc-7.20/demo/get_cc_status.txt", 0, 2, 2, 0, 2},
        {"boinc-7.20/empty/get_cc_status_after_run_mode_always.txt", 0, 1, 2, 3599.999958, 2},
        {"boinc-7.20/empty/get_cc_status_after_network_never.txt", 0, 2, 2, 0, 3},
        {"boinc-7.20/empty/get_cc_status_during_benchmarks.txt", 16, 2, 2, 0, 2},
    };
    for (const Case& c : cases) {
        TXMLParser parser(ReadTestData(c.file));
        TClientInfo info;
        ASSERT_TRUE(info.ParseStatus(parser)) << c.file;
        EXPECT_EQ(info.task_suspend_reason, c.taskReason) << c.file;
        EXPECT_EQ(info.network_suspend_reason, 0) << c.file;
        EXPECT_EQ(info.network_status, 2) << c.file;
        EXPECT_EQ(info.run_mode.temp, c.runTemp) << c.file;
        EXPECT_EQ(info.run_mode.perm, c.runPerm) << c.file;
        EXPECT_DOUBLE_EQ(info.run_mode.delay, c.runDelay) << c.file;
        EXPECT_EQ(info.network_mode.current(), c.netCurrent) << c.file;
    }

    // A status without network_status, after one with it: the old value does not survive.
    TClientInfo info;
    info.network_status = 2;
    info.run_mode.perm = 1;
    TXMLParser parser("<cc_status><task_suspend_reason>4</task_suspend_reason></cc_status>");
    ASSERT_TRUE(info.ParseStatus(parser));
    // ParseStatus resets what the reply leaves out, so run_mode.perm also returns to -1.
    EXPECT_EQ(info.network_status, -1);
    EXPECT_EQ(info.run_mode.perm, -1);
    EXPECT_EQ(info.task_suspend_reason, 4);

    TXMLParser cut("<cc_status><task_suspend_reason>4</task_suspend_reason>");
    // Without the closing cc_status tag, ParseStatus fails.
    EXPECT_FALSE(info.ParseStatus(cut));
}

TEST(ClientInfo, ResetKeepsDelaysAndBenchmarkFlag)
{
    TClientInfo info;
    info.major_version = 7;
    info.venue = "work";
    info.run_mode = {3, 1, 60};
    info.cpu_benchmarks_pending = true;
    info.work_fetch_no_new_work = tsTrue;
    // Reset clears the versions, sets the venue to global, the modes to -1 and the no-new-work
    // flag to unknown, and keeps run_mode.delay and cpu_benchmarks_pending.
    info.Reset();
    EXPECT_EQ(info.major_version, 0);
    EXPECT_EQ(info.venue, "global");
    EXPECT_EQ(info.run_mode.perm, -1);
    EXPECT_EQ(info.run_mode.temp, -1);
    EXPECT_DOUBLE_EQ(info.run_mode.delay, 60);
    EXPECT_TRUE(info.cpu_benchmarks_pending);
    EXPECT_EQ(info.work_fetch_no_new_work, tsUnknown);

    TClientInfo copy;
    info.run_mode.perm = 2;
    copy.Assign(info);
    // The copy must compare equal to the source, with the changed perm included.
    EXPECT_EQ(copy, info);
}

} // namespace
} // namespace hm
