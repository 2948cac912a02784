// The projects view's pure builder: client states (recorded from a real client, made by hand and
// generated at random), preferences, filters and a fixed moment in; rows, folds, designs, footer
// and count text out.
#include "core/filters/view_filters.h"
#include "core/foundation/text_utils.h"
#include "core/foundation/time_utils.h"
#include "core/settings/preferences.h"
#include "core/state/state_container.h"
#include "core/state/state_reply_parser.h"
#include "gui/grid/grid_format.h"
#include "gui/views/projects_builder.h"
#include "support/sandbox.h"
#include "support/test_data.h"

#include <QTest>
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <tuple>

namespace hm {
namespace {

// The recording's own moment: 2026-12-11 around 00:41 UTC.
constexpr double kRecordedNowUnix = 1797120090;
// Drives TProjectsBuilder with hand-made TMachine states and one recorded client reply, then
// checks the cell texts, designs, footers and count text of the rebuilt TGridModel. TBuilt fixes
// the columns, number format, footer and default designs once. Each Build call sets the summarize
// mode, numbers the machines from 1, hands the input to the builder and rebuilds the grid, so one
// builder can be reused across rebuilds. An edit to a machine's project list reaches a later Build
// only after ItemChanged is called on that list. The last test compares the builder's folds on
// random farms with NaiveFolds, which applies the same matching rule row by row.
constexpr double kNowUnix = 1718280000; // 2024-06-13 12:00:00 UTC
// Hand-made deadlines and back-offs are set against kNowUnix, while every `now` handed to the
// builder carries kFileSecondsOffset, as the recorded test does with its own moment.
constexpr double kNow = kNowUnix + kFileSecondsOffset;
constexpr double kHour = 3600;

// One client's state made by hand: a 1 GFLOPS host that computes all the time.
struct TMachine
{
    // Filled by the constructor, Project and Queue; tests also edit it directly, and must call
    // ItemChanged on the edited list before a later Build sees the change.
    TStateContainer state;

    // At 1e9 flops per second, a workunit estimated at N × 1e9 operations stands for N seconds of
    // work; on_frac and active_frac of 1 keep the host fully available.
    explicit TMachine(const std::string& host, int cpus = 1)
    {
        state.host_info = std::make_unique<THostInfo>();
        state.host_info->domain_name = host;
        state.host_info->p_fpops = 1e9;
        state.host_info->p_ncpus = cpus;
        state.host_info->timezone = 0;
        state.client_info = std::make_unique<TClientInfo>();
        state.time_stats = std::make_unique<TTimeStats>();
        state.time_stats->on_frac = 1;
        state.time_stats->active_frac = 1;
    }

    TProject& Project(const std::string& name, const std::string& user = "ann", const std::string& team = "red",
                      double hostCredits = 10, double userCredits = 100)
    {
        TProject& project = state.projects.Add();
        project.master_url = "http://" + LowerAscii(name) + ".example/";
        project.project_name = name;
        project.user_name = user;
        project.team_name = team;
        project.cross_project_id = "cpid-" + user;
        project.host_total_credit = hostCredits;
        project.host_expavg_credit = hostCredits / 10;
        project.user_total_credit = userCredits;
        project.user_expavg_credit = userCredits / 10;
        project.hostid = 7;
        project.resource_share = 100;
        return project;
    }

    // A task of the project, downloaded and not started: `seconds` of work.
    void Queue(const TProject& project, double seconds)
    {
        TWorkunit& unit = state.workunits.AddFor(project.master_url);
        // Numbered by the machine's workunit count after adding, so in the design test Depleting's
        // unit is Depleting_wu1 and Busy's is Busy_wu2.
        unit.name = project.project_name + "_wu" + std::to_string(state.workunits.Count());
        // 7200 seconds become 7.2e12 estimated operations.
        unit.rsc_fpops_est = seconds * 1e9;
        TResult& result = state.results.AddFor(project.master_url);
        result.name = unit.name + "_0";
        result.wu_name = unit.name;
        result.state = 2;
        result.rstate = rsWaitingStart;
        // 240 hours, i.e. ten days, after kNowUnix.
        result.report_deadline = static_cast<std::int64_t>(kNowUnix + 240 * kHour);
    }
};

// One grid, builder and preferences kept across several Build calls, which the rebuild tests rely
// on.
struct TBuilt
{
    TGridModel grid;
    TProjectsBuilder builder;
    THMPreferences preferences;

    TBuilt()
    {
        grid.SetColumns(ProjectsColumns());
        // '.' for decimals and ',' for groups give texts such as 12,345.67.
        grid.SetNumberFormat(TNumberFormat{".", ","});
        // A footer has to be shown for the FooterText checks.
        grid.SetShowFooter(ftBottom);
        preferences.InstallDefaultDesigns();
        preferences.TimeFormat = 1;
    }

    // The machines as computers 1, 2, ... named after their hosts' first letters.
    void Build(TProjectSum mode, const std::vector<TMachine*>& machines, double now = kNow,
               const TViewFilters* filters = nullptr)
    {
        // The fold mode travels in the preferences, not in the input itself.
        preferences.SummarizeProjects = mode;
        TProjectsInput input;
        input.preferences = &preferences;
        input.filters = filters;
        input.now = now;
        // Computers are numbered from 1 in the given order, so a folded row points at the first of
        // them as TObjectRef{1}.
        std::uint64_t id = 0;
        for (TMachine* machine : machines) {
            // A machine without host info is named "none". names grows across calls and is never
            // cleared, and a deque's push_back leaves the earlier names in place.
            names.push_back(machine->state.host_info ? machine->state.host_info->domain_name : "none");
            input.computers.push_back({++id, names.back(), &machine->state});
            // totalProjects counts every project, listed or hidden, and gives the second number of
            // "5 of 6 projects".
            input.totalProjects += machine->state.projects.Count();
        }
        builder.SetInput(std::move(input));
        RebuildGrid(grid, builder, nullptr);
    }

    // Returns the cell as the grid's number format shows it, or "<no row>" when GetRowAt gives
    // null, so a bad index fails a comparison readably.
    QString Shown(int index, int column) const
    {
        const TData* row = grid.GetRowAt(index);
        return row != nullptr ? DisplayText(*row, column, grid.NumberFormat()) : QStringLiteral("<no row>");
    }
    // The row whose cell shows `text`; -1 when none does.
    int Find(int column, const QString& text) const
    {
        // Linear scan; with duplicate texts the lowest index is returned.
        for (int i = 0; i < grid.RowCount(); ++i) {
            if (Shown(i, column) == text) {
                return i;
            }
        }
        return -1;
    }
    // Every row's text of one column, in grid order.
    QStringList Column(int column) const
    {
        QStringList texts;
        for (int i = 0; i < grid.RowCount(); ++i) {
            texts << Shown(i, column);
        }
        return texts;
    }

    std::deque<std::string> names;
};

// Each slot builds its own machines and TBuilt, so no state passes from one slot to the next.
class ProjectsBuilderTest : public QObject
{
    Q_OBJECT

private slots:
    // The real client's reply: every cell of the demo project's row; folded by project name,
    // the same account on two computers.
    void RecordedDemoProject()
    {
        // Both machines parse the same reply, so each holds the same project and only the names
        // handed to the parser differ.
        const std::string reply = test::ReadTestData("boinc-7.20/demo/get_state.txt");
        TMachine first("x"), second("y");
        QCOMPARE(ParseStateReply(first.state, reply, TStateSource::Reply, "Demo"), 0);
        QCOMPARE(ParseStateReply(second.state, reply, TStateSource::Reply, "Demo2"), 0);
        // The builder's clock is the recording's moment, so the reply's back-off still has
        // 00:03:05 to run.
        const double now = kRecordedNowUnix + kFileSecondsOffset;

        TBuilt built;
        built.Build(psNone, {&first}, now);
        QCOMPARE(built.grid.RowCount(), 1);
        // The loop indexes this list by column - 1 from pcComputer, so the entries must follow
        // column order. The work buffer text is read from the grid itself, so only its positive
        // value is really checked.
        const QStringList expected = {
            "vm",                                                       // Computer (named after its host here)
            "Demo project",                                             // Project
            "Demo user",                                                // User
            "Demo team",                                                // Team
            "12,345.67",                                                // User credits
            "123.45",                                                   // Avg. user credits
            "2,345.67",                                                 // Host credits
            "23.45",                                                    // Avg. host credits
            "vm",                                                       // Host
            FormatLocalDateTime(UnixToDateTime(1796515264, 0)).c_str(), // Registered
            "100.00 (100.00%)",                                         // Resource share
            "active, retry connection in 00:03:05",                     // Status
            built.Shown(0, pcWorkBuffer),                               // Work buffer: the demo's queue
            "4242",                                                     // Host ID
            "11111111111111111111111111111111",                         // Cross Project ID
            "0.00s",                                                    // Short term debt
            "0.00s",                                                    // Long term debt
            "1.0003",                                                   // Duration correction
        };
        for (int column = pcComputer; column <= pcDurationCorrection; ++column) {
            QCOMPARE(built.Shown(0, column), expected[column - 1]);
        }
        QVERIFY(built.grid.GetRowAt(0)->Floats(pcWorkBuffer) > 0);
        QCOMPARE(built.grid.GetRowAt(0)->Design, 0);
        // The share's sortable value is its percentage: 100 for the only project.
        QCOMPARE(built.grid.GetRowAt(0)->Floats(pcResourceShare), 100.0);
        QCOMPARE(built.builder.CountText(), QStringLiteral("1 of 1 project"));
        // Two minutes on, the back-off counts down.
        built.Build(psNone, {&first}, now + 120);
        QCOMPARE(built.Shown(0, pcStatus), QStringLiteral("active, retry connection in 00:01:05"));
        // An hour on, the back-off has run out and only "active" is left.
        built.Build(psNone, {&first}, now + 3600);
        QCOMPARE(built.Shown(0, pcStatus), QStringLiteral("active"));

        // Folded by name, the two copies form one row: host credits add (2 × 2,345.67 = 4,691.34),
        // the account's user credits show once, and the per-computer cells show ---.
        built.Build(psProjectName, {&first, &second}, now);
        QCOMPARE(built.grid.RowCount(), 1);
        QCOMPARE(built.Shown(0, pcComputer), QStringLiteral("---"));
        QCOMPARE(built.Shown(0, pcHost), QStringLiteral("2"));
        QCOMPARE(built.Shown(0, pcUserCredits), QStringLiteral("12,345.67"));
        QCOMPARE(built.Shown(0, pcHostCredits), QStringLiteral("4,691.34"));
        QCOMPARE(built.Shown(0, pcStatus), QStringLiteral("---"));
        QCOMPARE(built.Shown(0, pcShortTermDebt), QStringLiteral("---"));
        QCOMPARE(built.grid.GetRowAt(0)->Design, 0);
        QCOMPARE(built.builder.CountText(), QStringLiteral("1 project"));
        // Commands on the folded row find the project on its first computer.
        QCOMPARE(built.grid.GetRowAt(0)->Objects(pcComputer), TObjectRef{1});
        QCOMPARE(built.grid.GetRowAt(0)->Objects(pcProject), TObjectRef{first.state.projects[0].ID()});
    }

    // Each mode folds what it compares and adds up the rest.
    void FoldingModes()
    {
        // Ann runs Einstein on all three hosts and Rosetta on alpha only; bob runs Milkyway, with
        // no team, on beta.
        TMachine a("alpha"), b("beta"), c("gamma");
        a.Project("Einstein", "ann", "red", 10, 100);
        a.Project("Rosetta", "ann", "red", 1, 50);
        b.Project("Einstein", "ann", "red", 20, 300);
        b.Project("Milkyway", "bob", "", 2, 70);
        c.Project("Einstein", "ann", "red", 30, 200);
        std::vector<TMachine*> farm{&a, &b, &c};
        TBuilt built;

        // By project name: one row per project, counting its hosts; the account's credits once.
        built.Build(psProjectName, farm);
        // Einstein: host credits 10 + 20 + 30 = 60; user credits are the largest copy, 300 of 100,
        // 300 and 200.
        QCOMPARE(built.grid.RowCount(), 3);
        int row = built.Find(pcProject, "Einstein");
        QCOMPARE(built.Shown(row, pcHost), QStringLiteral("3"));
        QCOMPARE(built.grid.GetRowAt(row)->DataTypes(pcHost), dtInteger);
        QCOMPARE(built.Shown(row, pcUserCredits), QStringLiteral("300.00"));
        QCOMPARE(built.Shown(row, pcHostCredits), QStringLiteral("60.00"));
        QCOMPARE(built.Shown(row, pcUser), QStringLiteral("ann"));
        // The cross-project ID shows --- here, although all three copies carry cpid-ann.
        QCOMPARE(built.Shown(row, pcCPID), QStringLiteral("---"));
        row = built.Find(pcProject, "Milkyway");
        QCOMPARE(built.Shown(row, pcHost), QStringLiteral("1"));
        QCOMPARE(built.Shown(row, pcComputer), QStringLiteral("beta"));
        // Milkyway's empty team is shown as ---.
        QCOMPARE(built.Shown(row, pcTeam), QStringLiteral("---"));
        // The footers add the rows: user credits 300 + 50 + 70 = 420, host credits 60 + 1 + 2 =
        // 63.
        QCOMPARE(built.grid.FooterText(pcUserCredits), QStringLiteral("420.00"));
        QCOMPARE(built.grid.FooterText(pcHostCredits), QStringLiteral("63.00"));
        QCOMPARE(built.builder.CountText(), QStringLiteral("3 projects"));
        QCOMPARE(ProjectColumnAlignment(psProjectName), Qt::AlignLeft);
        QCOMPARE(HostColumnAlignment(psProjectName), Qt::AlignHCenter);

        // By host: a row per computer that counts its projects; user and team give way.
        built.Build(psHost, farm);
        QCOMPARE(built.grid.RowCount(), 3);
        // alpha holds Einstein and Rosetta: user credits 100 + 50 = 150, host credits 10 + 1 = 11;
        // with two projects, user, team and registration show ---.
        row = built.Find(pcHost, "alpha");
        QCOMPARE(built.Shown(row, pcProject), QStringLiteral("2"));
        QCOMPARE(built.grid.GetRowAt(row)->DataTypes(pcProject), dtInteger);
        QCOMPARE(built.Shown(row, pcUserCredits), QStringLiteral("150.00"));
        QCOMPARE(built.Shown(row, pcHostCredits), QStringLiteral("11.00"));
        QCOMPARE(built.Shown(row, pcUser), QStringLiteral("---"));
        QCOMPARE(built.Shown(row, pcTeam), QStringLiteral("---"));
        QCOMPARE(built.Shown(row, pcRegistered), QStringLiteral("---"));
        // gamma's single project keeps its user.
        row = built.Find(pcHost, "gamma");
        QCOMPARE(built.Shown(row, pcProject), QStringLiteral("1"));
        QCOMPARE(built.Shown(row, pcUser), QStringLiteral("ann"));
        QCOMPARE(built.Shown(row, pcComputer), QStringLiteral("gamma"));
        QCOMPARE(ProjectColumnAlignment(psHost), Qt::AlignHCenter);

        // By user: ann's projects in one row, summed; the host column counts once folded.
        built.Build(psUserName, farm);
        QCOMPARE(built.grid.RowCount(), 2);
        // ann's four projects add all user credits: 100 + 50 + 300 + 200 = 650.
        row = built.Find(pcUser, "ann");
        QCOMPARE(built.Shown(row, pcProject), QStringLiteral("4"));
        QCOMPARE(built.Shown(row, pcHost), QStringLiteral("4"));
        QCOMPARE(built.Shown(row, pcUserCredits), QStringLiteral("650.00"));
        QCOMPARE(built.Shown(row, pcTeam), QStringLiteral("red"));
        // bob's row has a single project, so its host cell shows the computer's name.
        row = built.Find(pcUser, "bob");
        QCOMPARE(built.Shown(row, pcHost), QStringLiteral("beta"));

        // By cross-project ID: the ID stays, user and team give way.
        built.Build(psCPID, farm);
        QCOMPARE(built.grid.RowCount(), 2);
        // Two IDs, cpid-ann with four projects and cpid-bob with one; the host credit footer is
        // 63, as in the fold by name.
        row = built.Find(pcCPID, "cpid-ann");
        QCOMPARE(built.Shown(row, pcProject), QStringLiteral("4"));
        QCOMPARE(built.Shown(row, pcUser), QStringLiteral("---"));
        QCOMPARE(built.grid.FooterText(pcHostCredits), QStringLiteral("63.00"));
        QCOMPARE(built.builder.CountText(), QStringLiteral("2 projects"));
    }

    // A row whose project's team is "---" takes a project without a team; not the other way round.
    void TeamDashAsymmetry()
    {
        TMachine a("alpha"), b("beta");
        // alpha's team is "---", beta's is blank.
        a.Project("Einstein", "ann", "---");
        b.Project("Einstein", "ann", "  ");
        TBuilt built;
        // alpha's row comes first, and its "---" takes beta's blank team: one row with 2 hosts.
        built.Build(psProjectName, {&a, &b});
        QCOMPARE(built.grid.RowCount(), 1);
        QCOMPARE(built.Shown(0, pcHost), QStringLiteral("2"));
        // beta's blank-team row comes first and does not take "---": two rows.
        built.Build(psProjectName, {&b, &a});
        QCOMPARE(built.grid.RowCount(), 2);
        // Names compare without regard to case.
        a.state.projects[0].team_name = "RED";
        b.state.projects[0].team_name = "red";
        b.state.projects[0].user_name = "ANN";
        // Without these calls the next Build would not see the edited names.
        a.state.projects.ItemChanged();
        b.state.projects.ItemChanged();
        // "RED" and "red", "ann" and "ANN" fold into one row.
        built.Build(psUserName, {&b, &a});
        QCOMPARE(built.grid.RowCount(), 1);
    }

    // Unfolded rows: designs by the first rule that matches, the status texts, the share of the
    // computer's total.
    void DesignsStatusAndShareUnfolded()
    {
        TMachine host("alpha");
        host.state.global_prefs = std::make_unique<TGlobalPrefs>();
        (*host.state.global_prefs)[0].cpu_scheduling_period_minutes = 60;
        TProject& paused = host.Project("Paused");
        paused.suspended_via_gui = true;
        TProject& depleting = host.Project("Depleting");
        depleting.dont_request_more_work = true;
        host.Queue(depleting, 7200);
        TProject& idle = host.Project("Idle");
        idle.sched_rpc_pending = 1;
        idle.trickle_up_pending = true;
        TProject& busy = host.Project("Busy");
        busy.resource_share = 300;
        busy.long_term_debt = -4000;
        host.Queue(busy, 7200);
        TProject& waiting = host.Project("Waiting");
        waiting.master_url_fetch_pending = true;
        // 27 hours and 15 seconds after kNowUnix show as 1 day 03:00:15.
        waiting.min_rpc_time = kNowUnix + 27 * kHour + 15;
        TProject& gone = host.Project("Gone");
        // Not updated, so the project is not listed; also suspended, so its share stays out of the
        // total.
        gone.updated = false;
        gone.suspended_via_gui = true; // out of the total share

        TBuilt built;
        built.Build(psNone, {&host});
        struct TCase
        {
            const char* project;
            int design;
            const char* status;
            const char* share;
        };
        // The percentages imply a total share of 500 from Depleting, Idle and Busy: 100 / 500 = 20
        // % and 300 / 500 = 60 %; Paused and Waiting show --- instead.
        const TCase cases[] = {
            {"Paused", 19, "suspended", "100.00 (---)"},
            {"Depleting", 22, "active, depleting", "100.00 (20.00%)"},
            {"Idle", 20, "active, scheduler request pending - requested by user, trickle upload pending",
             "100.00 (20.00%)"},
            {"Busy", 0, "active, overworked", "300.00 (60.00%)"},
            {"Waiting", 20, "active, master URL fetch pending, retry connection in 1 day 03:00:15", "100.00 (---)"},
        };
        for (const TCase& c : cases) {
            const int row = built.Find(pcProject, c.project);
            QVERIFY2(row >= 0, c.project);
            // On failure the message names the project and the design it got.
            QVERIFY2(built.grid.GetRowAt(row)->Design == c.design,
                     qPrintable(QStringLiteral("%1: design %2").arg(c.project).arg(built.grid.GetRowAt(row)->Design)));
            QCOMPARE(built.Shown(row, pcStatus), QString::fromUtf8(c.status));
            QCOMPARE(built.Shown(row, pcResourceShare), QString::fromUtf8(c.share));
        }
        // Two hours of work at a fifth of the host.
        QCOMPARE(built.Shown(built.Find(pcProject, "Depleting"), pcWorkBuffer), QStringLiteral("10:00:00"));
        // The share sorts by its part of the whole.
        QCOMPARE(built.grid.GetRowAt(built.Find(pcProject, "Busy"))->Floats(pcResourceShare), 60.0);
        // The project the last refresh did not confirm is not listed, but counts in the total.
        QCOMPARE(built.Find(pcProject, "Gone"), -1);
        // Gone is not listed but is counted in totalProjects: 5 of 6.
        QCOMPARE(built.builder.CountText(), QStringLiteral("5 of 6 projects"));
        // The user credit footer is empty in the unfolded view.
        QCOMPARE(built.grid.FooterText(pcUserCredits), QString());
        // Host credits add the five listed rows: 5 × 10 = 50. The next footer averages 7200 s at
        // 20 % (36000 s) and 7200 s at 60 % (12000 s): 48000 / 2 = 24000 s = 6:40:00.
        QCOMPARE(built.grid.FooterText(pcHostCredits), QStringLiteral("50.00"));
        // The average of the buffers that hold work: 10 h and 2 h at three fifths of the host.
        QCOMPARE(built.grid.FooterText(pcWorkBuffer), QStringLiteral("6:40:00"));

        // Folded, no row is marked.
        built.Build(psProjectName, {&host});
        // Designs are set only on unfolded rows; every folded row has 0.
        for (int i = 0; i < built.grid.RowCount(); ++i) {
            QCOMPARE(built.grid.GetRowAt(i)->Design, 0);
        }
    }

    void FilterHidesProjects()
    {
        TMachine host("alpha");
        host.Project("Einstein");
        host.Project("Rosetta", "bob");
        test::TSandbox sandbox;
        // The filter is loaded from a file in the test sandbox.
        TViewFilters filters(sandbox.File("filter.ini"));
        filters.Load();
        // Rosetta is put in the project filter, but it is hidden only after SetUseFilter switches
        // the project filter on.
        filters.Projects().Add("Rosetta", false);
        TBuilt built;
        built.Build(psNone, {&host}, kNow, &filters);
        QCOMPARE(built.grid.RowCount(), 2);
        filters.SetUseFilter(fvProjects, true);
        built.Build(psNone, {&host}, kNow, &filters);
        QCOMPARE(built.Column(pcProject), QStringList{"Einstein"});
        QCOMPARE(built.builder.CountText(), QStringLiteral("1 of 2 projects"));
        // Folded by user, only ann's row is left, since bob's Rosetta is filtered out.
        built.Build(psUserName, {&host}, kNow, &filters);
        QCOMPARE(built.Column(pcUser), QStringList{"ann"});
    }

    // One builder across rebuilds: a merge is read again, a computer that went offline leaves.
    void RebuildsFollowMergesAndComputers()
    {
        TMachine a("alpha"), b("beta");
        TProject& einstein = a.Project("Einstein", "ann", "red", 10);
        b.Project("Einstein", "ann", "red", 20);
        TBuilt built;
        built.Build(psProjectName, {&a, &b});
        QCOMPARE(built.Shown(0, pcHostCredits), QStringLiteral("30.00"));
        // Edited in place without ItemChanged, so the next build still shows 10 + 20 = 30.
        einstein.host_total_credit = 15;
        built.Build(psProjectName, {&a, &b});
        QCOMPARE(built.Shown(0, pcHostCredits), QStringLiteral("30.00")); // no merge yet
        // After ItemChanged the merge is read again: 15 + 20 = 35.
        a.state.projects.ItemChanged();
        built.Build(psProjectName, {&a, &b});
        QCOMPARE(built.Shown(0, pcHostCredits), QStringLiteral("35.00"));
        // Without alpha, only beta's 20 is left, and the row names beta as its computer.
        built.Build(psProjectName, {&b});
        QCOMPARE(built.Shown(0, pcHostCredits), QStringLiteral("20.00"));
        QCOMPARE(built.Shown(0, pcComputer), QStringLiteral("beta"));
        // No computers: no rows, and "0 of 0 projects".
        built.Build(psNone, {});
        QCOMPARE(built.grid.RowCount(), 0);
        QCOMPARE(built.builder.CountText(), QStringLiteral("0 of 0 projects"));
    }

    // Generated farms: the hashed folding gives what the rule applied row by row gives.
    void FoldingEqualsTheNaiveRule()
    {
        // A fixed seed makes each run generate the same 40 farms.
        std::mt19937 random(20240613);
        // The lists mix case, blanks and "---", so the case-insensitive and blank-team rules are
        // exercised.
        const char* names[] = {"Einstein", "einstein", "Rosetta", "Milkyway"};
        const char* users[] = {"ann", "Ann", "bob", ""};
        const char* teams[] = {"red", "RED", "", " ", "---", "blue"};
        const char* hosts[] = {"alpha", "ALPHA", "beta", "gamma ", "gamma"};
        const auto pick = [&random](const auto& list) {
            return list[std::uniform_int_distribution<std::size_t>(0, std::size(list) - 1)(random)];
        };
        for (int farmNumber = 0; farmNumber < 40; ++farmNumber) {
            std::vector<std::unique_ptr<TMachine>> machines;
            std::vector<TMachine*> farm;
            // 1 to 12 machines per farm, each with 0 to 5 projects; about one machine in eight
            // loses its host info.
            const int size = std::uniform_int_distribution<int>(1, 12)(random);
            for (int m = 0; m < size; ++m) {
                machines.push_back(std::make_unique<TMachine>(pick(hosts)));
                if (random() % 8 == 0) {
                    machines.back()->state.host_info.reset();
                }
                const int count = std::uniform_int_distribution<int>(0, 5)(random);
                for (int p = 0; p < count; ++p) {
                    TProject& project = machines.back()->Project(pick(names), pick(users), pick(teams), random() % 100,
                                                                 random() % 1000);
                    // The IDs differ only in case, so under psCPID all of a farm's projects fold
                    // into one row.
                    project.cross_project_id = random() % 2 ? "cpid-a" : "CPID-A";
                    project.master_url =
                        random() % 3 ? "http://" + LowerAscii(project.project_name) + "/" : "http://x/";
                }
                farm.push_back(machines.back().get());
            }
            for (const TProjectSum mode : {psProjectName, psUserName, psCPID, psHost}) {
                // A fresh TBuilt per mode, so no earlier build affects the folds.
                TBuilt built;
                built.Build(mode, farm);
                const auto expected = NaiveFolds(mode, farm);
                std::vector<TFoldFacts> got;
                for (int i = 0; i < built.grid.RowCount(); ++i) {
                    const TData& row = *built.grid.GetRowAt(i);
                    // The count comes from pcHost when folding by name and from pcProject in the
                    // other modes.
                    got.push_back({row.Objects(pcProject),
                                   mode == psProjectName ? row.Ints(pcHost) : row.Ints(pcProject),
                                   row.Floats(pcUserCredits), row.Floats(pcHostCredits)});
                }
                // Both sides are sorted, so the grid's row order plays no part.
                std::sort(got.begin(), got.end());
                QVERIFY2(got == expected,
                         qPrintable(QStringLiteral("farm %1, mode %2").arg(farmNumber).arg(int(mode))));
            }
        }
    }

private:
    using TFoldFacts = std::tuple<TObjectRef, int, double, double>;

    // Every project in turn, compared with every row written so far, as the rule reads.
    static std::vector<TFoldFacts> NaiveFolds(TProjectSum mode, const std::vector<TMachine*>& farm)
    {
        // One folded row: its first project, whose ID the grid reports, the row's host text, the
        // project count and the summed credits.
        struct TRow
        {
            const TProject* project;
            std::string host; // the row's "Host" text
            int count = 1;
            double user = 0, hostCredits = 0;
        };
        std::vector<TRow> rows;
        // Equal ignoring case, or the row's team is "---" and the added team is blank: "red" takes
        // "RED" and "---" takes " ", but " " does not take "---".
        const auto sameTeam = [](const TProject& row, const TProject& added) {
            return EqualsIgnoringCase(row.team_name, added.team_name) ||
                   (row.team_name == "---" && TrimBlanks(added.team_name).empty());
        };
        for (const TMachine* machine : farm) {
            const std::string domain = machine->state.host_info ? machine->state.host_info->domain_name : "";
            for (const TProject& project : machine->state.projects) {
                TRow* match = nullptr;
                // The first earlier row that matches takes the project, so project order decides
                // the one-sided team rule.
                for (TRow& row : rows) {
                    const TProject& p = *row.project;
                    bool same = false;
                    switch (mode) {
                    case psProjectName:
                        same = EqualsIgnoringCase(p.project_name, project.project_name) &&
                               EqualsIgnoringCase(p.master_url, project.master_url) &&
                               EqualsIgnoringCase(p.user_name, project.user_name) && sameTeam(p, project);
                        break;
                    case psUserName:
                        same = EqualsIgnoringCase(p.user_name, project.user_name) && sameTeam(p, project);
                        break;
                    case psCPID:
                        same = EqualsIgnoringCase(p.cross_project_id, project.cross_project_id);
                        break;
                    default:
                        // The machine's untrimmed domain is compared with the row's trimmed host
                        // text. A machine without host info has domain "" and starts rows named
                        // "---", so each of its projects gets a row of its own.
                        same = EqualsIgnoringCase(domain, TrimBlanks(row.host));
                        break;
                    }
                    if (same) {
                        match = &row;
                        break;
                    }
                }
                if (match == nullptr) {
                    // A new row starts with a count of 1 and this project's credits.
                    rows.push_back({&project, machine->state.host_info ? domain : "---", 1, project.user_total_credit,
                                    project.host_total_credit});
                    continue;
                }
                ++match->count;
                // By name, copies of one account keep the largest user credit; the other modes add
                // them. Host credits always add.
                match->user = mode == psProjectName ? std::max(match->user, project.user_total_credit)
                                                    : match->user + project.user_total_credit;
                match->hostCredits += project.host_total_credit;
            }
        }
        std::vector<TFoldFacts> facts;
        for (const TRow& row : rows) {
            // The row's first project's ID, its count and credits, sorted like the grid's facts.
            facts.emplace_back(row.project->ID(), row.count, row.user, row.hostCredits);
        }
        std::sort(facts.begin(), facts.end());
        return facts;
    }
};

} // namespace
} // namespace hm

QTEST_MAIN(hm::ProjectsBuilderTest)
#include "projects_builder_test.moc"
