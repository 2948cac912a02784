// The transfers view's pure builder: client states and a fixed moment in; rows, statuses, times
// left, footer and count text out.
#include "core/filters/view_filters.h"
#include "core/foundation/time_utils.h"
#include "core/state/state_container.h"
#include "gui/grid/grid_format.h"
#include "gui/views/transfers_builder.h"
#include "support/sandbox.h"

#include <QTest>

namespace hm {
namespace {

// Both the project's master url and the default url of each transfer, which ties transfers to the
// project; the orphan uses another url and gets no row.
constexpr const char* kUrl = "http://demo.example/";
constexpr double kNowUnix = 1718280000;
// The builder's clock runs kFileSecondsOffset ahead of unix time, while request times are set in
// unix seconds; pending_upload's retry of 90 s shows both meet.
constexpr double kNow = kNowUnix + kFileSecondsOffset;

// A minimal client state: host name, client information, network statistics and one project named
// Demo that the transfers belong to.
struct THost
{
    TStateContainer state;

    THost()
    {
        state.host_info = std::make_unique<THostInfo>();
        state.host_info->domain_name = "alpha.example";
        state.client_info = std::make_unique<TClientInfo>();
        // 0 leaves the network running; the suspended case sets 4.
        state.client_info->network_suspend_reason = 0;
        state.net_stats = std::make_unique<TNetStats>();
        TProject& project = state.projects.Add();
        project.master_url = kUrl;
        project.project_name = "Demo";
    }

    // Status 1 is taken as an upload here and also marks the file generated locally; other
    // statuses, such as 0 and 7 below, are downloads or failures.
    TFileInfo& Transfer(const std::string& name, int status, double size, double done, const char* url = kUrl)
    {
        TFileInfo& transfer = state.file_transfers.AddFor(url);
        transfer.name = name;
        transfer.status = status;
        transfer.generated_locally = status == 1;
        transfer.nbytes = size;
        transfer.bytes_xferred = done;
        transfer.xfer = true;
        return transfer;
    }
};

struct TBuilt
{
    TGridModel grid;
    TTransfersBuilder builder;

    TBuilt()
    {
        grid.SetColumns(TransfersColumns());
        // Dot decimals and comma thousands, as in "6,291,456.00 KiB".
        grid.SetNumberFormat(TNumberFormat{".", ","});
        grid.SetShowFooter(ftBottom);
    }
    // Replaces the whole input on each call, with time format 1 and the fixed moment, then refills
    // the grid, so a second call shows the effect of changed filters.
    void Build(std::vector<TTransfersComputer> computers, const TViewFilters* filters = nullptr)
    {
        TTransfersInput input;
        input.computers = std::move(computers);
        input.timeFormat = 1;
        input.filters = filters;
        input.now = kNow;
        builder.SetInput(std::move(input));
        RebuildGrid(grid, builder, nullptr);
    }
    const TData* Row(std::string_view file) const
    {
        for (int i = 0; i < grid.RowCount(); ++i) {
            if (grid.GetRowAt(i)->SortTexts(xcFile) == file) {
                return grid.GetRowAt(i);
            }
        }
        return nullptr;
    }
    QString Shown(std::string_view file, int column) const
    {
        const TData* row = Row(file);
        // A missing row shows as "<no row>", so a failed compare names the cause.
        return row != nullptr ? DisplayText(*row, column, grid.NumberFormat()) : QStringLiteral("<no row>");
    }
};

class TransfersBuilderTest : public QObject
{
    Q_OBJECT

private slots:
    // What each column shows for transfers a user meets: empty, overrun, stalled, pending, huge.
    void CellsOfChosenTransfers()
    {
        THost host;
        host.Transfer("empty", 0, 0, 0);
        // 1500 of 1000 bytes caps progress at 100 and leaves no time to estimate.
        host.Transfer("overrun", 0, 1000, 1500);
        // Not active, no speed and no bandwidth: status pending and time left "---".
        host.Transfer("stalled_download", 0, 4096, 2048);
        // (10240 - 2048) / 4096 = 2 s left; 65 s so far shows as 0:01:05; 4096 B/s as 4.00 KiBps.
        TFileInfo& fast = host.Transfer("fast_upload", 1, 10240, 2048);
        fast.xfer_speed = 4096;
        fast.active_xfer = true;
        fast.time_so_far = 65;
        TFileInfo& pending = host.Transfer("pending_upload", 1, 2048, 0);
        pending.first_request_time = kNowUnix - 600;
        // Next request at now + 90 s shows as retry in 00:01:30.
        pending.next_request_time = kNowUnix + 90;
        // Nothing transferred yet, so the 512 bytes of the last attempt show as 0.50 KiB.
        pending.last_bytes_xferred = 512;
        host.Transfer("failed", 7, 100, 0).error_msg = "permanent HTTP error";
        // 6442450944 / 1024 = 6291456 KiB, a size past 32 bits.
        host.Transfer("huge", 0, 6442450944.0, 0); // 6 GiB
        // Its url matches no project, so of 8 transfers 7 rows and "7 transfers" remain.
        host.Transfer("orphan", 0, 100, 0, "http://gone.example/");

        TBuilt built;
        built.Build({{1, "one", &host.state}});
        QCOMPARE(built.grid.RowCount(), 7);
        QVERIFY(built.Row("orphan") == nullptr);
        QCOMPARE(built.builder.CountText(), QStringLiteral("7 transfers"));

        QCOMPARE(built.Row("empty")->Floats(xcProgress), 0.0);
        QCOMPARE(built.Row("overrun")->Floats(xcProgress), 100.0);
        QCOMPARE(built.Shown("overrun", xcTimeLeft), QStringLiteral("---"));
        QCOMPARE(built.Shown("stalled_download", xcTimeLeft), QStringLiteral("---"));
        QCOMPARE(built.Row("fast_upload")->Floats(xcTimeLeft), 2.0);
        QCOMPARE(built.Shown("fast_upload", xcTime), QStringLiteral("0:01:05"));
        QCOMPARE(built.Shown("fast_upload", xcSpeed), QStringLiteral("4.00 KiBps"));
        QCOMPARE(built.Shown("fast_upload", xcStatus), QStringLiteral("Uploading"));
        QCOMPARE(built.Shown("stalled_download", xcStatus), QStringLiteral("Download pending"));
        QCOMPARE(built.Shown("failed", xcStatus), QStringLiteral("permanent HTTP error"));
        // The retry shows, but the row sorts by the state alone.
        QCOMPARE(built.Shown("pending_upload", xcStatus), QStringLiteral("Upload pending, retry in 00:01:30"));
        QCOMPARE(built.Row("pending_upload")->SortTexts(xcStatus), std::string_view("Upload pending"));
        // Nothing moved yet: the bytes of the last attempt.
        QCOMPARE(built.Shown("pending_upload", xcTransferred), QStringLiteral("0.50 KiB"));
        QCOMPARE(built.Shown("huge", xcSize), QStringLiteral("6,291,456.00 KiB"));
        QCOMPARE(built.Row("huge")->Floats(xcSize), 6442450944.0);
        QCOMPARE(built.Shown("empty", xcHost), QStringLiteral("alpha.example"));

        // The footer adds up the sizes beyond 32 bits.
        const double sizes = 0 + 1000 + 4096 + 10240 + 2048 + 100 + 6442450944.0;
        QCOMPARE(built.grid.FooterText(xcSize),
                 QString::fromStdString(FormatSmallNumber(2, sizes / 1024, built.grid.NumberFormat()) + " KiB"));
        // Only fast_upload has a speed, so the speed footer equals its 4.00 KiBps.
        QCOMPARE(built.grid.FooterText(xcSpeed), QStringLiteral("4.00 KiBps"));
    }

    // The client's bandwidth stands in for a transfer without speed, in the transfer's direction.
    void TimeLeftFromBandwidth()
    {
        THost host;
        // Down: 2048 bytes left / 1024 = 2 s; up: 2048 / 512 = 4 s, each using the bandwidth of
        // its own direction.
        host.state.net_stats->bwdown = 1024;
        host.state.net_stats->bwup = 512;
        host.Transfer("down", 0, 4096, 2048);
        host.Transfer("up", 1, 4096, 2048);
        TBuilt built;
        built.Build({{1, "one", &host.state}});
        QCOMPARE(built.Row("down")->Floats(xcTimeLeft), 2.0);
        QCOMPARE(built.Row("up")->Floats(xcTimeLeft), 4.0);
        QCOMPARE(built.Shown("down", xcTimeLeft), QStringLiteral("0:00:02"));
    }

    // A suspended network shows on every transfer; a client without client information lists none.
    void SuspendedNetworkAndUnknownClient()
    {
        THost suspended;
        // Reason 4 turns the active transfer's status into "Suspended".
        suspended.state.client_info->network_suspend_reason = 4;
        suspended.Transfer("a", 0, 100, 0).active_xfer = true;
        THost unknown;
        // Without client information this computer's transfer is not listed, leaving one row from
        // computer 1.
        unknown.state.client_info.reset();
        unknown.Transfer("b", 0, 100, 0);
        TBuilt built;
        built.Build({{1, "one", &suspended.state}, {2, "two", &unknown.state}});
        QCOMPARE(built.grid.RowCount(), 1);
        QCOMPARE(built.Shown("a", xcStatus), QStringLiteral("Suspended"));
        // The computer column refers to the id given with the state, here 1.
        QCOMPARE(built.Row("a")->Objects(xcComputer), TObjectRef{1});
    }

    // The transfers filter hides by project name while it is switched on.
    void FilterHidesByProject()
    {
        test::TSandbox sandbox;
        // The filter keeps its settings in a file inside the test sandbox.
        TViewFilters filters(sandbox.File("filter.ini"));
        filters.Projects().Add("Demo", false);
        THost host;
        host.Transfer("a", 0, 100, 0);
        TBuilt built;
        built.Build({{1, "one", &host.state}}, &filters);
        // The project is in the list, but with the filter off the row stays.
        QCOMPARE(built.grid.RowCount(), 1);
        filters.SetUseFilter(fvTransfers, true);
        built.Build({{1, "one", &host.state}}, &filters);
        // Switched on, the filter hides the one transfer, and the count text follows the rows.
        QCOMPARE(built.grid.RowCount(), 0);
        QCOMPARE(built.builder.CountText(), QStringLiteral("0 transfers"));
    }
};

} // namespace
} // namespace hm

QTEST_MAIN(hm::TransfersBuilderTest)
#include "transfers_builder_test.moc"
