/*
 * Checks that the project-side records (projects, applications, workunits, results, active tasks
 * and file transfers) read the recorded demo client replies and write them back as the client lays
 * them out. DemoState supplies the recorded get_state reply. Written and ReadRecord turn a record
 * into lines and back. ParserAt and Block from the checks header cut single records out of a
 * reply. The tests cover whole-state reads, round trips that must be stable, element names and
 * value text compared with the client's, the corrections readers make on small hand-made records,
 * and records or replies cut short.
 */
#include "core/foundation/time_utils.h"
#include "core/model/active_task.h"
#include "core/model/app.h"
#include "core/model/file_info.h"
#include "core/model/gui_url.h"
#include "core/model/project.h"
#include "core/model/result.h"
#include "core/model/workunit.h"
#include "core/state/state_container.h"
#include "project_record_checks.h"
#include "support/state_records.h"

#include <functional>
#include <memory>
#include <set>

#include <gtest/gtest.h>

namespace hm {
namespace {

using test::Block;
using test::Joined;
using test::ParserAt;
using test::ReadTestData;

// The reply is read into a function-local static on the first call, and every later call returns a
// reference to that same text, so the tests share one copy of it.
const std::string& DemoState()
{
    static const std::string text = ReadTestData("boinc-7.20/demo/get_state.txt");
    return text;
}

// Collects whatever the record's Write appends into a fresh list, so whole outputs can be compared
// with == or indexed line by line.
template <typename Record> TStringList Written(const Record& record)
{
    TStringList lines;
    record.Write(lines);
    return lines;
}

// Reads `record` from the text of a record (its own opening tag first).
template <typename Record> bool ReadRecord(const std::string& text, std::string_view tag, Record& record)
{
    // ParserAt leaves the parser just behind the first opening tag, which is where Parse starts
    // reading fields; with no such tag the parser sits at the end of the text.
    TXMLParser parser = ParserAt(text, tag);
    return record.Parse(parser);
}

TEST(ProjectRecords, ReadTheDemoClientsState)
{
    TStateContainer state;
    TXMLParser parser(DemoState());
    // A zero return goes with a reply read to its end; the cut-reply test at the bottom expects 1
    // for a reply that stops inside a record.
    EXPECT_EQ(test::ReadStateRecords(parser, state), 0);
    // ASSERT rather than EXPECT: the indexing and FindByName dereferences below would be invalid
    // on fewer records.
    ASSERT_EQ(state.projects.Count(), 1u);
    ASSERT_EQ(state.apps.Count(), 1u);
    ASSERT_EQ(state.workunits.Count(), 8u);
    ASSERT_EQ(state.results.Count(), 8u);

    const TProject& project = state.projects[0];
    EXPECT_EQ(project.master_url, "http://127.0.0.1:1/demo/");
    EXPECT_EQ(project.ProjectName(), "Demo project");
    EXPECT_EQ(project.user_name, "Demo user");
    EXPECT_EQ(project.hostid, 4242);
    EXPECT_DOUBLE_EQ(project.user_total_credit, 12345.67);
    EXPECT_DOUBLE_EQ(project.min_rpc_time, 1797120275.283788);
    // The raw field keeps the client's number, and MinRpcTime() returns it plus 11644473600, the
    // offset this test adds.
    EXPECT_DOUBLE_EQ(project.MinRpcTime(), 1797120275.283788 + 11644473600.0);
    EXPECT_DOUBLE_EQ(project.ResourceShare(), 100);
    EXPECT_DOUBLE_EQ(project.duration_correction_factor, 1.000334);
    EXPECT_EQ(project.nrpc_failures, 0); // not read

    const TWorkunit& quick = *state.workunits.FindByName("demo_quick");
    EXPECT_EQ(quick.version, "1.00");
    EXPECT_EQ(quick.file_name, "demo_input");
    // Only these arguments are looked for with find, so any other text in the command line does
    // not affect the check.
    EXPECT_NE(quick.command_line.find("--duration 15 --exit-code 0"), std::string::npos);
    EXPECT_DOUBLE_EQ(quick.rsc_fpops_est, 1.5e10);

    const TResult& running = *state.results.FindByName("demo_long_0");
    EXPECT_EQ(running.project_url, "http://127.0.0.1:1/demo/");
    EXPECT_EQ(running.wu_name, "demo_long");
    EXPECT_EQ(running.state, 2);
    EXPECT_EQ(running.report_deadline, 1797724864); // sent as 1797724864.000000
    EXPECT_DOUBLE_EQ(running.estimated_cpu_time_remaining, 86412.869960);
    ASSERT_TRUE(running.active_task.has_value());
    EXPECT_EQ(running.active_task->task_state, 1);
    EXPECT_EQ(running.active_task->scheduler_state, 2);
    EXPECT_EQ(running.active_task->app_version_num, 100);
    EXPECT_EQ(running.active_task->slot, "1");
    // These getters of the result are taken from its active task; demo_queued_0 has no active task
    // and its fraction_done() is expected to be 0.
    EXPECT_DOUBLE_EQ(running.fraction_done(), 0.000185);
    EXPECT_DOUBLE_EQ(running.current_cpu_time(), 16);
    EXPECT_DOUBLE_EQ(running.checkpoint_cpu_time(), 10);
    EXPECT_FALSE(running.IsDone());
    // lastupdate is set when the record is read, not taken from the reply, so only a lower bound
    // can be checked: later than 1.7e9 Unix seconds after UnixToFileSeconds.
    EXPECT_GT(running.lastupdate, UnixToFileSeconds(1.7e9));

    EXPECT_TRUE(state.results.FindByName("demo_done_0")->ready_to_report);
    EXPECT_TRUE(state.results.FindByName("demo_done_0")->IsDone());
    EXPECT_TRUE(state.results.FindByName("demo_paused_0")->suspended_via_gui);
    EXPECT_FALSE(state.results.FindByName("demo_queued_0")->active_task.has_value());
    EXPECT_EQ(state.results.FindByName("demo_fail_0")->exit_status, 3);
    EXPECT_DOUBLE_EQ(state.results.FindByName("demo_queued_0")->fraction_done(), 0);

    // After the state is read, the result's links resolve to the project, workunit and app stored
    // in the same container; the comparison is by address.
    EXPECT_EQ(running.project(), &project);
    EXPECT_EQ(running.workunit(), state.workunits.FindByName("demo_long"));
    EXPECT_EQ(running.app(), &state.apps[0]);
    EXPECT_EQ(state.apps[0].user_friendly_name, "Demo application");
}

TEST(ProjectRecords, ReadTheDemoClientsTransfers)
{
    TStateContainer state;
    // The transfers reply is read on its own into an empty container, through the support reader
    // for file transfers.
    TXMLParser parser(ReadTestData("boinc-7.20/demo/get_file_transfers.txt"));
    EXPECT_EQ(test::ReadFileTransfers(parser, state), 0);
    ASSERT_EQ(state.file_transfers.Count(), 2u);
    const TFileInfo& download = state.file_transfers[0];
    EXPECT_EQ(download.project_url, "http://127.0.0.1:1/demo/");
    EXPECT_EQ(download.name, "demo_download_input");
    EXPECT_EQ(download.status, 0);
    EXPECT_DOUBLE_EQ(download.nbytes, 1000);
    EXPECT_EQ(download.num_retries, 1);
    EXPECT_DOUBLE_EQ(download.first_request_time, 1797120065.109677);
    // NextRequestTime() gives the next request time read from the reply plus the same offset that
    // MinRpcTime() adds.
    EXPECT_DOUBLE_EQ(download.NextRequestTime(), 1797120264.738931 + 11644473600.0);
    EXPECT_DOUBLE_EQ(download.time_so_far, 2.006513);
    // Every file_transfer record is a transfer; active_xfer stays false here, which the reader
    // case below ties to a missing file_xfer block.
    EXPECT_TRUE(download.xfer);
    EXPECT_FALSE(download.active_xfer);
    EXPECT_EQ(state.file_transfers[1].status, 1);
    // FindByName returns a pointer into the list, so the second transfer must be the element
    // found, not a copy of it.
    EXPECT_EQ(state.file_transfers.FindByName("demo_quick_0_r0"), &state.file_transfers[1]);
}

// Parse, write, parse again and write again: the second record writes exactly what the first did,
// on every record of the recorded replies.
template <typename Record> void ExpectStableRoundTrip(const std::string& reply, std::string_view tag, int count)
{
    for (int i = 0; i < count; ++i) {
        // The tag and index appear in any failure message, so a failing record of the eight can be
        // told apart.
        SCOPED_TRACE(std::string(tag) + " " + std::to_string(i));
        Record first;
        // With index i the parser stops behind the i-th opening tag anywhere in the reply, so
        // nested records of the same name count too.
        TXMLParser parser = ParserAt(reply, tag, i);
        ASSERT_TRUE(first.Parse(parser));
        const TStringList lines = Written(first);
        Record second;
        // The writes are compared, not the records: fields the writer drops or rounds (the
        // deadline in whole seconds, the bound in six significant digits) make the records differ,
        // but a second write must lose nothing more than the first did.
        ASSERT_TRUE(ReadRecord(Joined(lines), tag, second));
        EXPECT_EQ(Written(second), lines);
    }
}

TEST(ProjectRecords, WriteThenReadGivesTheSameRecords)
{
    const std::string results = ReadTestData("boinc-7.20/demo/get_results_after_ops.txt");
    const std::string status = ReadTestData("boinc-7.20/demo/get_project_status_after_project_suspend.txt");
    // The counts are those of the recorded replies: one project and one application, eight
    // workunits and eight results, and two active tasks in the state.
    ExpectStableRoundTrip<TProject>(DemoState(), "project", 1);
    ExpectStableRoundTrip<TProject>(status, "project", 1);
    ExpectStableRoundTrip<TApp>(DemoState(), "app", 1);
    ExpectStableRoundTrip<TWorkunit>(DemoState(), "workunit", 8);
    ExpectStableRoundTrip<TResult>(DemoState(), "result", 8);
    ExpectStableRoundTrip<TResult>(results, "result", 8);
    ExpectStableRoundTrip<TActiveTask>(DemoState(), "active_task", 2);

    // Where the writer covers every field the client sent, the records are equal field by field.
    for (int i = 0; i < 2; ++i) {
        TActiveTask first;
        TXMLParser parser = ParserAt(DemoState(), "active_task", i);
        ASSERT_TRUE(first.Parse(parser));
        TActiveTask second;
        ASSERT_TRUE(ReadRecord(Joined(Written(first)), "active_task", second));
        // Comparing the records, not their lines, needs the writer to cover every field that
        // TActiveTask compares.
        EXPECT_EQ(second, first);
    }
    TApp app;
    ASSERT_TRUE(ReadRecord(Block(DemoState(), "app"), "app", app));
    TApp again;
    ASSERT_TRUE(ReadRecord(Joined(Written(app)), "app", again));
    // The cast makes == compare just the TAppFields part of the two applications.
    EXPECT_TRUE(static_cast<const TAppFields&>(again) == app);
}

// Each element a writer produces that the client also sent carries the client's value text; where
// the order of the writer's lines is the client's, the common elements come in the same order.
struct TLayoutCase
{
    // The client's text of one record, its own tags included.
    std::string block;
    // Reads that block into a record and returns the lines the record writes.
    std::function<TStringList(const std::string&)> write;
    std::set<std::string> differing; // values that differ on purpose
    // Whether the elements both sides share must come in the client's order.
    bool sameOrder;
};

// The tag is copied into the lambda as a std::string so the returned function does not depend on
// the lifetime of the caller's string_view.
template <typename Record> std::function<TStringList(const std::string&)> Writer(std::string_view tag)
{
    return [tag = std::string(tag)](const std::string& block) {
        Record record;
        // EXPECT, not ASSERT: ASSERT returns from the enclosing function, and this lambda must
        // return a list.
        EXPECT_TRUE(ReadRecord(block, tag, record));
        return Written(record);
    };
}

TEST(ProjectRecords, WrittenLayoutFollowsTheClients)
{
    const std::string running = Block(DemoState(), "result", 3); // demo_long_0, with an active task
    const TLayoutCase cases[] = {
        // nrpc_failures is not read; the writer's order is not the client's.
        {Block(DemoState(), "project"), Writer<TProject>("project"), {"nrpc_failures"}, false},
        {Block(DemoState(), "app"), Writer<TApp>("app"), {}, true},
        // The bound is written with six significant digits.
        {Block(DemoState(), "workunit"), Writer<TWorkunit>("workunit"), {"rsc_fpops_bound"}, true},
        // The deadline is written in whole seconds.
        {running, Writer<TResult>("result"), {"report_deadline"}, true},
        {Block(running, "active_task"), Writer<TActiveTask>("active_task"), {}, true},
    };
    for (const TLayoutCase& c : cases) {
        // The first 40 characters of the block name the case in a failure message.
        SCOPED_TRACE(c.block.substr(0, 40));
        // An empty block means Block found no such record, and the comparisons below would then
        // pass with nothing in them.
        ASSERT_FALSE(c.block.empty());
        const auto clients = test::SimpleElements(c.block);
        const auto ours = test::SimpleElements(Joined(c.write(c.block)));
        std::vector<std::string> clientOrder;
        std::vector<std::string> ourOrder;
        int common = 0;
        // Each element we wrote is matched with the first client element of the same name; a name
        // the client sends several times is compared only with its first value.
        for (const auto& [name, value] : ours) {
            for (const auto& [clientName, clientValue] : clients) {
                if (clientName == name) {
                    ++common;
                    ourOrder.push_back(name);
                    if (c.differing.count(name) == 0) {
                        EXPECT_EQ(value, clientValue) << name;
                    }
                    break;
                }
            }
        }
        // The client's elements, in the client's order, kept only where we wrote them and only
        // once, so with agreeing orders this list equals ourOrder; for ours name, wu_name against
        // the client's wu_name, name, the lists differ.
        for (const auto& [name, value] : clients) {
            if (std::find(ourOrder.begin(), ourOrder.end(), name) != ourOrder.end() &&
                std::find(clientOrder.begin(), clientOrder.end(), name) == clientOrder.end()) {
                clientOrder.push_back(name);
            }
        }
        // At least two shared elements, so the values and the order have something to compare.
        EXPECT_GE(common, 2);
        if (c.sameOrder) {
            EXPECT_EQ(ourOrder, clientOrder);
        }
    }
}

TEST(ProjectRecords, WritersProduceTheClientsLines)
{
    TResult result;
    result.name = "wu_1_0";
    result.wu_name = "wu_1";
    result.project_url = "https://p.example/";
    result.final_cpu_time = 12.5;
    result.exit_status = -197;
    result.state = 6;
    result.report_deadline = 1797724864;
    result.estimated_cpu_time_remaining = 0.25;
    result.edf_scheduled = true;
    // Emplacing an active task makes the result writer add its block after the result's own
    // fields.
    result.active_task.emplace();
    result.active_task->project_master_url = "https://p.example/";
    result.active_task->result_name = "wu_1_0";
    result.active_task->task_state = 9;
    result.active_task->app_version_num = 712;
    result.active_task->slot = "3";
    result.active_task->scheduler_state = 1;
    result.active_task->fraction_done = 0.5;
    // Doubles come with six decimals and true as 1; the active task's tags start at column zero
    // inside the result, and its unset fields are written as 0.000000.
    const TStringList expected = {
        "<result>",
        "  <name>wu_1_0</name>",
        "  <wu_name>wu_1</wu_name>",
        "  <project_url>https://p.example/</project_url>",
        "  <final_cpu_time>12.500000</final_cpu_time>",
        "  <exit_status>-197</exit_status>",
        "  <state>6</state>",
        "  <report_deadline>1797724864</report_deadline>",
        "  <estimated_cpu_time_remaining>0.250000</estimated_cpu_time_remaining>",
        "  <edf_scheduled>1</edf_scheduled>",
        "<active_task>",
        "  <project_master_url>https://p.example/</project_master_url>",
        "  <result_name>wu_1_0</result_name>",
        "  <active_task_state>9</active_task_state>",
        "  <app_version_num>712</app_version_num>",
        "  <slot>3</slot>",
        "  <scheduler_state>1</scheduler_state>",
        "  <checkpoint_cpu_time>0.000000</checkpoint_cpu_time>",
        "  <fraction_done>0.500000</fraction_done>",
        "  <current_cpu_time>0.000000</current_cpu_time>",
        "  <swap_size>0.000000</swap_size>",
        "  <working_set_size>0.000000</working_set_size>",
        "  <working_set_size_smoothed>0.000000</working_set_size_smoothed>",
        "  <page_fault_rate>0.000000</page_fault_rate>",
        "</active_task>",
        "</result>",
    };
    // Every line is checked, so the order of the elements and their indentation are part of what
    // the writer must keep.
    EXPECT_EQ(Written(result), expected);

    TWorkunit unit;
    unit.name = "wu_1";
    unit.app_name = "app";
    unit.version = "7.12";
    unit.file_name = "wu_1_input";
    // Only the bound is set; the other bounds and the estimate appear with the values a fresh
    // TWorkunit holds.
    unit.rsc_fpops_bound = 1234567890123.0;
    // The version text 7.12 is written as 712, and 1234567890123 is written with six significant
    // digits as 1.23457e+12.
    const TStringList unitLines = {
        "<workunit>",
        "  <name>wu_1</name>",
        "  <app_name>app</app_name>",
        "  <version_num>712</version_num>",
        "  <rsc_fpops_est>604800000000000.000000</rsc_fpops_est>",
        "  <rsc_fpops_bound>1.23457e+12</rsc_fpops_bound>",
        "  <rsc_memory_bound>100000000.000000</rsc_memory_bound>",
        "  <rsc_disk_bound>1000000000.000000</rsc_disk_bound>",
        "  <file_ref>",
        "    <file_name>wu_1_input</file_name>",
        "  </file_ref>",
        "</workunit>",
    };
    EXPECT_EQ(Written(unit), unitLines);

    TProject project;
    project.master_url = "https://p.example/";
    project.tentative = true;
    project.dont_request_more_work = true;
    project.suspended_via_gui = true; // read, but not among the written flags
    project.gui_urls.Add() = {"Forum", "Talk", "https://p.example/forum"};
    const TStringList lines = Written(project);
    ASSERT_GE(lines.size(), 10u);
    // With no project name read, this line holds the master URL.
    EXPECT_EQ(lines[2], "  <project_name>https://p.example/</project_name>"); // the name getter
    // The eleven lines before the last one, so the closing tag is checked on its own at the end.
    const TStringList tail(lines.end() - 11, lines.end() - 1);
    // The two flags set above appear as empty elements; the gui_url lines start at column zero
    // inside the indented gui_urls.
    const TStringList expectedTail = {
        "  <project_files_downloaded_time>-1.000000</project_files_downloaded_time>",
        "  <dont_request_more_work/>",
        "  <tentative/>",
        "  <gui_urls>",
        "<gui_url>",
        "  <name>Forum</name>",
        "  <description>Talk</description>",
        "  <url>https://p.example/forum</url>",
        "</gui_url>",
        "  </gui_urls>",
    };
    EXPECT_EQ(tail, expectedTail);
    EXPECT_EQ(lines.back(), "</project>");
}

// What the readers correct or normalise, one small record each.
TEST(ProjectRecords, ReadersCorrectWhatTheClientSends)
{
    // Each case is a name for the failure trace and a check that makes its own expectations.
    struct Case
    {
        const char* name;
        std::function<void()> check;
    };
    // Each helper wraps the inner elements in the record's own tags, reads them into a fresh
    // record and returns it; a failed read is reported but the record is still returned.
    auto project = [](const std::string& inner) {
        auto record = std::make_unique<TProject>();
        EXPECT_TRUE(ReadRecord("<project>" + inner + "</project>", "project", *record));
        return record;
    };
    auto workunit = [](const std::string& inner) {
        auto record = std::make_unique<TWorkunit>();
        EXPECT_TRUE(ReadRecord("<workunit>" + inner + "</workunit>", "workunit", *record));
        return record;
    };
    auto result = [](const std::string& inner) {
        auto record = std::make_unique<TResult>();
        EXPECT_TRUE(ReadRecord("<result>" + inner + "</result>", "result", *record));
        return record;
    };
    auto transfer = [](const std::string& inner) {
        auto record = std::make_unique<TFileInfo>();
        EXPECT_TRUE(ReadRecord("<file_transfer>" + inner + "</file_transfer>", "file_transfer", *record));
        return record;
    };
    const Case cases[] = {
        {"share defaults to 100", [&] { EXPECT_DOUBLE_EQ(project("")->ResourceShare(), 100); }},
        {"share: AMS 0 falls back to own",
         [&] {
             // An AMS share of 0 does not count, so ResourceShare() falls back to the own share of
             // 50.
             EXPECT_DOUBLE_EQ(project("<ams_resource_share>0</ams_resource_share><resource_share>50</resource_share>")
                                  ->ResourceShare(),
                              50);
         }},
        {"share: AMS wins",
         [&] {
             // A nonzero AMS share of 30 wins over the own share, even though it comes after it.
             EXPECT_DOUBLE_EQ(project("<resource_share>50</resource_share><ams_resource_share>30</ams_resource_share>")
                                  ->ResourceShare(),
                              30);
         }},
        {"share starts at -1 on every read",
         [&] {
             // The same record is read twice: the second read resets resource_share to -1, so a
             // value from an earlier read does not stay.
             TProject record;
             ASSERT_TRUE(ReadRecord("<project><resource_share>50</resource_share></project>", "project", record));
             ASSERT_TRUE(ReadRecord("<project></project>", "project", record));
             EXPECT_DOUBLE_EQ(record.resource_share, -1);
         }},
        {"min_rpc_time in Unix seconds is normalised",
         [&] {
             // The raw field stays 1.2e9; the getter adds the offset, giving 12844473600.
             const auto record = project("<min_rpc_time>1200000000</min_rpc_time>");
             EXPECT_DOUBLE_EQ(record->min_rpc_time, 1.2e9);
             EXPECT_DOUBLE_EQ(record->MinRpcTime(), 1.2e9 + 11644473600.0);
         }},
        {"names are unescaped, and escaped again when written",
         [&] {
             // The expected name turns &amp; and &lt; into characters and keeps &gt; as sent; the
             // numeric reference becomes one byte, and a write followed by a read gives both names
             // back unchanged.
             const auto record = project("<user_name>A&amp;B &lt;x&gt;</user_name><team_name>T&#233;</team_name>");
             EXPECT_EQ(record->user_name, "A&B <x&gt;");
             EXPECT_EQ(record->team_name, "T\xE9");
             TProject again;
             ASSERT_TRUE(ReadRecord(Joined(Written(*record)), "project", again));
             EXPECT_EQ(again.user_name, record->user_name);
             EXPECT_EQ(again.team_name, record->team_name);
         }},
        {"scheduler URLs accumulate; a code signing key is stepped over",
         [&] {
             // The code signing key holds a nested tag and is stepped over whole, so the scheduler
             // URL and host id after it are still read; the URLs keep their order.
             const auto record =
                 project("<scheduler_url>a</scheduler_url><code_sign_key>\n1024\n<x>y</x>\n</code_sign_key>"
                         "<scheduler_url>b</scheduler_url><hostid>7</hostid>");
             EXPECT_EQ(record->scheduler_url, (std::vector<std::string>{"a", "b"}));
             EXPECT_EQ(record->hostid, 7);
         }},
        {"links inside ifteam count; a link without its closing tag is dropped",
         [&] {
             // The link inside ifteam counts as the second one, and the host id after gui_urls
             // shows the reader goes on behind that block.
             const auto record =
                 project("<gui_urls><gui_url><name>A</name><url>u1</url></gui_url><ifteam><gui_url><name>B</name>"
                         "</gui_url></ifteam></gui_urls><hostid>3</hostid>");
             ASSERT_EQ(record->gui_urls.Count(), 2u);
             EXPECT_EQ(record->gui_urls[1].name, "B");
             EXPECT_EQ(record->hostid, 3);
             TGuiUrls links;
             // A link without its closing tag makes TGuiUrls::Parse answer false and adds nothing
             // to the list.
             TXMLParser parser("<gui_url><name>C</name>");
             EXPECT_FALSE(links.Parse(parser));
             EXPECT_TRUE(links.empty());
         }},
        {"version 512 is 5.12 and written as 512",
         [&] {
             // The last two digits go behind the full stop; index 3 is the version line, after the
             // opening tag, the name and the application name.
             const auto unit = workunit("<version_num>512</version_num>");
             EXPECT_EQ(unit->version, "5.12");
             EXPECT_EQ(Written(*unit)[3], "  <version_num>512</version_num>");
         }},
        {"versions with a full stop stay; short ones are padded",
         [&] {
             // Text with a full stop is kept as sent; shorter numbers are padded to two digits
             // behind the stop, so 5 becomes .05 and is written back as 5.
             EXPECT_EQ(workunit("<version_num>5.12</version_num>")->version, "5.12");
             EXPECT_EQ(workunit("<version_num>12</version_num>")->version, ".12");
             const auto unit = workunit("<version_num>5</version_num>");
             EXPECT_EQ(unit->version, ".05");
             EXPECT_EQ(Written(*unit)[3], "  <version_num>5</version_num>");
         }},
        {"an estimate above 1e30 operations is unknown",
         [&] {
             // Only estimates above 1e30 become -1; 1e30 itself is kept.
             EXPECT_DOUBLE_EQ(workunit("<rsc_fpops_est>1e31</rsc_fpops_est>")->rsc_fpops_est, -1);
             EXPECT_DOUBLE_EQ(workunit("<rsc_fpops_est>1e30</rsc_fpops_est>")->rsc_fpops_est, 1e30);
         }},
        {"a remaining time above one year is unknown",
         [&] {
             // 31557600 seconds is 365.25 days of 86400 seconds; 40000000 is above it and becomes
             // -1, while 31557600 itself is kept.
             EXPECT_DOUBLE_EQ(result("<estimated_cpu_time_remaining>40000000</estimated_cpu_time_remaining>")
                                  ->estimated_cpu_time_remaining,
                              -1);
             EXPECT_DOUBLE_EQ(result("<estimated_cpu_time_remaining>31557600</estimated_cpu_time_remaining>")
                                  ->estimated_cpu_time_remaining,
                              31557600);
         }},
        {"a deadline with decimals is read in whole seconds",
         [&] {
             // The decimals are dropped, not rounded: 1797724864.75 gives 1797724864, and index 7
             // is the deadline line as in the writer test above.
             const auto record = result("<report_deadline>1797724864.750000</report_deadline>");
             EXPECT_EQ(record->report_deadline, 1797724864);
             EXPECT_EQ(Written(*record)[7], "  <report_deadline>1797724864</report_deadline>");
         }},
        {"edf_scheduled 0 is false; a file_ref gives the file name",
         [&] {
             // A value of 0 reads as false while an empty element reads as true; the file name
             // comes from the nested file_ref.
             const auto record =
                 result("<edf_scheduled>0</edf_scheduled><file_ref><file_name>out_0</file_name></file_ref>");
             EXPECT_FALSE(record->edf_scheduled);
             EXPECT_EQ(record->file_name, "out_0");
             EXPECT_TRUE(result("<edf_scheduled/>")->edf_scheduled);
         }},
        {"fintops elements fill the integer operation counts",
         [&] {
             // The fintops element fills intops_cumulative; fpops_cumulative is not in the text
             // and keeps -1.
             const auto record =
                 result("<fintops_cumulative>5</fintops_cumulative><fpops_per_cpu_sec>2</fpops_per_cpu_sec>");
             EXPECT_DOUBLE_EQ(record->intops_cumulative, 5);
             EXPECT_DOUBLE_EQ(record->fpops_per_cpu_sec, 2);
             EXPECT_DOUBLE_EQ(record->fpops_cumulative, -1);
         }},
        {"a truncated active task leaves the result without one",
         [&] {
             // The active task is set before the read, so the check proves a failed read removes
             // it; the name read before the cut stays.
             TResult record;
             record.active_task.emplace();
             EXPECT_FALSE(ReadRecord("<result><name>r</name><active_task><slot>1</slot>", "result", record));
             EXPECT_FALSE(record.active_task.has_value());
             EXPECT_EQ(record.name, "r");
         }},
        {"a transfer without transfer blocks is still a transfer, not an active one",
         [&] {
             // Any file_transfer record sets xfer; only a file_xfer block sets active_xfer.
             const auto record = transfer("<name>f</name>");
             EXPECT_TRUE(record->xfer);
             EXPECT_FALSE(record->active_xfer);
         }},
        {"a file_xfer block makes the transfer active",
         [&] {
             // md5_cksum in the text fills md5_chksum, and the markup inside error_msg is kept as
             // text.
             const auto record = transfer(
                 "<file_xfer><bytes_xferred>10</bytes_xferred><xfer_speed>2.5</xfer_speed><url>https://d/x</url>"
                 "</file_xfer><md5_cksum>abc</md5_cksum><error_msg>bad <b>gateway</b></error_msg>");
             EXPECT_TRUE(record->active_xfer);
             EXPECT_DOUBLE_EQ(record->bytes_xferred, 10);
             EXPECT_DOUBLE_EQ(record->xfer_speed, 2.5);
             EXPECT_EQ(record->url, "https://d/x");
             EXPECT_EQ(record->md5_chksum, "abc");
             EXPECT_EQ(record->error_msg, "bad <b>gateway</b>");
         }},
        {"numbers that do not convert leave the field alone",
         [&] {
             // A number with trailing text is not read up to the bad character, so 2x does not
             // give 2; these fields, like the empty exit_status, keep 0.
             const auto record = result("<state>2x</state><final_cpu_time>1,5</final_cpu_time><exit_status/>");
             EXPECT_EQ(record->state, 0);
             EXPECT_DOUBLE_EQ(record->final_cpu_time, 0);
             EXPECT_EQ(record->exit_status, 0);
         }},
    };
    for (const Case& c : cases) {
        // Each check runs under its own trace, so a failure names the case it came from.
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// A record cut anywhere before the end of its closing tag answers false; whole, it answers true.
template <typename Record> void ExpectFalseWhenCut(const std::string& block, std::string_view tag)
{
    // Every prefix is tried, from the empty one to the whole block; only the whole block, closing
    // tag included, may answer true.
    for (std::size_t length = 0; length <= block.size(); ++length) {
        Record record;
        TXMLParser parser = ParserAt(block.substr(0, length), tag);
        EXPECT_EQ(record.Parse(parser), length == block.size()) << tag << " cut at " << length;
    }
}

TEST(ProjectRecords, CutRecordsAnswerFalse)
{
    const std::string transfers = ReadTestData("boinc-7.20/demo/get_file_transfers.txt");
    ExpectFalseWhenCut<TProject>(Block(DemoState(), "project"), "project");
    ExpectFalseWhenCut<TApp>(Block(DemoState(), "app"), "app");
    ExpectFalseWhenCut<TWorkunit>(Block(DemoState(), "workunit"), "workunit");
    // The fourth result carries an active task, so the cuts also fall inside a nested record.
    ExpectFalseWhenCut<TResult>(Block(DemoState(), "result", 3), "result");
    ExpectFalseWhenCut<TActiveTask>(Block(DemoState(), "active_task"), "active_task");
    ExpectFalseWhenCut<TFileInfo>(Block(transfers, "file_transfer"), "file_transfer");
    ExpectFalseWhenCut<TGuiUrl>("<gui_url><name>A</name><url>u</url></gui_url>", "gui_url");
}

// A reply cut inside its fourth result: the projects, applications, workunits and the three results
// before it stay; the half-read result is removed again.
TEST(ProjectRecords, CutReplyKeepsTheRecordsBefore)
{
    // at starts at 0 and each search begins at at + 1, so the loop finds the fourth result tag.
    const std::string& text = DemoState();
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        at = text.find("<result>", at + 1);
    }
    TStateContainer state;
    // The reply is cut at the first fraction_done after the fourth result tag, inside that result.
    TXMLParser parser(text.substr(0, text.find("<fraction_done>", at)));
    EXPECT_EQ(test::ReadStateRecords(parser, state), 1);
    EXPECT_EQ(state.projects.Count(), 1u);
    EXPECT_EQ(state.workunits.Count(), 8u);
    // The three earlier results stay, the last of them demo_fail_0, while the half-read
    // demo_long_0 is gone.
    ASSERT_EQ(state.results.Count(), 3u);
    EXPECT_EQ(state.results[2].name, "demo_fail_0");
    EXPECT_EQ(state.results.FindByName("demo_long_0"), nullptr);
}

} // namespace
} // namespace hm
