// The tasks view's pure builder: client states, preferences, filters and a fixed moment in;
// rows, designs, footer and count text out.
#include "core/filters/view_filters.h"
#include "core/foundation/time_utils.h"
#include "core/settings/preferences.h"
#include "core/state/state_container.h"
#include "core/state/state_reply_parser.h"
#include "gui/grid/grid_format.h"
#include "gui/views/tasks_builder.h"
#include "gui/views/view.h"
#include "support/fake_tracker.h"
#include "support/sandbox.h"
#include "support/state_generator.h"

#include <QTest>
#include <cmath>
#include <memory>

namespace hm {
namespace {

// Every project, application, workunit and result here is filed under this one URL, so a host's
// records link up through it.
constexpr const char* kUrl = "http://demo.example/";
constexpr double kHour = 3600;
// A fixed moment: 2024-06-13 12:00:00 UTC.
constexpr double kNowUnix = 1718280000;
// `input.now` takes this offset scale, while `report_deadline` holds Unix seconds computed from
// `kNowUnix`.
constexpr double kNow = kNowUnix + kFileSecondsOffset;

// One client's state, filled by hand: a host at 1 GFLOPS with one project and its application.
struct THost
{
    // Each `THost` owns its own state; inputs hold pointers to it, so a host must outlive every
    // build that uses it.
    TStateContainer state;

    explicit THost(std::int32_t zone = 0)
    {
        state.host_info = std::make_unique<THostInfo>();
        state.host_info->domain_name = "alpha.example";
        // At 1e9 floating-point operations per second, an estimate of `estimate` × 1e9 operations
        // takes `estimate` seconds: 7200 gives 2:00:00.
        state.host_info->p_fpops = 1e9;
        state.host_info->p_ncpus = 1;
        state.host_info->timezone = zone;
        state.client_info = std::make_unique<TClientInfo>();
        // Zero is "not suspended"; the suspended host below sets 2.
        state.client_info->task_suspend_reason = 0;
        TProject& project = state.projects.Add();
        project.master_url = kUrl;
        project.project_name = "Demo";
        // Shows in the debt column as "12.50s".
        project.short_term_debt = 12.5;
        TApp& app = state.apps.AddFor(kUrl);
        app.name = "demo_app";
        app.user_friendly_name = "Demo application";
    }

    // Only one project is added, so index 0 is always it.
    TProject& Project() { return state.projects[0]; }

    // A task whose workunit is estimated at `estimate` seconds on this host.
    TResult& Task(const std::string& name, TResultState rstate, int clientState, double deadlineHours,
                  double estimate = 3600, const std::string& appName = "demo_app")
    {
        // Each task gets a workunit of its own named `name` + "_wu", which the result finds
        // through `wu_name`.
        TWorkunit& unit = state.workunits.AddFor(kUrl);
        unit.name = name + "_wu";
        unit.app_name = appName;
        unit.version = "1.05";
        unit.rsc_fpops_est = estimate * 1e9;
        TResult& result = state.results.AddFor(kUrl);
        result.name = name;
        result.wu_name = unit.name;
        // `clientState` is the client's numeric state; `rstate` is the state the rules and texts
        // go by.
        result.state = clientState;
        result.rstate = rstate;
        // A negative `deadlineHours` puts the deadline in the past: -1 means an hour late at
        // `kNow`.
        result.report_deadline = static_cast<std::int64_t>(kNowUnix + deadlineHours * kHour);
        return result;
    }

    // Running with progress: `remaining` seconds left by the client's own estimate.
    TResult& Running(const std::string& name, double deadlineHours, double cpu, double fraction, double remaining)
    {
        // A running task is client state 2 with `rsRunning`, plus the active-task record that
        // carries its progress.
        TResult& result = Task(name, rsRunning, 2, deadlineHours);
        result.active_task.emplace();
        result.active_task->current_cpu_time = cpu;
        result.active_task->fraction_done = fraction;
        result.active_task->scheduler_state = 2;
        // The client's own estimate; the completion columns and deadline rules use it.
        result.estimated_cpu_time_remaining = remaining;
        return result;
    }
};

// The task's CPU time moved `cpu` seconds over `wall` seconds between two reads.
void SetEfficiency(TResult& result, double cpu, double wall)
{
    // Two samples each, from 0 to `cpu` and from 0 to `wall`, so efficiency is cpu / wall: 5 over
    // 100 gives 0.05, 90 over 100 gives 0.9.
    result.average_cpu_update.Add(0);
    result.average_cpu_update.Add(cpu);
    result.average_update.Add(0);
    result.average_update.Add(wall);
}

// One grid and one builder kept across `Build` calls, so a later build can take over rows from the
// one before, as the view does.
struct TBuilt
{
    TGridModel grid;
    TTasksBuilder builder;

    TBuilt()
    {
        // '.' separates decimals and ',' thousands, which the expected texts such as "75.000" rely
        // on.
        grid.SetColumns(TasksColumns());
        grid.SetNumberFormat(TNumberFormat{".", ","});
    }

    void Build(TTasksInput input)
    {
        // The footer is turned on at every build so `FooterText` has totals to read.
        grid.SetShowFooter(ftBottom);
        builder.SetInput(std::move(input));
        RebuildGrid(grid, builder, nullptr);
    }

    // The row of the task; an empty record (no cells, design -1) when there is none.
    const TData& Row(std::string_view result) const
    {
        for (int i = 0; i < grid.RowCount(); ++i) {
            // Rows are found by the result name kept as the result column's sort text.
            if (const TData* row = grid.GetRowAt(i); row != nullptr && row->SortTexts(tcResult) == result) {
                return *row;
            }
        }
        // Built once; its design of -1 shows up in the failure messages when a task has no row.
        static const TData none = [] {
            TData row;
            row.Design = -1;
            return row;
        }();
        return none;
    }
    QString Shown(std::string_view result, int column) const
    {
        const TData& row = Row(result);
        // The empty record has no cells, which tells it apart from a real row.
        return row.Count() > 0 ? DisplayText(row, column, grid.NumberFormat()) : QStringLiteral("<no row>");
    }
    QStringList Results() const
    {
        QStringList names;
        for (int i = 0; i < grid.RowCount(); ++i) {
            names << QString::fromUtf8(grid.GetRowAt(i)->SortTexts(tcResult));
        }
        // Sorted so that checks do not depend on the grid's row order.
        names.sort();
        return names;
    }
};

// `totalResults` counts every result of every computer, orphans and filtered tasks included; it is
// the "of N" in the count text.
TTasksInput Input(const THMPreferences& preferences, std::initializer_list<TTasksComputer> computers,
                  const TViewFilters* filters = nullptr)
{
    TTasksInput input;
    input.preferences = &preferences;
    input.filters = filters;
    input.now = kNow;
    input.computers = computers;
    for (const TTasksComputer& computer : computers) {
        input.totalResults += computer.state->results.Count();
    }
    return input;
}

THMPreferences Preferences()
{
    THMPreferences preferences;
    // The design numbers expected below (2, 3, 6, 8, 9, 16, 17, 18, 21) come from this default
    // set.
    preferences.InstallDefaultDesigns();
    preferences.TimeFormat = 1;
    return preferences;
}

class TasksBuilderTest : public QObject
{
    Q_OBJECT

private slots:
    // The design of each row by the first rule that matches, with the state texts.
    void DesignsAndStatesOfChosenTasks()
    {
        THMPreferences preferences = Preferences();
        THost host;
        // An hour past its deadline: design 2 whatever its progress.
        host.Running("over_deadline", -1, 3600, 0.5, 3600);
        // 10 h of work left but only 5 h to the deadline: design 3.
        host.Running("near_deadline", 5, 3600, 0.5, 10 * kHour);
        // CPU efficiency 5 / 100 = 0.05 trips the slow-running rule (design 21); the next task's
        // 0.9 does not.
        SetEfficiency(host.Running("running_slowly", 48, 100, 0.1, 600), 5, 100);
        SetEfficiency(host.Running("running_well", 48, 100, 0.1, 600), 90, 100);
        host.Task("new_task", rsWaitingStart, 2, 48, 7200);
        host.Task("paused_by_user", rsSuspendedUser, 2, 48).suspended_via_gui = true;
        host.Task("waiting", rsWaitingRun, 2, 48).active_task.emplace();
        host.Task("uploading", rsUploading, 4, 48);
        host.Task("failed", rsErrorComputation, 3, 48);
        host.Task("reported", rsWaitingReport, 5, 48).ready_to_report = true;
        host.Task("downloading", rsDownloading, 1, 48);

        // With efficiency 0.5 the 10 h left become 20 h: over the 15 h deadline gives design 6,
        // under the 25 h one gives design 8.
        THost rated; // the host computes half of the time: its work takes twice as long
        rated.state.time_stats = std::make_unique<TTimeStats>();
        rated.state.time_stats->on_frac = 1;
        rated.state.time_stats->active_frac = 1;
        rated.state.time_stats->cpu_efficiency = 0.5;
        rated.Running("may_miss", 15, 3600, 0.5, 10 * kHour);
        rated.Running("fits_with_share", 25, 3600, 0.5, 10 * kHour);

        THost stopped; // a suspended client
        // Reason 2 shows as "Suspended - user active", and the task takes design 18.
        stopped.state.client_info->task_suspend_reason = 2;
        stopped.Task("client_suspended", rsSuspended, 2, 48).active_task.emplace();
        stopped.state.results[0].active_task->current_cpu_time = 600;
        stopped.state.results[0].active_task->fraction_done = 0.25;
        stopped.state.results[0].estimated_cpu_time_remaining = 3 * kHour;

        THost limited; // throttled to half the CPU
        limited.state.global_prefs = std::make_unique<TGlobalPrefs>();
        (*limited.state.global_prefs)[0].cpu_usage_limit = 50;
        // A CPU limit of 50 only changes the status text; the design stays 8.
        limited.Running("throttled", 48, 100, 0.5, 100);

        TBuilt built;
        // The third entry's `true` marks the client suspended.
        built.Build(Input(preferences, {{1, "host", false, &host.state},
                                        {2, "rated", false, &rated.state},
                                        {3, "stopped", true, &stopped.state},
                                        {4, "limited", false, &limited.state}}));

        struct TCase
        {
            const char* result;
            int design;
            const char* status;
        };
        const TCase cases[] = {
            {"over_deadline", 2, "Running"},
            {"near_deadline", 3, "Running"},
            {"may_miss", 6, "Running"},
            {"fits_with_share", 8, "Running"},
            {"running_slowly", 21, "Running"},
            {"running_well", 8, "Running"},
            {"new_task", 0, "Ready to start"},
            {"paused_by_user", 18, "Task suspended by user"},
            {"client_suspended", 18, "Suspended - user active"},
            {"waiting", 9, "Waiting to run"},
            {"uploading", 16, "Uploading"},
            {"downloading", 16, "Downloading"},
            {"failed", 17, "Computation error"},
            {"reported", 0, "Ready to report"},
            {"throttled", 8, "Running - CPU limited to 50%"},
        };
        for (const TCase& c : cases) {
            const int design = built.Row(c.result).Design;
            QVERIFY2(design == c.design, qPrintable(QStringLiteral("%1: design %2").arg(c.result).arg(design)));
            QCOMPARE(built.Shown(c.result, tcStatus), QString::fromUtf8(c.status));
        }
        // 11 tasks on host, 2 on rated, 1 on stopped and 1 on limited make 15.
        QCOMPARE(built.grid.RowCount(), 15);
        QCOMPARE(built.builder.CountText(), QStringLiteral("15 of 15 tasks"));

        // Without design 21 a slow task is simply in progress.
        preferences.Designs.Get(21)->Enabled = false;
        // Rebuilt with host alone, so both the row count and the "of" count drop to 11.
        built.Build(Input(preferences, {{1, "host", false, &host.state}}));
        // With design 21 off, the next rule that matches gives design 8.
        QCOMPARE(built.Row("running_slowly").Design, 8);
        QCOMPARE(built.builder.CountText(), QStringLiteral("11 of 11 tasks"));
    }

    // What each column shows for a task that has not started, one that runs and one that is done.
    void CellsOfNewRunningAndFinishedTasks()
    {
        THMPreferences preferences = Preferences();
        THost host;
        host.Task("new_task", rsWaitingStart, 2, 48, 7200);
        // 5400 s of CPU shows as 1:30:00 and 0.75 as 75.000; 1800 s left shows as 0:30:00, and
        // 5400 + 1800 = 7200 gives 2:00:00 in the second completion column.
        TResult& running = host.Running("running", 48, 5400, 0.75, 1800);
        running.fpops_cumulative = 8.64e11;
        running.intops_cumulative = 4.32e11;
        SetEfficiency(running, 50, 100);
        TResult& done = host.Task("done", rsWaitingReport, 5, 48);
        done.final_cpu_time = 4000;
        done.ready_to_report = true;

        TBuilt built;
        built.Build(Input(preferences, {{7, "host", false, &host.state}}));

        QCOMPARE(built.Shown("new_task", tcComputer), QStringLiteral("host"));
        QCOMPARE(built.Shown("new_task", tcProject), QStringLiteral("Demo"));
        QCOMPARE(built.Shown("new_task", tcApplication), QStringLiteral("Demo application 1.05"));
        QCOMPARE(built.Shown("new_task", tcHost), QStringLiteral("alpha.example"));
        QCOMPARE(built.Shown("new_task", tcCpuTime), QStringLiteral("---"));
        QCOMPARE(built.Shown("new_task", tcCpuDone), QStringLiteral("0.000"));
        QCOMPARE(built.Row("new_task").Floats(tcCpuDone), 0.0);
        // Not started: both completion columns show the full 7200 s estimate.
        QCOMPARE(built.Shown("new_task", tcCompletion1), QStringLiteral("2:00:00"));
        QCOMPARE(built.Shown("new_task", tcCompletion2), QStringLiteral("2:00:00"));
        QCOMPARE(built.Shown("new_task", tcCompletion3), QStringLiteral("---"));
        QCOMPARE(built.Shown("new_task", tcEstSpeed), QStringLiteral("---"));
        QCOMPARE(built.Shown("new_task", tcCpuEfficiency), QStringLiteral("---"));
        QCOMPARE(built.Shown("new_task", tcShortTermDebt), QStringLiteral("12.50s"));

        QCOMPARE(built.Shown("running", tcCpuTime), QStringLiteral("1:30:00"));
        QCOMPARE(built.Shown("running", tcCpuDone), QStringLiteral("75.000"));
        QCOMPARE(built.Shown("running", tcCompletion1), QStringLiteral("0:30:00"));
        QCOMPARE(built.Shown("running", tcCompletion2), QStringLiteral("2:00:00"));
        // 30 minutes from now in this machine's time (UTC here).
        QCOMPARE(built.Row("running").Floats(tcCompletion3), UnixToDateTimeF(0, kNowUnix + 1800));
        QCOMPARE(built.Shown("running", tcEstCredits), QStringLiteral("1.00"));
        QCOMPARE(built.Shown("running", tcEstSpeed), QStringLiteral("500 MFlOps"));
        QCOMPARE(built.Shown("running", tcCpuEfficiency), QStringLiteral("0.5000"));
        QCOMPARE(built.Row("running").Objects(tcComputer), TObjectRef{7});
        QCOMPARE(built.Row("running").Objects(tcResult), TObjectRef{running.ID()});
        QCOMPARE(built.Row("running").Objects(tcProject), TObjectRef{host.Project().ID()});

        // 4000 s of CPU is 1:06:40; a finished task counts as 100% done and has no time left.
        QCOMPARE(built.Shown("done", tcCpuTime), QStringLiteral("1:06:40"));
        QCOMPARE(built.Shown("done", tcCpuDone), QStringLiteral("100.000"));
        QCOMPARE(built.Shown("done", tcCompletion1), QStringLiteral("---"));
        QCOMPARE(built.Shown("done", tcCompletion2), QStringLiteral("---"));

        // Status sorts by the user's priority of task states.
        const auto& priority = preferences.TasksPriority;
        // The status column sorts by the state's index in the user's priority list, not by its
        // text.
        const auto at = std::find(priority.begin(), priority.end(), int(rsWaitingReport)) - priority.begin();
        QCOMPARE(built.Row("done").Ints(tcStatus), int(at));

        // Footer: times add up without the cells that have none; "% done" and efficiency average
        // the cells that have a value.
        QCOMPARE(built.grid.FooterText(tcCpuTime), QStringLiteral("2:36:40"));
        // CPU time is 5400 + 4000 = 9400 s = 2:36:40 without the new task; "% done" averages (0 +
        // 75 + 100) / 3 = 58.333; the completion columns are 7200 + 1800 = 2:30:00 and 7200 + 7200
        // = 4:00:00; efficiency has only the running task's 0.5.
        QCOMPARE(built.grid.FooterText(tcCpuDone), QStringLiteral("58.333%"));
        QCOMPARE(built.grid.FooterText(tcCompletion1), QStringLiteral("2:30:00"));
        QCOMPARE(built.grid.FooterText(tcCompletion2), QStringLiteral("4:00:00"));
        QCOMPARE(built.grid.FooterText(tcCpuEfficiency), QStringLiteral("0.5000"));
        QVERIFY(!built.grid.FooterText(tcEstCredits).isEmpty());
        QCOMPARE(built.grid.FooterText(tcStatus), QString());
    }

    // A suspended client still shows when its tasks would be done.
    void SuspendedClientShowsCompletion()
    {
        THMPreferences preferences = Preferences();
        THost host;
        host.Task("queued", rsWaitingStart, 2, 48, 7200);
        TBuilt built;
        built.Build(Input(preferences, {{1, "host", true, &host.state}}));
        // The suspension flag comes from the input entry: design 18, yet the completion columns
        // still give 2 h from now.
        QCOMPARE(built.Row("queued").Design, 18);
        QCOMPARE(built.Shown("queued", tcCompletion2), QStringLiteral("2:00:00"));
        QCOMPARE(built.Row("queued").Floats(tcCompletion3), UnixToDateTimeF(0, kNowUnix + 7200));
    }

    // Deadlines are moments: a host far east or west is marked by UTC and shown in its own time.
    void DeadlinesComparedInUtcAndShownInTheHostsTime()
    {
        THMPreferences preferences = Preferences();
        // The deadline is an hour ahead in UTC: not late, and shown in the host's own time, 10 h
        // east.
        THost east(10 * 3600);
        east.Task("east_in_time", rsWaitingStart, 2, 1, 60);
        THost west(-10 * 3600);
        // An hour past in UTC makes it late (design 2), even though its zone is 10 h behind.
        west.Task("west_late", rsWaitingStart, 2, -1, 60);
        TBuilt built;
        built.Build(Input(preferences, {{1, "east", false, &east.state}, {2, "west", false, &west.state}}));
        QCOMPARE(built.Row("east_in_time").Design, 0);
        QCOMPARE(built.Row("east_in_time").Floats(tcReportDeadline),
                 UnixToDateTime(static_cast<std::int64_t>(kNowUnix + kHour), 10 * 3600));
        QCOMPARE(built.Row("west_late").Design, 2);
    }

    void NonCpuIntensiveTasksHaveNoDeadline()
    {
        THMPreferences preferences = Preferences();
        THost host;
        host.Project().non_cpu_intensive = true;
        // A deadline a day past, no progress and no estimate, yet design 8 and no "% done".
        host.Running("background", -24, 100, 0, -1).rstate = rsNonCPUIntensive;
        TBuilt built;
        built.Build(Input(preferences, {{1, "host", false, &host.state}}));
        QCOMPARE(built.Row("background").Design, 8);
        QCOMPARE(built.Shown("background", tcCpuDone), QStringLiteral("---"));
        QCOMPARE(built.Shown("background", tcStatus), QStringLiteral("Running non-CPU-intensive"));
        QCOMPARE(built.Shown("background", tcCompletion3), QStringLiteral("---"));
        // On a suspended client its "Completion at" is its deadline: it never ends by itself.
        built.Build(Input(preferences, {{1, "host", true, &host.state}}));
        // On a suspended client such a task's completion moment is taken as its deadline.
        QCOMPARE(built.Row("background").Floats(tcCompletion3), built.Row("background").Floats(tcReportDeadline));
        QCOMPARE(built.Row("background").Design, 18);
    }

    // Climate models report seconds per timestep: from the name's fourth part when it has a sixth,
    // else from the application's whole run.
    void SpeedOfClimateModels()
    {
        THMPreferences preferences = Preferences();
        THost host;
        TResult& plain = host.Task("hadcm3n_abc_def_0080", rsRunning, 2, 480, 1e6, "hadcm3n");
        plain.active_task.emplace();
        // CPU time is set to total timesteps × fraction × expected seconds per step, so dividing
        // by the steps done (total × 0.5) gives 1.5; the second task does the same with 2.
        plain.active_task->current_cpu_time = 4147968 * 0.5 * 1.5;
        plain.active_task->fraction_done = 0.5;
        TResult& long_run = host.Task("hadcm3n_abc_def_0080_x_y", rsRunning, 2, 480, 1e6, "hadcm3n");
        long_run.active_task.emplace();
        long_run.active_task->current_cpu_time = 2074320 * 0.5 * 2;
        long_run.active_task->fraction_done = 0.5;
        TBuilt built;
        built.Build(Input(preferences, {{1, "host", false, &host.state}}));
        QCOMPARE(built.Shown("hadcm3n_abc_def_0080", tcEstSpeed), QStringLiteral("1.50 s/TS"));
        QCOMPARE(built.Shown("hadcm3n_abc_def_0080_x_y", tcEstSpeed), QStringLiteral("2.00 s/TS"));
    }

    // With the filter in use, a task is hidden by its project or its state, unless its deadline
    // is in danger.
    void FilterHidesButNeverADeadlineProblem()
    {
        THMPreferences preferences = Preferences();
        THost host;
        host.Running("late_runner", -1, 100, 0.5, 100);
        host.Running("runner", 48, 100, 0.5, 100);
        host.Task("queued", rsWaitingStart, 2, 48);
        test::TSandbox sandbox;
        TViewFilters filters(sandbox.File("filter.ini"));
        filters.Load();
        // Running tasks are unchecked, but nothing is hidden until the tasks filter is switched
        // on.
        filters.ResultStatus().SetChecked(rsRunning, false);

        TBuilt built;
        built.Build(Input(preferences, {{1, "host", false, &host.state}}, &filters));
        // The switch is off.
        QCOMPARE(built.Results(), (QStringList{"late_runner", "queued", "runner"}));

        filters.SetUseFilter(fvTasks, true);
        built.Build(Input(preferences, {{1, "host", false, &host.state}}, &filters));
        // `late_runner` is running yet stays because its deadline has passed: 2 shown of 3.
        QCOMPARE(built.Results(), (QStringList{"late_runner", "queued"}));
        QCOMPARE(built.builder.CountText(), QStringLiteral("2 of 3 tasks"));

        // Unchecking the Demo project hides `queued` as well; only the task in deadline trouble
        // remains.
        filters.Projects().Add("Demo", false);
        built.Build(Input(preferences, {{1, "host", false, &host.state}}, &filters));
        QCOMPARE(built.Results(), QStringList{"late_runner"});
    }

    // Tasks without a project or a workunit are not listed.
    void OrphanTasksAreSkipped()
    {
        THMPreferences preferences = Preferences();
        THost host;
        host.Task("kept", rsWaitingStart, 2, 48);
        // Its workunit name matches none, and `no_project` is filed under a URL with no project;
        // both still count in the "of 3".
        host.Task("no_workunit", rsWaitingStart, 2, 48).wu_name = "missing";
        TResult& orphan = host.state.results.AddFor("http://gone.example/");
        orphan.name = "no_project";
        orphan.wu_name = "kept_wu";
        TBuilt built;
        built.Build(Input(preferences, {{1, "host", false, &host.state}}));
        QCOMPARE(built.Results(), QStringList{"kept"});
        QCOMPARE(built.builder.CountText(), QStringLiteral("1 of 3 tasks"));
        // No computers: no rows and an empty footer, not zero totals.
        built.Build(Input(preferences, {}));
        QCOMPARE(built.grid.RowCount(), 0);
        QCOMPARE(built.grid.FooterText(tcCpuTime), QString());
    }

    // One builder across rebuilds, as the view keeps it: the moment, the filter and the
    // suspension count at every rebuild; the records are read again after a merge.
    void RebuildsFollowTimeFilterAndMerges()
    {
        THMPreferences preferences = Preferences();
        THost host;
        TResult& task = host.Running("task", 2, 600, 0.5, kHour);
        THost other;
        other.Task("other_task", rsWaitingStart, 2, 48);
        test::TSandbox sandbox;
        TViewFilters filters(sandbox.File("filter.ini"));
        filters.Load();
        TBuilt built;
        // Rebuilds the same `TBuilt` each time, with `now` set directly on the input.
        const auto build = [&](double now, bool suspended = false) {
            TTasksInput input =
                Input(preferences, {{1, "host", suspended, &host.state}, {2, "other", false, &other.state}}, &filters);
            input.now = now;
            built.Build(std::move(input));
        };
        build(kNow);
        QCOMPARE(built.Row("task").Design, 8);
        // The completion moment is now plus the hour the client says is left.
        QCOMPARE(built.Row("task").Floats(tcCompletion3), UnixToDateTimeF(0, kNowUnix + kHour));

        // Time passes: now an hour late, and the completion moves along.
        build(kNow + 3 * kHour);
        // Three hours on, the deadline (now + 2 h) is an hour gone: design 2, and completion moves
        // to now + 4 h.
        QCOMPARE(built.Row("task").Design, 2);
        QCOMPARE(built.Row("task").Floats(tcCompletion3), UnixToDateTimeF(0, kNowUnix + 4 * kHour));

        // The filter changes.
        filters.SetUseFilter(fvTasks, true);
        filters.ResultStatus().SetChecked(rsWaitingStart, false);
        // Unchecking "waiting to start" hides `other_task`; `task` is still running and stays.
        build(kNow);
        QCOMPARE(built.Results(), QStringList{"task"});
        filters.SetUseFilter(fvTasks, false);

        // A merge brings new values.
        task.active_task->fraction_done = 0.75;
        task.rstate = rsWaitingRun;
        TResults merged;
        // After this `Assign`, the next build must show the values changed on `task` above, not
        // those it held from before.
        host.state.results.Assign(merged);
        build(kNow);
        QCOMPARE(built.Shown("task", tcCpuDone), QStringLiteral("75.000"));
        QCOMPARE(built.Shown("task", tcStatus), QStringLiteral("Waiting to run"));
        QCOMPARE(built.Row("task").Design, 9);

        // The client is found suspended.
        build(kNow, true);
        QCOMPARE(built.Row("task").Design, 18);
        // Suspension changes the design but hides nothing: 2 of 2.
        QCOMPARE(built.builder.CountText(), QStringLiteral("2 of 2 tasks"));
    }

    // Rows taken over from the rebuild before show what rows made afresh show: through refreshes
    // of the tasks alone and of the whole state, a suspension, a renamed project with a new
    // application version, and tasks that go and come back.
    void RowsTakenOverShowWhatNewOnesShow()
    {
        const THMPreferences preferences = Preferences();
        TStateContainer refresh;
        TStateContainer tracker;
        TBuilt kept;
        // One string per row, the design and then every column's display text joined by '|', so
        // kept and fresh rows compare in one step.
        const auto cells = [](const TBuilt& built) {
            QStringList rows;
            for (int i = 0; i < built.grid.RowCount(); ++i) {
                const TData& row = *built.grid.GetRowAt(i);
                QString text = QString::number(row.Design);
                for (int column = tcComputer; column <= tcShortTermDebt; ++column) {
                    text += QLatin1Char('|') + DisplayText(row, column, built.grid.NumberFormat());
                }
                rows << text;
            }
            return rows;
        };
        // The tick moves the running tasks on (a third of them); the waiting ones stay as they were.
        const auto step = [&](const char* what, int tick, bool whole, int tasks = 12, int reasons = 0,
                              std::size_t takenOver = 0) {
            // Two projects and `tasks` results; as `tick` grows, only the running tasks change.
            const test::TStateSpec spec{.projects = 2, .results = tasks, .tick = tick, .onlyRunningMove = true};
            if (whole) {
                std::string reply = test::GenerateStateReply(spec);
                if (tick > 0) {
                    // A new name, and every workunit of a new application version.
                    reply.replace(reply.find("Generated project 0"), 19, "Renamed project 0");
                    const std::string unitVersion = "712</version_num>\n    <rsc_fpops_est>";
                    for (std::size_t at = reply.find(unitVersion); at != std::string::npos;
                         at = reply.find(unitVersion, at)) {
                        // Only the first three characters, "712", become "713"; the search
                        // restarts at `at`, where the text now differs, so no spot is changed
                        // twice.
                        reply.replace(at, 3, "713");
                    }
                }
                // A whole-state refresh recycles all records; a tasks refresh recycles only the
                // results.
                refresh.RecycleRecords();
                QCOMPARE(ParseStateReply(refresh, reply, TStateSource::Reply, "pc"), 0);
                refresh.SetScope(TStateScope::Whole);
            } else {
                refresh.results.Recycle();
                QCOMPARE(ParseResultsReply(refresh, test::GenerateResultsReply(spec), "pc"), 0);
                refresh.SetScope(TStateScope::Tasks);
            }
            refresh.client_info->task_suspend_reason = reasons;
            // Every step runs the same sequence on the tracker before building.
            tracker.ClearUpdated(refresh.Scope());
            tracker.Assign(refresh);
            tracker.DeriveResultStates();
            tracker.PurgeStale();

            // `kept` builds on its earlier builder and `fresh` starts new; their cells must match
            // row by row, so both grids must come out in the same order.
            kept.Build(Input(preferences, {{1, "pc", false, &tracker}}));
            TBuilt fresh;
            fresh.Build(Input(preferences, {{1, "pc", false, &tracker}}));
            QCOMPARE(kept.grid.RowCount(), tasks);
            const QStringList keptCells = cells(kept);
            const QStringList freshCells = cells(fresh);
            for (int i = 0; i < tasks; ++i) {
                QVERIFY2(keptCells[i] == freshCells[i],
                         qPrintable(
                             QStringLiteral("%1, row %2:\n%3\n%4").arg(what).arg(i).arg(keptCells[i], freshCells[i])));
            }
            // With 12 tasks, a tasks refresh takes over 8 rows (a third are running and move); a
            // whole-state refresh or a change of suspension takes over none.
            QVERIFY2(kept.builder.RowsTakenOver() == takenOver,
                     qPrintable(QStringLiteral("%1: %2 rows taken over").arg(what).arg(kept.builder.RowsTakenOver())));
        };
        step("whole state", 0, true);
        step("tasks", 1, false, 12, 0, 8);
        step("tasks of a suspended client", 2, false, 12, 4);
        step("tasks resumed", 3, false);
        step("tasks again", 4, false, 12, 0, 8);
        step("whole state with a renamed project", 5, true);
        // After the whole-state refresh, rows show the new project name and the new version.
        QCOMPARE(kept.Shown("gen_task_0_0", tcProject), QStringLiteral("Renamed project 0"));
        QCOMPARE(kept.Shown("gen_task_2_0", tcApplication), QStringLiteral("Generated application 0 7.13"));
        step("tasks, two fewer", 6, false, 10, 0, 6);
        step("tasks, two more", 7, false, 12, 0, 6);
    }

    // The view reads the registry: the computers the panel selects, online or remembered; the count
    // covers every computer.
    void InputFromTheRegistry()
    {
        test::TSandbox sandbox;
        THMPreferences preferences = Preferences();
        TComputers computers(preferences, test::HeldStateOptions(sandbox.File("computers.ini")));
        std::vector<const TComputer*> selected;
        for (int i = 0; i < 5; ++i) {
            TComputer* computer = computers.Add({"c" + std::to_string(i), "h", "", 31416, {}, 0});
            computer->SetActive(true);
            test::TFakeTracker& state = test::FakeTracker(*computer);
            state.projects.Add().master_url = kUrl;
            for (int task = 0; task <= i; ++task) {
                TWorkunit& unit = state.workunits.AddFor(kUrl);
                unit.name = "wu" + std::to_string(task);
                TResult& result = state.results.AddFor(kUrl);
                result.name = computer->Name() + "_" + std::to_string(task);
                result.wu_name = unit.name;
                result.rstate = rsWaitingStart;
                result.state = 2;
                result.report_deadline = static_cast<std::int64_t>(kNowUnix + 48 * kHour);
            }
            if (i < 3) {
                selected.push_back(computer);
            }
        }
        // Computer 2 goes offline and computer 1 is suspended.
        test::FakeTracker(*computers.Items(2)).online = false;
        test::FakeTracker(*computers.Items(1)).suspended = true;

        // Only c0, c1 and c2 are selected.
        const TViewContext context{computers, selected, preferences, nullptr, kNow};
        TBuilt built;
        built.Build(TTasksInput::From(context));
        // c2 is offline and left out, so c0's one task and c1's two remain; the 15 is 1 + 2 + 3 +
        // 4 + 5 over all five computers.
        QCOMPARE(built.Results(), (QStringList{"c0_0", "c1_0", "c1_1"}));
        QCOMPARE(built.builder.CountText(), QStringLiteral("3 of 15 tasks"));
        // c1's suspension gives its tasks design 18.
        QCOMPARE(built.Row("c1_0").Design, 18);

        preferences.RememberState = true;
        built.Build(TTasksInput::From(context));
        // With `RememberState`, offline c2's three tasks are listed too: 1 + 2 + 3 = 6.
        QCOMPARE(built.grid.RowCount(), 6);
        QCOMPARE(built.builder.CountText(), QStringLiteral("6 of 15 tasks"));
    }
};

} // namespace
} // namespace hm

QTEST_MAIN(hm::TasksBuilderTest)
#include "tasks_builder_test.moc"
