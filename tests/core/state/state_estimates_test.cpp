/*
 * Table-driven tests check how TStateEstimates, reached through TStateContainer::Estimates(),
 * derives remaining run time, total resource share, project predicates, CPU allotment, queued
 * work, allowed disk space and credit from a hand-built state. Each case builds a fresh container
 * with the fixture helpers, runs a setup lambda and checks one estimate, tagging any failure with
 * the case's description. AddHost fixes the host at 1e9 operations per second per CPU with every
 * time fraction at 1, so a workunit's operation estimate divided by 1e9 is its length in seconds.
 * The WorkBuffer test also shows that per-project results are cached until Assign merges that
 * project again.
 */
#include "core/foundation/time_utils.h"
#include "core/state/state_container.h"
#include "state_fixture.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace hm {
namespace {

using test::Activate;
using test::AddProject;
using test::AddResult;
using test::AddWorkunit;

constexpr const char* kUrl = "http://a.example/";
// Bytes in a gigabyte as 2^30; the disk cases expect gigabyte preferences to be scaled by this
// factor against the byte totals in THostInfo.
constexpr double kGigabyte = 1073741824.0;

// A host with 1e9 operations per second per CPU, computing all of the time.
void AddHost(TStateContainer& state, int cpus = 1)
{
    // With on, active and efficiency fractions all at 1, the processing rate equals the CPU count,
    // which is why the WorkBuffer test expects a rate of 4 for four CPUs.
    state.host_info = std::make_unique<THostInfo>();
    state.host_info->p_fpops = 1e9;
    state.host_info->p_ncpus = cpus;
    state.time_stats = std::make_unique<TTimeStats>();
    state.time_stats->on_frac = 1;
    state.time_stats->active_frac = 1;
    state.time_stats->cpu_efficiency = 1;
}

TEST(StateEstimates, RemainingTime)
{
    struct Case
    {
        const char* what;
        std::function<void(TStateContainer&, TResult&)> setup;
        double expected;
    };
    // Unless a case says otherwise: the workunit estimates 2000 s, the project corrects by 2.
    const Case cases[] = {
        {"running, no estimate from the client", [](TStateContainer&, TResult& r) { Activate(r, 0.5, 1000); },
         0.5 * 1000 + 0.25 * 4000},
        {"the client's own estimate",
         [](TStateContainer&, TResult& r) {
             Activate(r, 0.5, 1000);
             // A remaining time reported by the client is returned unchanged, in place of the
             // blend the first case computes.
             r.estimated_cpu_time_remaining = 300;
         },
         300},
        {"not started: the corrected estimate", [](TStateContainer&, TResult&) {}, 4000},
        {"active but no progress yet: the corrected estimate", [](TStateContainer&, TResult& r) { Activate(r, 0, 0); },
         4000},
        {"fraction done reached 1", [](TStateContainer&, TResult& r) { Activate(r, 1, 5000); }, 0},
        {"finished computing", [](TStateContainer&, TResult& r) { r.state = 4; }, 0},
        {"ready to report", [](TStateContainer&, TResult& r) { r.ready_to_report = true; }, 0},
        {"no workunit estimate: from its own pace",
         [](TStateContainer& s, TResult& r) {
             // A negative operation estimate means there is no workunit estimate; the expected
             // value swaps the 4000 s corrected estimate for the pace-implied total of 2000 s
             // (1000 CPU seconds at half done), giving 500 + 500 = 1000 s.
             s.workunits[0].rsc_fpops_est = -1;
             Activate(r, 0.5, 1000);
         },
         0.5 * 1000 + 0.25 * 2000},
        {"no estimate and no progress",
         [](TStateContainer& s, TResult& r) {
             s.workunits[0].rsc_fpops_est = -1;
             // With no estimate and zero fraction done there is nothing to extrapolate from, so
             // the result is -1 even though 10 CPU seconds have passed.
             Activate(r, 0, 10);
         },
         -1},
        {"no estimate, not started", [](TStateContainer& s, TResult&) { s.workunits[0].rsc_fpops_est = -1; }, -1},
        {"host without benchmark", [](TStateContainer& s, TResult&) { s.host_info->p_fpops = 0; }, -1},
        {"no host information", [](TStateContainer& s, TResult&) { s.host_info.reset(); }, 0},
        {"no project: uncorrected", [](TStateContainer& s, TResult&) { s.projects.Clear(); }, 2000},
    };
    // Every case starts from a fresh container so no setup leaks into the next; the base values
    // give a corrected estimate of 2000e9 / 1e9 * 2 = 4000 s.
    for (const Case& c : cases) {
        TStateContainer state;
        AddHost(state);
        AddProject(state, kUrl).duration_correction_factor = 2;
        AddWorkunit(state, kUrl, "w", 2000e9);
        // Client state 2 makes the result runnable, as the predicate test below shows.
        TResult& result = AddResult(state, kUrl, "r", 2, "w");
        c.setup(state, result);
        // First case traced: half done after 1000 CPU seconds gives 0.5*1000 + 0.25*4000 = 1500 s,
        // the same as weighting the pace remainder (1000 s) and the estimate remainder (0.5*4000 =
        // 2000 s) by 0.5 each.
        EXPECT_DOUBLE_EQ(state.Estimates().RemainingTime(result), c.expected) << c.what;
    }
}

TEST(StateEstimates, TotalShareCountsPotentiallyRunnableProjects)
{
    struct Case
    {
        const char* what;
        std::function<void(TStateContainer&)> setup;
        double expected;
    };
    // An hour ahead, so CanFetchWork is still false for projects given this min_rpc_time while the
    // test runs.
    const double future = NowFileSeconds() + 3600;
    // A project that may not fetch work and has nothing to run or download adds nothing.
    const auto idle = [future](TStateContainer& s, const std::string& url, double share) -> TProject& {
        TProject& project = AddProject(s, url, share);
        project.min_rpc_time = future;
        return project;
    };
    // When no project counts, the expected total is 1 rather than 0.
    const Case cases[] = {
        {"no project", [](TStateContainer&) {}, 1.0},
        {"nothing potentially runnable",
         [&](TStateContainer& s) {
             idle(s, "http://a/", 100);
             idle(s, "http://b/", 50).dont_request_more_work = true;
         },
         1.0},
        {"one may fetch work, one runs, one downloads, one is idle",
         [&](TStateContainer& s) {
             // Counted shares: 100 for the project left free to fetch, 50 for one with a runnable
             // result (state 2) and 25 for one with a downloading result (state 1); the state-5
             // result counts as neither, so 100 + 50 + 25 = 175.
             AddProject(s, "http://fetch/", 100);
             idle(s, "http://run/", 50);
             AddResult(s, "http://run/", "r", 2);
             idle(s, "http://down/", 25);
             AddResult(s, "http://down/", "d", 1);
             idle(s, "http://idle/", 400);
             AddResult(s, "http://idle/", "i", 5);
         },
         175},
        {"suspended or non-CPU-intensive projects run nothing",
         [&](TStateContainer& s) {
             // Suspension via the GUI or the non-CPU-intensive flag keeps even runnable or
             // downloading results from counting, so the total falls back to 1.
             idle(s, "http://s/", 100).suspended_via_gui = true;
             AddResult(s, "http://s/", "r", 2);
             idle(s, "http://n/", 100).non_cpu_intensive = true;
             AddResult(s, "http://n/", "r", 2);
             AddResult(s, "http://n/", "d", 1);
         },
         1.0},
        {"the account manager's share wins",
         [&](TStateContainer& s) { AddProject(s, "http://a/", 100).ams_resource_share = 30; }, 30},
        {"a project without a share counts 100", [&](TStateContainer& s) { AddProject(s, "http://a/", -1); }, 100},
    };
    for (const Case& c : cases) {
        TStateContainer state;
        c.setup(state);
        EXPECT_DOUBLE_EQ(state.Estimates().TotalShare(), c.expected) << c.what;
    }
}

TEST(StateEstimates, ProjectPredicates)
{
    TStateContainer state;
    state.global_prefs = std::make_unique<TGlobalPrefs>();
    (*state.global_prefs)[0].cpu_scheduling_period_minutes = 60;
    TProject& project = AddProject(state, kUrl);
    TResult& result = AddResult(state, kUrl, "r", 1);
    const TStateEstimates& estimates = state.Estimates();
    const double now = NowFileSeconds();

    // A result in state 1 makes the project downloading but not runnable; moving it to state 2
    // flips both.
    EXPECT_TRUE(estimates.IsDownloading(project));
    EXPECT_FALSE(estimates.IsRunnable(project));
    result.state = 2;
    EXPECT_TRUE(estimates.IsRunnable(project));
    EXPECT_FALSE(estimates.IsDownloading(project));
    result.suspended_via_gui = true;
    // A GUI-suspended result is not runnable, and since it is the project's only result the
    // project stops being runnable too.
    EXPECT_FALSE(TStateEstimates::IsRunnable(result));
    EXPECT_FALSE(estimates.IsRunnable(project));

    project.min_rpc_time = 0; // long past
    EXPECT_TRUE(TStateEstimates::CanFetchWork(project, now));
    EXPECT_TRUE(estimates.IsPotentiallyRunnable(project, now));
    project.min_rpc_time = now + 60;
    EXPECT_FALSE(TStateEstimates::CanFetchWork(project, now));
    project.min_rpc_time = 0;
    // A pending master URL fetch also blocks fetching, and with no runnable or downloading result
    // left, the project is then not potentially runnable either.
    project.master_url_fetch_pending = true;
    EXPECT_FALSE(TStateEstimates::CanFetchWork(project, now));
    EXPECT_FALSE(estimates.IsPotentiallyRunnable(project, now));

    // Overworked means long-term debt below minus the scheduling period in seconds: 60 minutes
    // gives -3600, and a debt exactly at that boundary is not overworked.
    project.long_term_debt = -3601;
    EXPECT_TRUE(estimates.IsOverworked(project));
    project.long_term_debt = -3600;
    EXPECT_FALSE(estimates.IsOverworked(project));
    // Without global preferences, even a debt of -1e9 does not count as overworked.
    state.global_prefs.reset();
    project.long_term_debt = -1e9;
    EXPECT_FALSE(estimates.IsOverworked(project));
}

TEST(StateEstimates, CpusForProject)
{
    TProject project;
    project.resource_share = 100;
    EXPECT_EQ(TStateEstimates::CpusForProject(project, 4, 150), 3); // 2.67 rounded up
    EXPECT_EQ(TStateEstimates::CpusForProject(project, 4, 100), 4);
    // A zero total share still yields one CPU, and a non-CPU-intensive project gets one CPU
    // whatever its share.
    EXPECT_EQ(TStateEstimates::CpusForProject(project, 4, 0), 1);
    project.non_cpu_intensive = true;
    EXPECT_EQ(TStateEstimates::CpusForProject(project, 4, 150), 1);
}

// Four CPUs, one project with all the share: the first CpusForProject - 1 waiting tasks count as
// running, the others queue. The processing rate is 4 (all CPUs, all of the time), so the queue's CPU
// time is spread over four.
TEST(StateEstimates, WorkBufferIsQueuedWorkInWallTime)
{
    TStateContainer state;
    AddHost(state, 4);
    TProject& project = AddProject(state, kUrl);
    TProject& other = AddProject(state, "http://b/", 100);
    other.suspended_via_gui = true; // not potentially runnable: the total share is this project's
    // Each task of this workunit is 1000e9 / 1e9 = 1000 s of CPU time.
    AddWorkunit(state, kUrl, "w", 1000e9);
    for (int i = 0; i < 6; ++i) {
        AddResult(state, kUrl, "r" + std::to_string(i), 2, "w");
    }
    // Results in state 4, results ready to report and the other project's result stay out of the
    // buffer, which leaves the six queued tasks.
    AddResult(state, kUrl, "uploading", 4, "w");
    AddResult(state, kUrl, "reported", 2, "w").ready_to_report = true;
    AddResult(state, "http://b/", "elsewhere", 2, "w");
    TStateEstimates& estimates = state.Estimates();

    EXPECT_DOUBLE_EQ(estimates.ProcessingRate(&project), 4);
    // CpusForProject gives 4 here, so three of the six tasks count as running and three queue: 3 *
    // 1000 / 4 = 750 s.
    EXPECT_DOUBLE_EQ(estimates.WorkBuffer(&project, 4), 3 * 1000.0 / 4);
    // WorkBuffer stores its result in project.work_buffer as well as returning it.
    EXPECT_DOUBLE_EQ(project.work_buffer, 750);
    EXPECT_DOUBLE_EQ(estimates.MaxWorkBuffer(4), 750);
    // A null project gives a buffer of 0 but a processing rate of -1.
    EXPECT_EQ(estimates.WorkBuffer(nullptr, 4), 0);
    EXPECT_EQ(estimates.ProcessingRate(nullptr), -1);

    // Cached until the next merge brings the project again.
    AddResult(state, kUrl, "late", 2, "w");
    // The late result is not counted yet; the cached 750 comes back.
    EXPECT_DOUBLE_EQ(estimates.WorkBuffer(&project, 4), 750);
    TStateContainer refresh;
    AddProject(refresh, kUrl);
    // Merging a container that holds the project ends the caching; the recount sees seven tasks,
    // four of them queued: 4 * 1000 / 4 = 1000 s.
    state.Assign(refresh);
    EXPECT_DOUBLE_EQ(estimates.WorkBuffer(&project, 4), 4 * 1000.0 / 4);

    // Without time statistics there is no rate and so no buffer.
    TStateContainer bare;
    TProject& alone = AddProject(bare, kUrl);
    AddResult(bare, kUrl, "r", 2);
    // Without time statistics the rate is -1, and the buffer is then 0 rather than negative.
    EXPECT_EQ(bare.Estimates().ProcessingRate(&alone), -1);
    EXPECT_EQ(bare.Estimates().WorkBuffer(&alone, 4), 0);
}

// A non-CPU-intensive project's buffer is its longest task or the venue's minimum buffer.
TEST(StateEstimates, WorkBufferOfANonCpuIntensiveProject)
{
    TStateContainer state;
    AddHost(state, 1);
    state.global_prefs = std::make_unique<TGlobalPrefs>();
    (*state.global_prefs)[0].work_buf_min_days = 0.5;
    TProject& project = AddProject(state, kUrl);
    project.non_cpu_intensive = true;
    AddWorkunit(state, kUrl, "w", 1000e9);
    AddResult(state, kUrl, "r0", 2, "w");
    AddResult(state, kUrl, "r1", 2, "w");
    // Each task is 1000 s and the venue minimum of 0.5 days is 43200 s; the larger of the two
    // wins.
    EXPECT_DOUBLE_EQ(state.Estimates().WorkBuffer(&project, 1), 43200);
    // MaxWorkBuffer leaves this non-CPU-intensive project out, so with no other project it is 0.
    EXPECT_EQ(state.Estimates().MaxWorkBuffer(1), 0);
}

TEST(StateEstimates, AllowedDiskSpace)
{
    struct Case
    {
        const char* what;
        double maxGb, maxPct, minFreeGb, total, free;
        double expected;
    };
    // The cases agree with taking the smallest of three limits, floored at 0: the absolute size,
    // the percentage of d_total, and d_free minus what must stay free. In the third case that is
    // 100, 90 and 5 - 2 = 3 GB, giving 3 GB.
    const Case cases[] = {
        {"the absolute limit", 10, 50, 0.1, 100 * kGigabyte, 80 * kGigabyte, 10 * kGigabyte},
        {"the share of the disk", 100, 10, 0.1, 50 * kGigabyte, 40 * kGigabyte, 5 * kGigabyte},
        {"what must stay free", 100, 90, 2, 100 * kGigabyte, 5 * kGigabyte, 3 * kGigabyte},
        {"less free than must stay free", 100, 90, 2, 100 * kGigabyte, 1 * kGigabyte, 0},
    };
    for (const Case& c : cases) {
        TStateContainer state;
        state.global_prefs = std::make_unique<TGlobalPrefs>();
        TVenue& venue = (*state.global_prefs)[0];
        venue.disk_max_used_gb = c.maxGb;
        venue.disk_max_used_pct = c.maxPct;
        venue.disk_min_free_gb = c.minFreeGb;
        state.host_info = std::make_unique<THostInfo>();
        state.host_info->d_total = c.total;
        state.host_info->d_free = c.free;
        EXPECT_DOUBLE_EQ(state.Estimates().AllowedDiskSpace(), c.expected) << c.what;
        // Dropping the preferences leaves no limits to apply, and the result is 0 for every case.
        state.global_prefs.reset();
        EXPECT_EQ(state.Estimates().AllowedDiskSpace(), 0) << c.what << ", without preferences";
    }
}

TEST(StateEstimates, CreditAndAccountManager)
{
    // 864e9 operations are worth one credit, and the rate comes out at 2.0 whichever order the two
    // operation counts are passed in.
    EXPECT_DOUBLE_EQ(TStateEstimates::CreditFromOps(864e9), 1.0);
    EXPECT_DOUBLE_EQ(TStateEstimates::CreditRateFromOps(864e9, 1728e9), 2.0);
    EXPECT_DOUBLE_EQ(TStateEstimates::CreditRateFromOps(1728e9, 864e9), 2.0);

    TStateContainer state;
    // With no host information the credit per CPU second is 0.
    EXPECT_EQ(state.Estimates().CreditPerCpuSecond(), 0);
    EXPECT_FALSE(state.Estimates().HasAccountManager());
    state.acct_mgr_info = std::make_unique<TAccountMgrInfo>();
    // An account-manager record alone is not enough; HasAccountManager turns true only once a URL
    // is set.
    EXPECT_FALSE(state.Estimates().HasAccountManager());
    state.acct_mgr_info->acct_mgr_url = "http://manager/";
    EXPECT_TRUE(state.Estimates().HasAccountManager());
    state.host_info = std::make_unique<THostInfo>();
    state.host_info->p_fpops = 864e9;
    state.host_info->p_iops = 864e9;
    EXPECT_GT(state.Estimates().CreditPerCpuSecond(), 0);
}

} // namespace
} // namespace hm
