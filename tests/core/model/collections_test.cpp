/*
 * Tests for the record collections of a TStateContainer. They cover how FindMatch tells records
 * apart by identity fields, and how lookups by URL, name and ID answer the first match and forget
 * removed records. They also cover how Assign merges a refresh into a tracker, and how links and
 * cached totals follow purges and merges. A merge round is ClearUpdated, then Assign on each
 * collection, then PurgeStale, which drops what no merge marked updated. Records keep their
 * addresses through a merge, so the tests compare pointers.
 */
#include "core/model/projects.h"
#include "core/model/results.h"
#include "core/model/workunit.h"
#include "core/state/state_container.h"
#include "support/state_generator.h"
#include "support/state_records.h"

#include <gtest/gtest.h>

namespace hm {
namespace {

// Adds a result under the given project URL and fills its two name fields. The returned reference
// lets a caller set another field in the same expression.
TResult& AddResult(TResults& results, const std::string& name, const std::string& wu, const std::string& url)
{
    TResult& result = results.AddFor(url);
    result.name = name;
    result.wu_name = wu;
    return result;
}

// An empty name stays empty in the field; the name lookups below then answer such a project by its
// URL.
TProject& AddProject(TProjects& projects, const std::string& url, const std::string& name = {})
{
    TProject& project = projects.Add();
    project.master_url = url;
    project.project_name = name;
    return project;
}

TEST(RecordCollections, IdentityRules)
{
    TStateContainer state;
    TResults& results = state.results;
    AddResult(results, "r", "w", "http://a/");
    AddResult(results, "r", "w", "http://b/");
    AddResult(results, "r", "w2", "http://a/");
    AddResult(results, "r2", "w", "http://a/");
    AddResult(results, "r", "w", "http://a/"); // same identity as the first: never found

    struct Case
    {
        const char* name;
        const char* wu;
        const char* url;
        int found; // index, -1 for none
    };
    // Identity is the name, workunit name and project URL, compared exactly. A change of case or a
    // missing trailing slash finds nothing, and of two equal records the first one added is
    // answered.
    const Case cases[] = {
        {"r", "w", "http://a/", 0},  {"r", "w", "http://b/", 1},  {"r", "w2", "http://a/", 2},
        {"r2", "w", "http://a/", 3}, {"R", "w", "http://a/", -1}, {"r", "w", "http://a", -1},
        {"r", "w", "", -1},
    };
    for (const Case& c : cases) {
        TResult probe;
        probe.name = c.name;
        probe.wu_name = c.wu;
        probe.project_url = c.url;
        TResult* found = results.FindMatch(probe);
        EXPECT_EQ(found, c.found < 0 ? nullptr : &results[static_cast<std::size_t>(c.found)])
            << c.name << " " << c.wu << " " << c.url;
    }

    // With a project given, its master URL stands for the item's own.
    TProject& b = AddProject(state.projects, "http://b/");
    TResult probe;
    probe.name = "r";
    probe.wu_name = "w";
    probe.project_url = "http://a/";
    // The probe's URL is a, but with project b given, b's master URL is used, so the record at
    // index 1 matches.
    EXPECT_EQ(results.FindMatch(probe, &b), &results[1]);
    EXPECT_EQ(results.FindMatch(probe, nullptr), &results[0]);

    // Workunits also tell apart their file names; projects their users and teams.
    TWorkunit& unit = state.workunits.AddFor("http://a/");
    unit.name = "w";
    unit.file_name = "in_1";
    TWorkunit other;
    other.name = "w";
    other.file_name = "in_2";
    other.project_url = "http://a/";
    EXPECT_EQ(state.workunits.FindMatch(other), nullptr);
    other.file_name = "in_1";
    EXPECT_EQ(state.workunits.FindMatch(other), &unit);

    TProject& alice = AddProject(state.projects, "http://a/");
    alice.user_name = "alice";
    TProject bob;
    bob.master_url = "http://a/";
    bob.user_name = "bob";
    EXPECT_EQ(state.projects.FindMatch(bob), nullptr);
    bob.user_name = "alice";
    EXPECT_EQ(state.projects.FindMatch(bob), &alice);
}

TEST(RecordCollections, LookupsFindTheFirstAndFollowRemovals)
{
    TStateContainer state;
    TProjects& projects = state.projects;
    TProject& unnamed = AddProject(projects, "http://x/");
    TProject& first = AddProject(projects, "http://a/", "Alpha");
    TProject& second = AddProject(projects, "http://a/", "Alpha");
    second.user_name = "other";
    EXPECT_EQ(projects.FindByUrl("http://a/"), &first);
    EXPECT_EQ(projects.FindByProjectName("Alpha"), &first);
    EXPECT_EQ(projects.FindByProjectName("http://x/"), &unnamed); // the getter's name
    // URL lookup is case-sensitive.
    EXPECT_EQ(projects.FindByUrl("http://A/"), nullptr);

    const std::uint64_t firstId = first.ID();
    // Each record gets its own ID, even when its fields equal another's.
    EXPECT_NE(firstId, second.ID());
    EXPECT_EQ(projects.FindByID(second.ID()), &second);
    EXPECT_TRUE(projects.Contains(firstId));

    first.updated = false;
    // Only first had its updated mark cleared, so one record is purged. The URL lookup then moves
    // on to second, and the remaining records keep their order, with unnamed still at index 0.
    EXPECT_EQ(projects.PurgeStale(), 1u);
    EXPECT_FALSE(projects.Contains(firstId));
    EXPECT_EQ(projects.FindByID(firstId), nullptr);
    EXPECT_EQ(projects.FindByUrl("http://a/"), &second);
    ASSERT_EQ(projects.Count(), 2u);
    EXPECT_EQ(&projects[0], &unnamed);

    // An identity field written directly is seen once the collection is told.
    second.master_url = "http://b/";
    projects.ItemChanged();
    EXPECT_EQ(projects.FindByUrl("http://b/"), &second);
    EXPECT_EQ(projects.FindByUrl("http://a/"), nullptr);

    // Delete takes the record itself. Afterwards the lookup by the URL standing in for its name
    // finds nothing.
    projects.Delete(unnamed);
    EXPECT_EQ(projects.FindByProjectName("http://x/"), nullptr);
    EXPECT_EQ(projects.Count(), 1u);
}

TEST(RecordCollections, MergeConsumesTheSource)
{
    TStateContainer tracker;
    TStateContainer refresh;
    AddResult(tracker.results, "r1", "w1", "http://a/");
    TResult& kept = AddResult(tracker.results, "r2", "w2", "http://a/");
    TResult& untouched = AddResult(tracker.results, "old", "w0", "http://a/");
    kept.logged = true;
    kept.rstate = rsRunning;
    // Marks every tracker record as not updated, so whatever the merge does not touch stays stale.
    tracker.ClearUpdated();

    for (const char* name : {"r2", "r1", "r3"}) {
        TResult& result = AddResult(refresh.results, name, std::string("w") + name[1], "http://a/");
        result.state = 2;
        result.active_task.emplace();
        result.active_task->current_cpu_time = 100;
        result.lastupdate = 1000;
        result.logged = true; // not carried by a merge
    }
    // Only r3, new to the tracker, carries an exit status, to show that a new record arrives with
    // its fields.
    refresh.results[2].exit_status = 5;

    const std::uint64_t keptId = kept.ID();
    // Assign matches r2 and r1 to tracker records by identity and assigns into them in place; r3
    // is appended and the source is left empty. kept keeps its address, ID and logged flag. Its
    // rstate goes back to rsNone, and one merge leaves one sample in each average.
    tracker.results.Assign(refresh.results);

    EXPECT_TRUE(refresh.results.empty());
    ASSERT_EQ(tracker.results.Count(), 4u);
    EXPECT_EQ(tracker.results[1].ID(), keptId);
    EXPECT_EQ(&tracker.results[1], &kept);
    EXPECT_TRUE(kept.updated);
    EXPECT_TRUE(kept.logged);
    EXPECT_EQ(kept.rstate, rsNone);
    EXPECT_EQ(kept.state, 2);
    EXPECT_EQ(kept.average_cpu_update.Count(), 1);
    EXPECT_FALSE(untouched.updated);

    TResult& added = tracker.results[3];
    EXPECT_EQ(added.name, "r3");
    EXPECT_EQ(added.exit_status, 5);
    EXPECT_TRUE(added.updated);
    EXPECT_FALSE(added.logged);
    // The moved record now belongs to the tracker's collection and container, and is found by name
    // and by ID.
    EXPECT_EQ(added.Collection(), &tracker.results);
    EXPECT_EQ(added.Container(), &tracker);
    EXPECT_EQ(added.average_update.Count(), 1);
    EXPECT_EQ(tracker.results.FindByName("r3"), &added);
    EXPECT_TRUE(tracker.results.Contains(added.ID()));

    // Two records of one identity in a source: the second is assigned into the first one added.
    AddResult(refresh.results, "r9", "w9", "http://a/").exit_status = 1;
    AddResult(refresh.results, "r9", "w9", "http://a/").exit_status = 2;
    tracker.results.Assign(refresh.results);
    ASSERT_EQ(tracker.results.Count(), 5u);
    // Only one record is added for r9, and it holds the exit status of the second source record.
    EXPECT_EQ(tracker.results[4].exit_status, 2);

    // old was in neither refresh and is still not updated, so it is purged and the count falls
    // from 5 to 4.
    tracker.PurgeStale();
    EXPECT_EQ(tracker.results.FindByName("old"), nullptr);
    EXPECT_EQ(tracker.results.Count(), 4u);
}

TEST(RecordCollections, ProjectMergeCopiesThroughTheGetters)
{
    TStateContainer tracker;
    TStateContainer refresh;
    // A work buffer of 500, which the merge sets to -1.
    TProject& mine = AddProject(tracker.projects, "http://a/", "Old name");
    mine.work_buffer = 500;
    TProject& fresh = AddProject(refresh.projects, "http://a/", "New name");
    fresh.min_rpc_time = 1.2e9;
    fresh.ams_resource_share = 30;
    AddProject(refresh.projects, "http://b/"); // no name, no share
    // The merge copies the name, min_rpc_time with a constant added, and resource_share taken from
    // ams_resource_share. The nameless project reads back its URL as its name and 100 as its
    // share.
    tracker.projects.Assign(refresh.projects);

    ASSERT_EQ(tracker.projects.Count(), 2u);
    EXPECT_EQ(mine.project_name, "New name");
    EXPECT_DOUBLE_EQ(mine.min_rpc_time, 1.2e9 + 11644473600.0);
    EXPECT_DOUBLE_EQ(mine.resource_share, 30);
    EXPECT_DOUBLE_EQ(mine.work_buffer, -1);
    // The name lookup follows the new name, and the old one finds nothing.
    EXPECT_EQ(tracker.projects.FindByProjectName("New name"), &mine);
    EXPECT_EQ(tracker.projects.FindByProjectName("Old name"), nullptr);
    const TProject& added = tracker.projects[1];
    EXPECT_EQ(added.project_name, "http://b/");
    EXPECT_DOUBLE_EQ(added.resource_share, 100);
}

// Links between records follow purges: a purged target is never answered, a new one is found.
TEST(RecordCollections, LinksNeverOutliveTheirTarget)
{
    TStateContainer state;
    TProject& project = AddProject(state.projects, "http://a/");
    TWorkunit& unit = state.workunits.AddFor("http://a/");
    unit.name = "w";
    unit.app_name = "app";
    TApp& app = state.apps.AddFor("http://a/");
    app.name = "app";
    TResult& result = AddResult(state.results, "r", "w", "http://a/");
    // Each link is found through the result's URL and names: project by URL, workunit by wu_name,
    // app by the workunit's app_name.
    EXPECT_EQ(result.project(), &project);
    EXPECT_EQ(result.workunit(), &unit);
    EXPECT_EQ(result.app(), &app);
    EXPECT_EQ(unit.project(), &project);

    state.ClearUpdated();
    // Only the result stays updated, so the purge removes the project, workunit and app, and every
    // link answers null.
    result.updated = true;
    state.PurgeStale();
    EXPECT_EQ(result.project(), nullptr);
    EXPECT_EQ(result.workunit(), nullptr);
    EXPECT_EQ(result.app(), nullptr);

    TProject& again = AddProject(state.projects, "http://a/");
    // A new project at the same URL is found through the same link.
    EXPECT_EQ(result.project(), &again);

    // After a merge the moved records link into the receiving state, not into the one they left.
    TStateContainer refresh;
    AddProject(refresh.projects, "http://a/");
    AddResult(refresh.results, "r2", "w", "http://a/");
    // Before the merge, the source result links to the project in refresh.
    EXPECT_NE(refresh.results[0].project(), nullptr);
    state.projects.Assign(refresh.projects);
    state.results.Assign(refresh.results);
    EXPECT_EQ(state.results.FindByName("r2")->project(), &again);
    refresh.Clear();
    EXPECT_EQ(state.results.FindByName("r2")->project(), &again);
}

TEST(RecordCollections, DerivedTotals)
{
    TStateContainer state;
    TProject& a = AddProject(state.projects, "http://a/");
    // Project b's negative disk usage does not lower the total, which stays 1000 rather than 995.
    AddProject(state.projects, "http://b/").disk_usage = -5;
    a.disk_usage = 1000;
    EXPECT_DOUBLE_EQ(state.projects.TotalDiskUsage(), 1000);
    a.disk_usage = 3000; // cached until the collection changes
    EXPECT_DOUBLE_EQ(state.projects.TotalDiskUsage(), 1000);
    TStateContainer empty;
    state.projects.Assign(empty.projects);
    // Assign from an empty source still counts as a change and drops the cached total, so 3000
    // shows. It removes no project, since state.projects[1] is used below.
    EXPECT_DOUBLE_EQ(state.projects.TotalDiskUsage(), 3000);

    // -1 while a has no results.
    EXPECT_EQ(a.deadline_misses(), -1);
    AddResult(state.results, "r1", "w", "http://a/").edf_scheduled = true;
    AddResult(state.results, "r2", "w", "http://a/").edf_scheduled = true;
    AddResult(state.results, "r3", "w", "http://a/");
    AddResult(state.results, "r4", "w", "http://b/");
    // Two of a's three results are edf_scheduled. Project b has one result, none scheduled, and
    // reads -1, as does a project outside any collection.
    EXPECT_EQ(a.deadline_misses(), 2);
    EXPECT_EQ(state.projects[1].deadline_misses(), -1);
    TProject alone;
    EXPECT_EQ(alone.deadline_misses(), -1);

    // Efficiency: CPU time over wall time across the last reads.
    TResult& running = state.results[0];
    // Three reads of r1, each 20 seconds later with 10 more CPU seconds, give 10 / 20 = 0.5.
    for (int step = 0; step < 3; ++step) {
        TResult read;
        read.name = "r1";
        read.wu_name = "w";
        read.project_url = "http://a/";
        read.active_task.emplace();
        read.active_task->current_cpu_time = 10.0 * step;
        read.lastupdate = 1000 + 20.0 * step;
        running.Assign(read);
    }
    EXPECT_DOUBLE_EQ(running.work_efficiency(), 0.5);
    running.rstate = rsRunning;
    state.results[1].rstate = rsRunning; // no samples yet: not counted
    // Only r1 is running with samples, so the collection's running efficiency is its 0.5.
    EXPECT_DOUBLE_EQ(state.results.RunningEfficiency(), 0.5);

    TResult fast;
    fast.average_cpu_update.Add(0);
    fast.average_cpu_update.Add(30);
    fast.average_update.Add(0);
    fast.average_update.Add(20);
    // 30 CPU seconds over 20 wall seconds would be 1.5.
    EXPECT_DOUBLE_EQ(fast.work_efficiency(), 1.0); // capped
}

// Generated states of 2,000 results: a refresh merged into a tracker that holds half of them, in
// another order, matches each by identity.
TEST(RecordCollections, MergeOfAGeneratedState)
{
    TStateContainer tracker;
    TStateContainer refresh;
    {
        TXMLParser parser(test::GenerateStateReply({.projects = 3, .results = 1000}));
        ASSERT_EQ(test::ReadStateRecords(parser, tracker), 0);
    }
    {
        TXMLParser parser(test::GenerateStateReply({.projects = 3, .results = 2000, .tick = 7}));
        ASSERT_EQ(test::ReadStateRecords(parser, refresh), 0);
    }
    std::vector<const TResult*> before;
    for (const TResult& result : tracker.results) {
        before.push_back(&result);
    }
    // Cleared after the first read, so the purge below drops whatever the refresh does not match.
    tracker.ClearUpdated();
    tracker.projects.Assign(refresh.projects);
    tracker.apps.Assign(refresh.apps);
    tracker.workunits.Assign(refresh.workunits);
    tracker.results.Assign(refresh.results);
    tracker.PurgeStale();

    ASSERT_EQ(tracker.results.Count(), 2000u);
    ASSERT_EQ(tracker.workunits.Count(), 2000u);
    EXPECT_EQ(tracker.projects.Count(), 3u);
    // The tracker's original results keep their positions and addresses, and the merge added one
    // sample to each.
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(&tracker.results[i], before[i]);
        EXPECT_EQ(before[i]->average_update.Count(), 1);
    }
    // Checks every 97th result; the test expects result r under project r % 3 and linked to the
    // workunit it names.
    for (int r = 0; r < 2000; r += 97) {
        const TResult* result = tracker.results.FindByName(test::GeneratedResultName(r));
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->project()->master_url, test::GeneratedProjectUrl(r % 3));
        EXPECT_EQ(result->workunit()->name, result->wu_name);
    }
}

} // namespace
} // namespace hm
