// The hosts view's pure builder: client states (recorded from a real client and made by hand),
// the version service's answer and a fixed moment in; rows, designs, footer and count text out.
#include "core/foundation/time_utils.h"
#include "core/settings/preferences.h"
#include "core/state/state_container.h"
#include "core/state/state_reply_parser.h"
#include "gui/grid/grid_format.h"
#include "gui/views/hosts_builder.h"
#include "gui/views/view.h"
#include "support/fake_tracker.h"
#include "support/sandbox.h"
#include "support/test_data.h"

#include <QTest>
#include <memory>

namespace hm {
namespace {

constexpr double kRecordedNowUnix = 1797120090;
constexpr double kNowUnix = 1718280000; // 2024-06-13 12:00:00 UTC
// The builder's `now` is the Unix moment plus kFileSecondsOffset, as Build passes it.
constexpr double kNow = kNowUnix + kFileSecondsOffset;
constexpr double kDay = 86400;

// A client on a host with `cpus` processors of 2 GFLOPS and 1 GIOPS each, running 7.20.5.
struct TMachine
{
    // Filled by hand as a client's state reply would fill it; RecordedDemoHost swaps in parts of a
    // real reply.
    TStateContainer state;

    explicit TMachine(const std::string& host, int cpus = 4)
    {
        state.host_info = std::make_unique<THostInfo>();
        THostInfo& info = *state.host_info;
        info.domain_name = host;
        info.ip_addr = "192.0.2.7";
        info.p_ncpus = cpus;
        // Padded on purpose: the hosts cell shows it trimmed, as "Ryzen 7 x4".
        info.p_model = " Ryzen 7 ";
        info.p_fpops = 2e9;
        info.p_iops = 1e9;
        // One day before kNow, which leaves 96:00:00 to the next benchmark in CellsModesAndFooter.
        info.p_calculated = kNowUnix - kDay;
        info.os_name = "Linux Debian";
        info.os_version = "6.1.0";
        state.client_info = std::make_unique<TClientInfo>();
        TClientInfo& client = *state.client_info;
        // Version 7.20.5, kept in the hcClient cell as 7 * 10000 + 20 * 100 + 5 = 72005.
        client.major_version = 7;
        client.minor_version = 20;
        client.release_version = 5;
        client.platform_name = "x86_64-pc-linux-gnu";
        // With these modes and nothing else set, the run mode cell reads "based on preferences"
        // and the network mode cell "enabled".
        client.run_mode.perm = 2;
        client.network_mode.perm = 1;
        state.time_stats = std::make_unique<TTimeStats>();
        // Multiplied, these fractions give 1 x 0.5 x 0.9 = 0.45, which agrees with a 7200 s queue
        // being shown as 16000 s, 4:26:40, of work buffer.
        state.time_stats->on_frac = 1;
        state.time_stats->active_frac = 0.5;
        state.time_stats->cpu_efficiency = 0.9;
        // The one project, under the URL that Queue attaches its workunits and results to.
        TProject& project = state.projects.Add();
        project.master_url = "http://demo.example/";
        project.project_name = "Demo";
    }

    // Work queued for the host: a task of `seconds` not started yet.
    void Queue(double seconds)
    {
        TWorkunit& unit = state.workunits.AddFor("http://demo.example/");
        // Named by the workunit count, so every queued unit and its result get distinct names.
        unit.name = "wu" + std::to_string(state.workunits.Count());
        // The estimate is `seconds` of one processor at the machine's 2 GFLOPS.
        unit.rsc_fpops_est = seconds * 2e9;
        TResult& result = state.results.AddFor("http://demo.example/");
        result.name = unit.name + "_0";
        result.wu_name = unit.name;
        result.state = 2;
        result.rstate = rsWaitingStart;
    }
    // A task that runs, having computed `cpu` seconds in each 100 of wall time.
    void Run(double cpu)
    {
        // Run queues an hour of work and turns its result, the last one added, into the running
        // task.
        Queue(3600);
        TResult& result = state.results[state.results.Count() - 1];
        result.rstate = rsRunning;
        result.active_task.emplace();
        // Two samples each, CPU time 0 then `cpu` against wall time 0 then 100, give a rate of cpu
        // / 100 processors: Run(10) is 0.1 and Run(90) is 0.9.
        result.average_cpu_update.Add(0);
        result.average_cpu_update.Add(cpu);
        result.average_update.Add(0);
        result.average_update.Add(100);
    }
};

struct TBuilt
{
    TGridModel grid;
    THostsBuilder builder;
    THMPreferences preferences;

    TBuilt()
    {
        // Hosts columns with a bottom footer, so FooterText has values, and the default designs,
        // from which Design reads its numbers.
        grid.SetColumns(HostsColumns());
        grid.SetNumberFormat(TNumberFormat{".", ","});
        grid.SetShowFooter(ftBottom);
        preferences.InstallDefaultDesigns();
        preferences.TimeFormat = 1;
    }

    // Computer i + 1 is machine i, suspended when listed in `suspended`; `older` marks old clients.
    void Build(const std::vector<TMachine*>& machines, std::vector<int> suspended = {}, bool older = false,
               double now = kNow)
    {
        THostsInput input;
        input.preferences = &preferences;
        input.now = now;
        // One more than the machines given, so the count text reads for example "3 of 4 hosts" for
        // three machines.
        input.totalComputers = machines.size() + 1;
        if (older) {
            // Installed only when asked for; it marks the test platform below 7.22, so 7.20.5 is
            // older and 7.22 is not.
            input.olderClient = [](std::string_view platform, double version) {
                return platform == "x86_64-pc-linux-gnu" && version < 7.22;
            };
        }
        for (std::size_t i = 0; i < machines.size(); ++i) {
            // `suspended` holds machine indices from 0 while computer IDs start at 1, so {3}
            // suspends computer 4.
            const bool off = std::find(suspended.begin(), suspended.end(), int(i)) != suspended.end();
            input.computers.push_back({i + 1, names[i % 4], off, &machines[i]->state});
        }
        builder.SetInput(std::move(input));
        RebuildGrid(grid, builder, nullptr);
    }
    const TData* Row(std::uint64_t computer) const
    {
        // Linear search by the computer object in hcComputer; nullptr when the computer has no
        // row.
        for (int i = 0; i < grid.RowCount(); ++i) {
            if (grid.GetRowAt(i)->Objects(hcComputer) == computer) {
                return grid.GetRowAt(i);
            }
        }
        return nullptr;
    }
    QString Shown(std::uint64_t computer, int column) const
    {
        const TData* row = Row(computer);
        // "<no row>" makes a missing row fail the comparison with a readable text.
        return row != nullptr ? DisplayText(*row, column, grid.NumberFormat()) : QStringLiteral("<no row>");
    }
    // -1 when there is no row, which no expected design equals.
    int Design(std::uint64_t computer) const { return Row(computer) != nullptr ? Row(computer)->Design : -1; }

    const char* names[4] = {"one", "two", "three", "four"};
};

class HostsBuilderTest : public QObject
{
    Q_OBJECT

private slots:
    // The real client's reply, every cell of its row.
    void RecordedDemoHost()
    {
        TStateContainer state;
        // The recorded reply is parsed, with 0 expected as the result; only its host, client and
        // time stats replace the hand-made ones, and the machine keeps its own project.
        QCOMPARE(
            ParseStateReply(state, test::ReadTestData("boinc-7.20/demo/get_state.txt"), TStateSource::Reply, "Demo"),
            0);
        TMachine machine("x");
        machine.state.host_info = std::move(state.host_info);
        machine.state.client_info = std::move(state.client_info);
        machine.state.time_stats = std::move(state.time_stats);
        TBuilt built;
        // The recorded moment is passed as now so that the benchmark time inside the reply lies 25
        // s in the past.
        built.Build({&machine}, {}, false, kRecordedNowUnix + kFileSecondsOffset);
        QStringList cells;
        // The loop relies on the column IDs running without gaps from hcComputer to
        // hcCPUCapabilities; joining with '|' makes a mismatch show the whole row.
        for (int column = hcComputer; column <= hcCPUCapabilities; ++column) {
            cells << built.Shown(1, column);
        }
        // The state reply holds no modes (they come with the status), nor an account manager.
        const QStringList expected = {
            "one",
            "vm",
            "127.0.0.1",
            "Intel(R) Xeon(R) Processor x2",
            "Linux Debian Debian GNU/Linux 12 (bookworm) [6.18.44-fc-v1607|libc 2.36]",
            "x86_64-pc-linux-gnu",
            "2 GFlOps",
            "1 GFlOps",
            "2 GIOps",
            "1 GIOps",
            "8.33",
            "7.20.5",
            "---",
            "---",
            "119:59:34", // five days after the benchmark of 25 s ago
            "global",
            "0:00:00",
            "1.0000",
            "1.0000",
            "2.0000",
            "1.0000 (---)",
            "---",
            "---",
            "Family 6 Model 167 Stepping 1",
        };
        QCOMPARE(cells.join('|'), expected.join('|'));
        QCOMPARE(built.Row(1)->Ints(hcClient), 72005);
        // One machine against totalComputers 2.
        QCOMPARE(built.builder.CountText(), QStringLiteral("1 of 2 hosts"));
    }

    // Old client first, then suspended, then slow or empty: the design each host ends on.
    void DesignSequence()
    {
        // One processor each: working and paused run at 0.9, slow at 0.1, and empty has no running
        // task.
        TMachine working("working", 1), slow("slow", 1), empty("empty", 1), paused("paused", 1);
        working.Queue(3600);
        working.Run(90);
        slow.Queue(3600);
        slow.Run(10); // below 1 processor x 0.15
        paused.Queue(3600);
        paused.Run(90);
        struct TCase
        {
            bool older;
            int working, slow, empty, paused;
        };
        // Expected designs of computers 1 to 4 per case; only the working host's changes when
        // older clients are marked, so the other hosts end on their own designs.
        const TCase cases[] = {{false, 0, 21, 20, 18}, {true, 5, 21, 20, 18}};
        for (const TCase& c : cases) {
            TBuilt built;
            // {3} suspends the paused machine, computer 4.
            built.Build({&working, &slow, &empty, &paused}, {3}, c.older);
            QCOMPARE(built.Design(1), c.working);
            QCOMPARE(built.Design(2), c.slow);
            QCOMPARE(built.Design(3), c.empty);
            QCOMPARE(built.Design(4), c.paused);
        }
        // A newer client is not marked.
        working.state.client_info->minor_version = 22;
        working.state.projects.ItemChanged();
        TBuilt built;
        built.Build({&working}, {}, true);
        QCOMPARE(built.Design(1), 0);
    }

    // What the cells show: speeds, client, modes, benchmark, fractions; the footer.
    void CellsModesAndFooter()
    {
        TMachine snoozing("snoozing"), stopped("stopped"), nowork("nowork", 1);
        // The snoozing and stopped machines have four processors, the nowork machine one.
        snoozing.state.client_info->run_mode = {2, 3, 3600};
        snoozing.state.client_info->network_mode = {1, 1, 12.5};
        stopped.state.client_info->run_mode = {1, 3, -1};
        // Release -1 shows as "7.20" and sorts as 7 * 10000 + 20 * 100 - 1 = 71999.
        stopped.state.client_info->release_version = -1;
        // Six days since the benchmark is past the five days that the recorded host shows as
        // 119:59:34, so 0:00:00 remains.
        stopped.state.host_info->p_calculated = kNowUnix - 6 * kDay;
        stopped.state.host_info->accelerators = "NVIDIA";
        nowork.state.client_info->network_mode = {2, -1, -1};
        nowork.state.client_info->work_fetch_no_new_work = tsTrue;
        nowork.state.host_info->p_model = "Atom";
        // A 7200 s queue with nothing running; the other two machines queue nothing.
        nowork.Queue(7200);
        TBuilt built;
        built.Build({&snoozing, &stopped, &nowork});

        QCOMPARE(built.Shown(1, hcRunMode), QStringLiteral("Snoozing for 3600.0s"));
        QCOMPARE(built.Row(1)->SortTexts(hcRunMode), "Snoozing");
        QCOMPARE(built.Shown(1, hcNetMode), QStringLiteral("Active for 12.5s"));
        QCOMPARE(built.Shown(2, hcRunMode), QStringLiteral("suspended (always on)"));
        QCOMPARE(built.Row(2)->SortTexts(hcRunMode), "suspended");
        QCOMPARE(built.Shown(2, hcNetMode), QStringLiteral("enabled"));
        QCOMPARE(built.Shown(3, hcNetMode), QStringLiteral("automatic, no work fetch allowed"));
        QCOMPARE(built.Shown(3, hcRunMode), QStringLiteral("based on preferences"));

        // The processor count is appended for four processors but not for one.
        QCOMPARE(built.Shown(1, hcCPUName), QStringLiteral("Ryzen 7 x4"));
        QCOMPARE(built.Shown(3, hcCPUName), QStringLiteral("Atom"));
        // Totals multiply the per-processor speed by four: 2 x 4 = 8 GFlOps and 1 x 4 = 4 GIOps.
        QCOMPARE(built.Shown(1, hcFPUTotal), QStringLiteral("8 GFlOps"));
        QCOMPARE(built.Shown(1, hcFPU), QStringLiteral("2 GFlOps"));
        QCOMPARE(built.Shown(1, hcALUTotal), QStringLiteral("4 GIOps"));
        QCOMPARE(built.Shown(2, hcClient), QStringLiteral("7.20"));
        QCOMPARE(built.Row(2)->Ints(hcClient), 71999);
        // Four days to the next benchmark; none left after six days.
        QCOMPARE(built.Shown(1, hcNextBenchmark), QStringLiteral("96:00:00"));
        QCOMPARE(built.Shown(2, hcNextBenchmark), QStringLiteral("0:00:00"));
        QCOMPARE(built.Shown(2, hcAccelerators), QStringLiteral("NVIDIA"));
        QCOMPARE(built.Shown(1, hcAccelerators), QStringLiteral("---"));
        // on 1 x active 0.5, on 4 processors at 0.9.
        QCOMPARE(built.Shown(1, hcRunningFrac), QStringLiteral("1.8000"));
        QCOMPARE(built.Shown(1, hcCpuEfficiency), QStringLiteral("0.9000 (---)"));
        // 7200 s / 0.45 = 16000 s = 4:26:40; the snoozing machine has nothing queued.
        QCOMPARE(built.Shown(3, hcWorkBuffer), QStringLiteral("4:26:40"));
        QCOMPARE(built.Shown(1, hcWorkBuffer), QStringLiteral("0:00:00"));

        // Footer: processors 4 + 4 + 1 = 9, FPU totals 8 + 8 + 2 = 18 GFlOps, a work buffer from
        // the nowork machine only, and an active fraction of 0.5 on every machine.
        QCOMPARE(built.grid.FooterText(hcCPUName), QStringLiteral("9"));
        QCOMPARE(built.grid.FooterText(hcFPUTotal), QStringLiteral("18 GFlOps"));
        QCOMPARE(built.grid.FooterText(hcWorkBuffer), QStringLiteral("4:26:40"));
        QCOMPARE(built.grid.FooterText(hcActiveFrac), QStringLiteral("0.5000"));
        QCOMPARE(built.builder.CountText(), QStringLiteral("3 of 4 hosts"));

        // Time passes without a merge: the benchmark comes closer.
        built.Build({&snoozing, &stopped, &nowork}, {}, false, kNow + kDay);
        QCOMPARE(built.Shown(1, hcNextBenchmark), QStringLiteral("72:00:00"));
    }

    // The registry: a computer whose client has not told its host yet has no row but counts; one
    // that went offline leaves unless its state is remembered.
    void InputFromTheRegistry()
    {
        test::TSandbox sandbox;
        THMPreferences preferences;
        preferences.InstallDefaultDesigns();
        TComputers computers(preferences, test::HeldStateOptions(sandbox.File("computers.ini")));
        std::vector<const TComputer*> selected;
        for (int i = 0; i < 3; ++i) {
            // Three active computers with fake trackers; c0 gets a blank domain name and c1 and c2
            // get "host1" and "host2".
            TComputer* computer = computers.Add({"c" + std::to_string(i), "h", "", 31416, {}, 0});
            computer->SetActive(true);
            test::TFakeTracker& state = test::FakeTracker(*computer);
            state.host_info = std::make_unique<THostInfo>();
            state.host_info->domain_name = i == 0 ? "  " : "host" + std::to_string(i);
            state.client_info = std::make_unique<TClientInfo>();
            selected.push_back(computer);
        }
        // c2 goes offline while its state is still held.
        test::FakeTracker(*computers.Items(2)).online = false;
        const TViewContext context{computers, selected, preferences, nullptr, kNow};
        TBuilt built;
        built.builder.SetInput(THostsInput::From(context));
        RebuildGrid(built.grid, built.builder, nullptr);
        // c0, with no host name yet, gets no row but counts, and offline c2 gets none either, so
        // only host1 is left.
        QCOMPARE(built.grid.RowCount(), 1);
        QCOMPARE(built.grid.GetRowAt(0)->Texts(hcHost), "host1");
        QCOMPARE(built.builder.CountText(), QStringLiteral("1 of 3 hosts"));
        // With RememberState the offline computer's kept state gives it a row again, the second
        // one.
        preferences.RememberState = true;
        built.builder.SetInput(THostsInput::From(context));
        RebuildGrid(built.grid, built.builder, nullptr);
        QCOMPARE(built.grid.RowCount(), 2);
    }
};

} // namespace
} // namespace hm

QTEST_MAIN(hm::HostsBuilderTest)
#include "hosts_builder_test.moc"
