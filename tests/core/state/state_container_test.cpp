/*
 * Tests how TStateContainer builds and keeps the client state that a tracker shows. The areas
 * covered are the derived display state of each result, the merge of a refresh into a tracker, the
 * reuse of a refresh's records between reads, clearing, locking, and the client_state document it
 * writes. The usual round runs in a fixed order: a refresh is filled from a reply, then the
 * tracker calls ClearUpdated, Assign(refresh), DeriveResultStates and PurgeStale. Records that the
 * merge does not mark as updated are the ones the purge removes. Derived results only get a new
 * rstate once the merge has reset it.
 */
#include "core/foundation/xml_parser.h"
#include "core/state/state_container.h"
#include "core/state/state_reply_parser.h"
#include "state_fixture.h"
#include "support/state_generator.h"
#include "support/state_records.h"
#include "support/test_data.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace hm {
namespace {

using namespace std::chrono_literals;
using test::Activate;
using test::AddApp;
using test::AddProject;
using test::AddResult;
using test::AddWorkunit;

// Every helper-built project and result in the DeriveResultStates tests uses this URL, so
// AddResult can find the project it belongs to.
constexpr const char* kUrl = "http://a.example/";

// The task suspend reason and the preferences of the client a task runs on.
struct TClientSetup
{
    // Copied into client_info->task_suspend_reason. In the suspension cases, 0 and -1 both leave a
    // running task shown as rsRunning.
    int reason = 0;
    double limit = -1;      // cpu_usage_limit of the active venue
    bool prefs = true;      // without preferences the limit counts as -1
    bool homeVenue = false; // the limit stands in a "home" venue the host is in; the default has none
};

// Always creates client_info, so a derived state can read the suspend reason. Global preferences
// are made only when setup.prefs is true. With homeVenue, the limit goes into an added venue
// "home" that is made current. Otherwise it goes into entry 0 of the preferences.
void SetUpClient(TStateContainer& state, const TClientSetup& setup)
{
    state.client_info = std::make_unique<TClientInfo>();
    state.client_info->task_suspend_reason = setup.reason;
    if (!setup.prefs) {
        return;
    }
    state.global_prefs = std::make_unique<TGlobalPrefs>();
    if (setup.homeVenue) {
        state.global_prefs->AddVenue("home").cpu_usage_limit = setup.limit;
        state.global_prefs->SetCurrentVenueName("home");
    } else {
        (*state.global_prefs)[0].cpu_usage_limit = setup.limit;
    }
}

// Builds a fresh container with one project and one result "r" at client state 2. The case's setup
// then runs and may overwrite that state or add an active task. Only after that is
// DeriveResultStates run, and the result's derived rstate is returned.
TResultState Derived(const std::function<void(TStateContainer&, TResult&)>& setup, const TClientSetup& client = {})
{
    TStateContainer state;
    SetUpClient(state, client);
    AddProject(state, kUrl);
    TResult& result = AddResult(state, kUrl, "r", 2);
    setup(state, result);
    state.DeriveResultStates();
    return result.rstate;
}

TEST(DeriveResultStates, EveryRowOfTheStateTable)
{
    struct Case
    {
        const char* what;
        std::function<void(TStateContainer&, TResult&)> setup;
        TResultState expected;
    };
    // Sets the client state and gives the result an active task through Activate, always with the
    // same arguments. The optional tweak then runs, so it can change fields of the task that now
    // exists.
    const auto running = [](int clientState, std::function<void(TResult&)> more = {}) {
        return [=](TStateContainer&, TResult& r) {
            r.state = clientState;
            Activate(r, 0.3, 100);
            if (more) {
                more(r);
            }
        };
    };
    // Like running but with no active task, so only the result's own fields decide the row.
    const auto plain = [](int clientState, std::function<void(TResult&)> more = {}) {
        return [=](TStateContainer&, TResult& r) {
            r.state = clientState;
            if (more) {
                more(r);
            }
        };
    };
    // Worked rows: state 1 gives rsErrorDownload with ready_to_report and rsDownloading without
    // it, and state 4 splits the same way into upload error and uploading. State 6 maps both the
    // older negative exit codes and 202/203 to project or user aborts. State 9, which the table
    // does not list, still shows rsWaitingReport when ready_to_report is set.
    const Case cases[] = {
        {"new", plain(0), rsNew},
        {"download failed", plain(1, [](TResult& r) { r.ready_to_report = true; }), rsErrorDownload},
        {"downloading", plain(1), rsDownloading},
        {"project suspended wins over user suspended",
         running(2,
                 [](TResult& r) {
                     // Both suspension flags are set at once: the expected rsSuspendedProject
                     // shows the project flag is checked before the user flag.
                     r.project_suspended_via_gui = true;
                     r.suspended_via_gui = true;
                 }),
         rsSuspendedProject},
        {"suspended by the user", running(2, [](TResult& r) { r.suspended_via_gui = true; }), rsSuspendedUser},
        {"no active task", plain(2), rsWaitingStart},
        {"non-CPU-intensive project",
         [](TStateContainer& s, TResult& r) {
             // The state stays at 2 from Derived and an active task exists, yet the project flag
             // yields rsNonCPUIntensive, ahead of anything the scheduler state would give.
             s.projects[0].non_cpu_intensive = true;
             Activate(r, 0.3, 100);
         },
         rsNonCPUIntensive},
        {"too large for memory", running(2, [](TResult& r) { r.active_task->too_large = true; }), rsWaitingMemory},
        {"scheduled", running(2), rsRunning},
        {"preempted", running(2, [](TResult& r) { r.active_task->scheduler_state = 1; }), rsWaitingRun},
        {"not yet scheduled", running(2, [](TResult& r) { r.active_task->scheduler_state = 0; }), rsWaitingStart},
        {"unknown scheduler state", running(2, [](TResult& r) { r.active_task->scheduler_state = 7; }), rsNone},
        {"computation error", plain(3), rsErrorComputation},
        {"upload failed", plain(4, [](TResult& r) { r.ready_to_report = true; }), rsErrorUpload},
        {"uploading", plain(4), rsUploading},
        {"aborted by the project, older client", plain(6, [](TResult& r) { r.exit_status = -221; }), rsAbortedProject},
        {"aborted by the project, BOINC 7", plain(6, [](TResult& r) { r.exit_status = 202; }), rsAbortedProject},
        {"aborted by the user, older client", plain(6, [](TResult& r) { r.exit_status = -197; }), rsAbortedUser},
        {"aborted by the user, BOINC 7", plain(6, [](TResult& r) { r.exit_status = 203; }), rsAbortedUser},
        {"aborted otherwise", plain(6, [](TResult& r) { r.exit_status = -1; }), rsAborted},
        {"acknowledged", plain(5, [](TResult& r) { r.got_server_ack = true; }), rsAcknowledged},
        {"waiting to report", plain(5, [](TResult& r) { r.ready_to_report = true; }), rsWaitingReport},
        {"uploaded, neither acknowledged nor ready", plain(5), rsNone},
        {"state unknown to the table, ready", plain(9, [](TResult& r) { r.ready_to_report = true; }), rsWaitingReport},
    };
    // The case's description labels a failing row.
    for (const Case& c : cases) {
        EXPECT_EQ(Derived(c.setup), c.expected) << c.what;
    }
}

// A client that throttles its CPU reports reason 64 in bursts: not shown while the active venue
// limits the CPU below 100 %. Any other reason is a real suspension.
TEST(DeriveResultStates, SuspensionOfTheClient)
{
    struct Case
    {
        TClientSetup client;
        TResultState expected;
    };
    // Reason 64 shows rsRunning only with a limit below 100 in the active venue: 50 and 0 run,
    // while 100, -1 and missing preferences suspend. The home-venue row shows the limit is read
    // from the current venue rather than entry 0. Reason 4 suspends whatever the limit.
    const Case cases[] = {
        {{.reason = 64, .limit = 50}, rsRunning},
        {{.reason = 64, .limit = 0}, rsRunning},
        {{.reason = 64, .limit = 100}, rsSuspended},
        {{.reason = 64, .limit = -1}, rsSuspended},
        {{.reason = 64, .limit = 50, .prefs = false}, rsSuspended},
        {{.reason = 64, .limit = 50, .homeVenue = true}, rsRunning},
        {{.reason = 4, .limit = 50}, rsSuspended},
        {{.reason = 4, .limit = -1}, rsSuspended},
        {{.reason = 0, .limit = -1}, rsRunning},
        {{.reason = -1, .limit = -1}, rsRunning},
    };
    for (const Case& c : cases) {
        // Every case has an active task with the default scheduler state, which the table maps to
        // rsRunning when the client is not suspended.
        const auto setup = [](TStateContainer&, TResult& r) { Activate(r, 0.3, 100); };
        // The message lists the setup so a failing case can be told apart.
        EXPECT_EQ(Derived(setup, c.client), c.expected)
            << "reason " << c.client.reason << ", limit " << c.client.limit << (c.client.prefs ? "" : ", no prefs")
            << (c.client.homeVenue ? ", home venue" : "");
    }
    // A user's suspension of the task itself still shows first.
    EXPECT_EQ(Derived([](TStateContainer&, TResult& r) { r.suspended_via_gui = true; }, {.reason = 4}),
              rsSuspendedUser);
}

// DeriveResultStates leaves an rstate that is already set alone.
TEST(DeriveResultStates, OnlyResultsTheMergeReset)
{
    TStateContainer state;
    AddProject(state, kUrl);
    // At client state 0 this result would derive rsNew, so keeping rsUploading proves it was
    // skipped.
    TResult& kept = AddResult(state, kUrl, "kept", 0);
    kept.rstate = rsUploading;
    // Never derived, so the derive gives it rsNew.
    TResult& fresh = AddResult(state, kUrl, "fresh", 0);
    state.DeriveResultStates();
    EXPECT_EQ(kept.rstate, rsUploading);
    EXPECT_EQ(fresh.rstate, rsNew);
}

// Tracker and refresh share result "known". "vanished" exists only in the tracker and "new" only
// in the refresh, which also carries every single record and one message.
TEST(StateContainer, MergeKeepsIdentityAndConsumesTheSource)
{
    TStateContainer tracker;
    TStateContainer refresh;
    AddProject(tracker, kUrl);
    TResult& known = AddResult(tracker, kUrl, "known", 2);
    // Tracker-side marks, which the merge is expected to keep (logged) or reset (rstate).
    known.logged = true;
    known.rstate = rsRunning;
    TResult& vanished = AddResult(tracker, kUrl, "vanished", 2);
    // Set here so the test can check that the merge leaves the flag false afterwards.
    tracker.SetUpdated(true);

    AddProject(refresh, kUrl);
    // The same name at client state 4 with a new CPU time: the merge copies these into the
    // tracker's existing record.
    TResult& again = AddResult(refresh, kUrl, "known", 4);
    again.final_cpu_time = 1234;
    AddResult(refresh, kUrl, "new", 0);
    refresh.client_info = std::make_unique<TClientInfo>();
    refresh.client_info->major_version = 7;
    refresh.host_info = std::make_unique<THostInfo>();
    refresh.host_info->domain_name = "farm-7";
    refresh.acct_mgr_info = std::make_unique<TAccountMgrInfo>();
    refresh.acct_mgr_info->acct_mgr_url = "http://manager/";
    refresh.global_prefs = std::make_unique<TGlobalPrefs>();
    refresh.global_prefs->AddVenue("work").cpu_usage_limit = 40;
    refresh.global_prefs->SetCurrentVenueName("work");
    TMessageDesc message;
    message.seqno = 1;
    message.body = "hello";
    refresh.messages.AddMessage(message);
    refresh.SetUpdated(true);

    // Unmarks every tracker record before the merge, so only those the refresh lists become
    // updated; "vanished" stays unmarked and is purged later.
    tracker.ClearUpdated();
    tracker.Assign(refresh);

    // Three results: "known" in place at index 0, "vanished" kept until the purge, and "new"
    // appended at index 2.
    ASSERT_EQ(tracker.results.Count(), 3u);
    // The merge updates the existing object rather than replacing it, so references held elsewhere
    // stay valid.
    EXPECT_EQ(&tracker.results[0], &known);
    EXPECT_EQ(known.state, 4);
    EXPECT_EQ(known.final_cpu_time, 1234);
    // Fields the client does not send survive, while client fields such as state and
    // final_cpu_time are taken from the refresh.
    EXPECT_TRUE(known.logged);
    // Reset so the next DeriveResultStates recomputes it from the new client state.
    EXPECT_EQ(known.rstate, rsNone);
    EXPECT_TRUE(known.updated);
    EXPECT_FALSE(vanished.updated); // stays until the purge
    EXPECT_EQ(tracker.results[2].name, "new");
    // The appended record now points back to the tracker, not to the refresh it came from.
    EXPECT_EQ(tracker.results[2].Container(), &tracker);
    EXPECT_TRUE(tracker.projects[0].updated);

    // Results and projects are moved out of the refresh, leaving it empty for its next read.
    EXPECT_EQ(refresh.results.Count(), 0u);
    EXPECT_EQ(refresh.projects.Count(), 0u);
    EXPECT_FALSE(refresh.Updated());
    EXPECT_FALSE(tracker.Updated());

    // Each single record present in the refresh is now present in the tracker.
    ASSERT_TRUE(tracker.client_info && tracker.host_info && tracker.acct_mgr_info && tracker.global_prefs);
    EXPECT_EQ(tracker.client_info->major_version, 7);
    EXPECT_EQ(tracker.host_info->domain_name, "farm-7");
    // The account manager record taken from the refresh is what the estimates see.
    EXPECT_TRUE(tracker.Estimates().HasAccountManager());
    ASSERT_NE(tracker.ActiveVenue(), nullptr);
    // The refresh's current venue "work" became the tracker's active venue, with its limit of 40.
    EXPECT_EQ(tracker.ActiveVenue()->cpu_usage_limit, 40);
    ASSERT_EQ(tracker.messages.Count(), 1u);
    EXPECT_EQ(tracker.messages.Back().body, "hello");
    // What the refresh keeps between rounds stays there.
    EXPECT_TRUE(refresh.host_info);
    // The refresh still holds its messages and host information after the merge, so those stay in
    // the refresh instead of being moved.
    EXPECT_EQ(refresh.messages.Count(), 1u);

    tracker.DeriveResultStates();
    // Client state 4 without ready_to_report derives rsUploading, as in the state table.
    EXPECT_EQ(known.rstate, rsUploading);
    // Removes the only record the merge did not mark, "vanished", leaving "known" and "new".
    tracker.PurgeStale();
    ASSERT_EQ(tracker.results.Count(), 2u);
    EXPECT_EQ(tracker.results.FindByName("vanished"), nullptr);
}

// A refresh that lacks a single record or a project does not take it from the tracker.
TEST(StateContainer, MergeFromAnEmptyRefreshKeepsWhatIsKnown)
{
    TStateContainer tracker;
    TStateContainer refresh;
    tracker.host_info = std::make_unique<THostInfo>();
    tracker.host_info->p_ncpus = 8;
    tracker.time_stats = std::make_unique<TTimeStats>();
    AddProject(tracker, kUrl);
    TMessageDesc message;
    message.body = "old";
    tracker.messages.AddMessage(message);
    // Both hold the same message, so the list starts out in step.
    refresh.messages.AddMessage(message);

    tracker.Assign(refresh);
    ASSERT_TRUE(tracker.host_info && tracker.time_stats);
    EXPECT_EQ(tracker.host_info->p_ncpus, 8);
    EXPECT_EQ(tracker.projects.Count(), 1u);
    // Absent in both before the merge, and still absent after it.
    EXPECT_FALSE(tracker.client_info);

    // The message list follows the refresh's as it grows and loses its oldest.
    for (int seqno = 1; seqno <= 3; ++seqno) {
        message.seqno = seqno;
        message.body = "m" + std::to_string(seqno);
        refresh.messages.AddMessage(message);
        tracker.Assign(refresh);
        // After each merge the tracker's list has the refresh's length and last message.
        ASSERT_EQ(tracker.messages.Count(), refresh.messages.Count());
        EXPECT_EQ(tracker.messages.Back().body, message.body);
    }
    // Unlike the single records, an emptied message list does pass on: the tracker's list empties
    // too.
    refresh.messages.Clear();
    tracker.Assign(refresh);
    EXPECT_TRUE(tracker.messages.Empty());

    tracker.Assign(tracker); // a container never merges into itself
    EXPECT_EQ(tracker.projects.Count(), 1u);
}

// Two refreshes of a generated client: every record is found again, a result the second one no
// longer lists is purged, and the records that stay are the same objects.
TEST(StateContainer, MergesGeneratedRefreshes)
{
    // Both refreshes are generated with 3 projects and 300 results and differ only in tick.
    TStateContainer tracker;
    TStateContainer refresh;
    // Fills the refresh with a generated reply. A failing ASSERT here returns only from the
    // lambda, and the test goes on.
    const auto read = [&](int tick) {
        const std::string reply = test::GenerateStateReply({.projects = 3, .results = 300, .tick = tick});
        TXMLParser parser(reply);
        ASSERT_EQ(test::ReadStateRecords(parser, refresh), 0);
    };
    read(0);
    // One full round: unmark, merge, derive, then drop whatever was left unmarked.
    tracker.ClearUpdated();
    tracker.Assign(refresh);
    tracker.DeriveResultStates();
    tracker.PurgeStale();
    ASSERT_EQ(tracker.results.Count(), 300u);
    // Kept to show that the second round updates this same object.
    const TResult* first = &tracker.results[0];
    // This name is removed from the second refresh, so it must be purged.
    const std::string gone = tracker.results[150].name;
    for (const TResult& result : tracker.results) {
        // After a derive every result has a display state and a link to its project.
        EXPECT_NE(result.rstate, rsNone) << result.name;
        EXPECT_NE(result.project(), nullptr) << result.name;
    }

    read(1);
    // The result is deleted after the read, so its workunit is still in the refresh.
    refresh.results.Delete(*refresh.results.FindByName(gone));
    tracker.ClearUpdated();
    tracker.Assign(refresh);
    tracker.DeriveResultStates();
    tracker.PurgeStale();
    // 300 minus the deleted result gives 299.
    EXPECT_EQ(tracker.results.Count(), 299u);
    EXPECT_EQ(&tracker.results[0], first);
    EXPECT_EQ(tracker.results.FindByName(gone), nullptr);
    EXPECT_EQ(tracker.projects.Count(), 3u);
    // The deleted result's workunit is still listed by the refresh, so all 300 workunits stay.
    EXPECT_EQ(tracker.workunits.Count(), 300u);
}

// A refresh keeps the records it loses, emptied for its next read or consumed by a merge, and makes
// them new again: the next reply read into them leaves what it leaves in new records, also where
// the reply before had values, active tasks or marks that the next one lacks. A task or workunit
// whose text did not change is taken back without being read again, and ends up the same.
TEST(StateContainer, RecycledRecordsReadAsNewOnes)
{
    const std::string recorded = test::ReadTestData("boinc-7.20/demo/get_state.txt");
    const std::string generated = test::GenerateStateReply({.projects = 3, .results = 300, .tick = 3});
    const std::string transfers = test::ReadTestData("boinc-7.20/demo/get_file_transfers.txt");
    const std::string transfersLater = test::ReadTestData("boinc-7.20/demo/get_file_transfers_after_ops.txt");
    // The same tasks later: every task's progress moved, no workunit changed.
    const std::string later = test::GenerateStateReply({.projects = 3, .results = 300, .tick = 4});
    // One task and its workunit gone from the middle.
    std::string shorter = generated;
    {
        // The cut runs from the last <workunit> before task 150's name through the end of the
        // following </result>, removing that workunit and result together.
        const std::size_t from = shorter.rfind("<workunit>", shorter.find("<name>gen_task_150</name>"));
        const std::size_t to = shorter.find("</result>", from) + std::strlen("</result>");
        // The cut must hold gen_task_150_0, or the slice missed the intended records.
        ASSERT_NE(shorter.substr(from, to - from).find("gen_task_150_0"), std::string::npos);
        shorter.erase(from, to - from);
    }
    // Carries only names and a URL. Any value an earlier, fuller reply left in a reused record
    // must therefore be gone after this read.
    const std::string sparse = "<boinc_gui_rpc_reply>\n<client_state>\n"
                               "<project><master_url>http://a.example/</master_url></project>\n"
                               "<workunit><name>w</name></workunit>\n"
                               "<result><name>r</name><wu_name>w</wu_name></result>\n"
                               "</client_state>\n</boinc_gui_rpc_reply>\n";
    // takenResults and takenWorkunits are how many records TakenUnchanged should count: records
    // taken back because their text is the same as in the last read.
    struct TCase
    {
        const std::string* first;
        const std::string* second;
        bool merged; // the first read's records go to a merge that holds them all already
        std::size_t takenResults = 0;
        std::size_t takenWorkunits = 0;
    };
    std::vector<TCase> cases;
    // Each pair runs twice: once emptied by RecycleRecords, and once consumed by a merge into a
    // tracker that already holds the same records.
    for (bool merged : {false, true}) {
        cases.push_back({&generated, &recorded, merged});
        cases.push_back({&recorded, &generated, merged});
        cases.push_back({&generated, &sparse, merged});
        // Identical text: all 300 results and workunits are taken back. For the later reply only
        // the workunits are, because every task's progress moved. Removing one pair leaves 299 of
        // each, and the recorded reply repeated gives 8 of each.
        cases.push_back({&generated, &generated, merged, 300, 300});
        cases.push_back({&generated, &later, merged, 0, 300});
        cases.push_back({&generated, &shorter, merged, 299, 299});
        cases.push_back({&recorded, &recorded, merged, 8, 8});
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.merged ? "merged" : "emptied") << ", " << c.first->size() << " then "
                                        << c.second->size() << " bytes");
        TStateContainer tracker;
        TStateContainer refresh;
        // The tracker reads the same first reply, so the merged case finds every record already in
        // it.
        ParseStateReply(tracker, *c.first, TStateSource::Reply, "pc");
        ParseStateReply(refresh, *c.first, TStateSource::Reply, "pc");
        ASSERT_EQ(ParseFileTransfers(refresh, transfers, "pc"), 0);
        std::vector<std::uint64_t> oldIds;
        // Marks each result with tracker-side state, update samples and resolved links, and keeps
        // its ID. The checks after the second read can then show that none of it carries over.
        for (TResult& result : refresh.results) {
            result.rstate = rsRunning;
            result.logged = true;
            result.average_update.Add(1);
            result.average_update.Add(3);
            (void)result.project();
            (void)result.workunit();
            (void)result.app();
            oldIds.push_back(result.ID());
        }
        for (TApp& app : refresh.apps) {
            (void)app.project();
        }
        const std::size_t results = refresh.results.Count();
        const std::size_t workunits = refresh.workunits.Count();
        const std::size_t projects = refresh.projects.Count();
        // Either path must leave the refresh with no results and every record kept as a spare.
        if (c.merged) {
            tracker.Assign(refresh);
        } else {
            refresh.RecycleRecords();
        }
        ASSERT_TRUE(refresh.results.empty());
        ASSERT_EQ(refresh.results.SpareCount(), results);
        ASSERT_EQ(refresh.workunits.SpareCount(), workunits);

        // Reads the second reply into a brand-new container as the reference for every comparison.
        TStateContainer fresh;
        ParseStateReply(refresh, *c.second, TStateSource::Reply, "pc");
        ParseStateReply(fresh, *c.second, TStateSource::Reply, "pc");
        ASSERT_EQ(ParseFileTransfers(refresh, transfersLater, "pc"), 0);
        ASSERT_EQ(ParseFileTransfers(fresh, transfersLater, "pc"), 0);
        ASSERT_EQ(fresh.file_transfers.Count(), 2u);
        // Spares left equal the old count less the records reused, floored at zero. For example,
        // 300 results then the shorter reply's 299 leaves 1 spare.
        EXPECT_EQ(refresh.results.SpareCount(), results - std::min(results, fresh.results.Count()));
        EXPECT_EQ(refresh.results.TakenUnchanged(), c.takenResults);
        EXPECT_EQ(refresh.workunits.TakenUnchanged(), c.takenWorkunits);
        ASSERT_EQ(refresh.results.Count(), fresh.results.Count());
        ASSERT_EQ(refresh.workunits.Count(), fresh.workunits.Count());
        for (std::size_t i = 0; i < fresh.results.Count(); ++i) {
            TResult& again = refresh.results[i];
            const TResult& made = fresh.results[i];
            // All fields are compared except lastupdate, which is taken from the reference so the
            // two reads need not agree on it.
            TResultFields fields = again;
            fields.lastupdate = made.lastupdate;
            EXPECT_EQ(fields, static_cast<const TResultFields&>(made)) << made.name;
            // Tracker-side marks, update samples and work efficiency start as in a new record.
            EXPECT_EQ(again.rstate, rsNone);
            EXPECT_FALSE(again.logged);
            EXPECT_TRUE(again.updated);
            EXPECT_EQ(again.average_update.Count(), 0);
            EXPECT_EQ(again.average_cpu_update.Count(), 0);
            EXPECT_EQ(again.work_efficiency(), -1);
            // A reused record gets a new ID that no record of the first read had, and lookup by
            // that ID finds it.
            EXPECT_EQ(std::count(oldIds.begin(), oldIds.end(), again.ID()), 0);
            EXPECT_EQ(again.Collection(), &refresh.results);
            EXPECT_EQ(refresh.results.FindByID(again.ID()), &again);
            EXPECT_EQ(again.project() != nullptr, made.project() != nullptr);
            EXPECT_EQ(again.workunit() != nullptr, made.workunit() != nullptr);
            // The workunit link points into the refresh itself and matches the reference's
            // workunit field for field.
            if (again.workunit() != nullptr) {
                EXPECT_EQ(again.workunit()->Container(), &refresh);
                EXPECT_EQ(static_cast<const TWorkunitFields&>(*again.workunit()),
                          static_cast<const TWorkunitFields&>(*made.workunit()));
            }
        }
        for (std::size_t i = 0; i < fresh.workunits.Count(); ++i) {
            EXPECT_EQ(static_cast<const TWorkunitFields&>(refresh.workunits[i]),
                      static_cast<const TWorkunitFields&>(fresh.workunits[i]));
        }
        // Projects, applications and transfers are read into the records of the last read too.
        EXPECT_EQ(refresh.projects.SpareCount(), projects - std::min(projects, fresh.projects.Count()));
        ASSERT_EQ(refresh.projects.Count(), fresh.projects.Count());
        for (std::size_t i = 0; i < fresh.projects.Count(); ++i) {
            EXPECT_EQ(static_cast<const TProjectFields&>(refresh.projects[i]),
                      static_cast<const TProjectFields&>(fresh.projects[i]));
        }
        ASSERT_EQ(refresh.apps.Count(), fresh.apps.Count());
        for (std::size_t i = 0; i < fresh.apps.Count(); ++i) {
            EXPECT_EQ(static_cast<const TAppFields&>(refresh.apps[i]), static_cast<const TAppFields&>(fresh.apps[i]));
            // An application's project link is resolved again to the refresh's project of the same
            // URL.
            EXPECT_EQ(refresh.apps[i].project(), refresh.projects.FindByUrl(refresh.apps[i].project_url.view()));
        }
        ASSERT_EQ(refresh.file_transfers.Count(), fresh.file_transfers.Count());
        for (std::size_t i = 0; i < fresh.file_transfers.Count(); ++i) {
            EXPECT_EQ(static_cast<const TFileInfoFields&>(refresh.file_transfers[i]),
                      static_cast<const TFileInfoFields&>(fresh.file_transfers[i]));
        }

        // Clear drops the spares too, not only the live records.
        refresh.Clear();
        EXPECT_EQ(refresh.results.SpareCount() + refresh.workunits.SpareCount() + refresh.projects.SpareCount(), 0u);
    }
}

// A merge finds the record that took the same text last time without a lookup; the tracker it
// keeps is the one a merge of the same replies by lookup keeps: the same records, in the same order,
// with the same values, through replies that repeat, lose a task, get it back and move on.
TEST(StateContainer, MergingUnchangedRecordsKeepsWhatALookupKeeps)
{
    // Tick 1 and tick 2 of the same 60 tasks. The shorter copy loses task 30 together with its
    // workunit.
    const std::string first = test::GenerateStateReply({.projects = 3, .results = 60, .tick = 1});
    const std::string later = test::GenerateStateReply({.projects = 3, .results = 60, .tick = 2});
    std::string shorter = first;
    const std::size_t from = shorter.rfind("<workunit>", shorter.find("<name>gen_task_30</name>"));
    shorter.erase(from, shorter.find("</result>", from) + std::strlen("</result>") - from);
    // Two projects only: the third project's records leave, and come back with the next reply.
    const std::string fewer = test::GenerateStateReply({.projects = 2, .results = 40, .tick = 2});
    TStateContainer refresh;
    TStateContainer tracker;
    TStateContainer looked;
    // One merge round: unmark, merge, purge.
    const auto update = [](TStateContainer& into, TStateContainer& source) {
        into.ClearUpdated();
        into.Assign(source);
        into.PurgeStale();
    };
    int step = 0;
    // The sequence repeats a reply, loses a task and gets it back, moves on, drops a project's
    // records with the smaller reply, and returns to the first reply.
    for (const std::string* text : std::vector<const std::string*>{&first, &first, &shorter, &shorter, &first, &later,
                                                                   &later, &fewer, &later, &first}) {
        SCOPED_TRACE(++step);
        // Keeps last round's results and workunits as spares, so the read can take back records
        // whose text has not changed.
        refresh.results.Recycle();
        refresh.workunits.Recycle();
        ParseStateReply(refresh, *text, TStateSource::Reply, "pc");
        update(tracker, refresh);
        // Parsed new each round, with each record's read hash set through SetReadHash(0) before
        // its merge into looked, the reference the tracker is compared with.
        TStateContainer plain;
        ParseStateReply(plain, *text, TStateSource::Reply, "pc");
        for (TResult& result : plain.results) {
            result.SetReadHash(0);
        }
        for (TWorkunit& workunit : plain.workunits) {
            workunit.SetReadHash(0);
        }
        update(looked, plain);
        // Both trackers must end each round with the same records in the same order.
        ASSERT_EQ(tracker.results.Count(), looked.results.Count());
        ASSERT_EQ(tracker.workunits.Count(), looked.workunits.Count());
        for (std::size_t i = 0; i < looked.results.Count(); ++i) {
            const TResult& result = tracker.results[i];
            TResultFields fields = result;
            // lastupdate is taken from the reference, so only the other fields must match.
            fields.lastupdate = looked.results[i].lastupdate;
            EXPECT_EQ(fields, static_cast<const TResultFields&>(looked.results[i])) << looked.results[i].name;
            // Every merge is a reading of the task, copied or not; the links follow the records.
            EXPECT_EQ(result.average_update.Count(), looked.results[i].average_update.Count()) << result.name;
            EXPECT_TRUE(result.updated);
            ASSERT_NE(result.workunit(), nullptr) << result.name;
            // The workunit, project and application links resolve to the tracker's own records of
            // the same name or URL.
            EXPECT_EQ(result.workunit(), tracker.workunits.FindByName(result.wu_name)) << result.name;
            ASSERT_NE(result.project(), nullptr);
            EXPECT_EQ(result.project(), tracker.projects.FindByUrl(result.project_url.view())) << result.name;
            ASSERT_NE(result.app(), nullptr);
            EXPECT_EQ(result.app(), tracker.apps.FindByNameFor(result.workunit()->app_name, result.project_url))
                << result.name;
        }
        for (std::size_t i = 0; i < looked.workunits.Count(); ++i) {
            EXPECT_EQ(static_cast<const TWorkunitFields&>(tracker.workunits[i]),
                      static_cast<const TWorkunitFields&>(looked.workunits[i]));
            // FindMatch on the reference workunit returns the tracker's workunit at the same
            // index.
            EXPECT_EQ(tracker.workunits.FindMatch(looked.workunits[i]), &tracker.workunits[i]);
            EXPECT_EQ(tracker.workunits[i].project(),
                      tracker.projects.FindByUrl(tracker.workunits[i].project_url.view()));
        }
    }
    // The last reply is the first one again, so all 60 tasks are back.
    EXPECT_EQ(tracker.results.Count(), 60u);
}

// Every single record, both stored replies, the messages and all three collections are filled so
// Clear has something to drop.
TEST(StateContainer, ClearLeavesTheSingleRecordsAbsent)
{
    TStateContainer state;
    state.client_info = std::make_unique<TClientInfo>();
    state.host_info = std::make_unique<THostInfo>();
    state.time_stats = std::make_unique<TTimeStats>();
    state.net_stats = std::make_unique<TNetStats>();
    state.proxy_info = std::make_unique<TProxyInfo>();
    state.global_prefs = std::make_unique<TGlobalPrefs>();
    state.acct_mgr_info = std::make_unique<TAccountMgrInfo>();
    state.StateReply = "<boinc_gui_rpc_reply>";
    state.TransfersReply = "<file_transfers>";
    state.messages.AddMessage(TMessageDesc());
    AddProject(state, kUrl);
    AddWorkunit(state, kUrl, "w");
    AddResult(state, kUrl, "r", 2, "w");

    state.Clear();
    EXPECT_FALSE(state.client_info || state.host_info || state.time_stats || state.net_stats || state.proxy_info ||
                 state.global_prefs || state.acct_mgr_info);
    EXPECT_TRUE(state.StateReply.empty() && state.TransfersReply.empty() && state.messages.Empty());
    EXPECT_EQ(state.projects.Count() + state.workunits.Count() + state.results.Count(), 0u);
    // With the preferences gone there is no active venue.
    EXPECT_EQ(state.ActiveVenue(), nullptr);
    // With no projects left, the estimates report a total share of 1.0.
    EXPECT_EQ(state.Estimates().TotalShare(), 1.0);
}

TEST(StateContainer, LockIsExclusiveAndShowsInAccess)
{
    TStateContainer state;
    // Access reports whether the container's lock is held.
    EXPECT_FALSE(state.Access());
    {
        TStateLock lock = state.Lock();
        EXPECT_TRUE(lock.owns_lock());
        EXPECT_TRUE(state.Access());
        // Another thread (the refresh, or the tracker's try-lock) is turned away at once.
        auto other = std::async(std::launch::async, [&] { return state.TryLock().owns_lock(); });
        EXPECT_FALSE(other.get());
        // The timed try waits the full 20 ms and still fails while the lock is held.
        auto timed = std::async(std::launch::async, [&] { return state.TryLockFor(20ms).owns_lock(); });
        EXPECT_FALSE(timed.get());

        // Moving the lock moves the ownership: the source owns nothing, yet the container stays
        // locked.
        TStateLock moved = std::move(lock);
        EXPECT_FALSE(lock.owns_lock()); // NOLINT(bugprone-use-after-move)
        EXPECT_TRUE(state.Access());
        // Releasing through the moved-to lock frees the container.
        moved.unlock();
        EXPECT_FALSE(state.Access());
        moved.unlock(); // twice is harmless
    }
    // Succeeds now that no lock is held.
    TStateLock again = state.TryLock();
    EXPECT_TRUE(again);
    // Assigning an empty lock releases the one that was held.
    again = TStateLock();
    EXPECT_FALSE(state.Access());
}

// Assign takes the receiving container's lock: while another thread holds it, the merge waits.
TEST(StateContainer, MergeWaitsForTheReceiversLock)
{
    // The merger thread holds the refresh's lock and calls Assign while the main thread holds the
    // tracker's lock.
    TStateContainer tracker;
    TStateContainer refresh;
    AddProject(refresh, kUrl);
    std::atomic<bool> merged{false};
    std::thread merger;
    {
        const TStateLock held = tracker.Lock();
        // Assign is called while the merger already holds the refresh's own lock.
        merger = std::thread([&] {
            const TStateLock source = refresh.Lock();
            tracker.Assign(refresh);
            merged = true;
        });
        // Bounded: a merge that does not wait shows within this time.
        for (int i = 0; i < 20 && !merged; ++i) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_FALSE(merged);
        // Nothing reached the tracker while its lock was held.
        EXPECT_EQ(tracker.projects.Count(), 0u);
    }
    // The lock was released at the end of the block above, so the merge can finish and the join
    // returns.
    merger.join();
    EXPECT_TRUE(merged);
    EXPECT_EQ(tracker.projects.Count(), 1u);
    // Both containers are unlocked once the merge is done.
    EXPECT_FALSE(tracker.Access());
    EXPECT_FALSE(refresh.Access());
}

// The layout of a client_state document: each project followed by its own applications, workunits
// and results, whatever the order of the collections; a record without a project is left out.
TEST(StateContainer, WriteStateGroupsRecordsUnderTheirProject)
{
    TStateContainer state;
    state.client_info = std::make_unique<TClientInfo>();
    state.host_info = std::make_unique<THostInfo>();
    state.net_stats = std::make_unique<TNetStats>();
    state.time_stats = std::make_unique<TTimeStats>();
    state.global_prefs = std::make_unique<TGlobalPrefs>();
    const std::string a = "http://a/";
    const std::string b = "http://b/";
    AddProject(state, a);
    AddProject(state, b);
    // Apps and workunits are added with project b's records first, so output in a-then-b order
    // shows the grouping follows the projects.
    AddApp(state, b, "app_b");
    AddApp(state, a, "app_a");
    AddWorkunit(state, b, "wu_b");
    AddWorkunit(state, a, "wu_a1");
    // The URL matches no project: both this workunit and the result below are expected to be left
    // out.
    AddWorkunit(state, "http://gone/", "wu_orphan");
    AddResult(state, b, "res_b", 2, "wu_b");
    AddResult(state, a, "res_a1", 2, "wu_a1");
    AddResult(state, a, "res_a2", 2, "wu_a1");
    AddResult(state, "http://gone/", "res_orphan", 2);

    TStringList lines;
    // A line already in the list shows that WriteState appends after existing content.
    lines.emplace_back("before");
    state.WriteState(lines);

    // The outline: the opening lines of top-level elements, and the name or URL that identifies
    // each record. The client's own fields come first, before the host information.
    std::vector<std::string> outline;
    for (const std::string& line : lines) {
        // An opening tag alone on its line: starts with '<', is not a closing tag, and has no
        // second '<'.
        const bool opening =
            line.size() > 1 && line[0] == '<' && line[1] != '/' && line.find('<', 1) == std::string::npos;
        // The name or URL lines that identify a record, which WriteState indents by two spaces.
        const bool identity = line.starts_with("  <name>") || line.starts_with("  <master_url>");
        if (opening || identity || line == "before" || line == "</client_state>" ||
            line.starts_with("<core_client_major_version>")) {
            outline.push_back(line);
        }
    }
    const std::vector<std::string> expected = {
        "before",
        "<client_state>",
        "<core_client_major_version>0</core_client_major_version>",
        "<host_info>",
        "<net_stats>",
        "<time_stats>",
        "<project>",
        "  <master_url>http://a/</master_url>",
        "<app>",
        "  <name>app_a</name>",
        "<workunit>",
        "  <name>wu_a1</name>",
        "<result>",
        "  <name>res_a1</name>",
        "<result>",
        "  <name>res_a2</name>",
        "<project>",
        "  <master_url>http://b/</master_url>",
        "<app>",
        "  <name>app_b</name>",
        "<workunit>",
        "  <name>wu_b</name>",
        "<result>",
        "  <name>res_b</name>",
        "<global_preferences>",
        "</client_state>",
    };
    // Global preferences come after the last project's records, just before the closing tag.
    EXPECT_EQ(outline, expected);
}

} // namespace
} // namespace hm
