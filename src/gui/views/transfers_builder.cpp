/*
 * Builds the rows of the transfers grid from a snapshot of the selected computers' states. From
 * copies the relevant settings and shown computers into an input, and SetInput stores it for the
 * next rebuild. Fill walks each computer's transfers, skips those without a project or hidden by
 * the transfers filter, and writes one row per transfer through Row. Row caches the number format
 * and adds to the row count and the known time left; Footer and CountText read these afterwards.
 * The static helpers compute time left, status and retry text without touching the builder's
 * state.
 */
#include "gui/views/transfers_builder.h"

#include "core/computers/computers.h"
#include "core/filters/view_filters.h"
#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"
#include "core/settings/preferences.h"
#include "core/state/state_container.h"
#include "gui/foundation/qt_text.h"
#include "gui/grid/grid_format.h"
#include "gui/views/view.h"

namespace hm {

namespace {

// Entries stand in TTransferColumn order, xcComputer first and xcTransferred last, so entry k
// describes grid column k+1; reordering here would shift every xc index.
constexpr TGridColumn kColumns[] = {
    {colComputer, dtText, 80, Qt::AlignLeft},        {colHost, dtText, 80, Qt::AlignLeft},
    {colProject, dtText, 80, Qt::AlignLeft},         {colFile, dtText, 128, Qt::AlignLeft},
    {colProgress, dtPercent, 80, Qt::AlignHCenter},  {colFileSize, dtFloat, 80, Qt::AlignRight},
    {colTransferTime, dtTime, 64, Qt::AlignRight},   {colTransferTimeLeft, dtTime, 64, Qt::AlignRight},
    {colTransferSpeed, dtFloat, 80, Qt::AlignRight}, {colStatus, dtText, 160, Qt::AlignLeft},
    {colTransferSize, dtFloat, 80, Qt::AlignRight},
};

std::string Kibibytes(double bytes, const TNumberFormat& numbers)
{
    // Divides by 1024 before formatting: 3072 bytes gives 3 followed by the translated KiB unit.
    return StrFormat("%s %s", FormatSmallNumber(2, bytes / 1024, numbers).c_str(), _("KiB"));
}

} // namespace

std::span<const TGridColumn> TransfersColumns()
{
    return kColumns;
}

TTransfersInput TTransfersInput::From(const TViewContext& context)
{
    TTransfersInput input;
    input.timeFormat = context.preferences.TimeFormat;
    // Only the pointer is stored, so the filters object must outlive the builder's use of this
    // input.
    input.filters = context.filters;
    input.now = context.now;
    for (const TShownComputer& shown : ShownComputers(context)) {
        // The input keeps the state's address, so it is usable only while the shown computers'
        // states live.
        input.computers.push_back({shown.computer.ID(), shown.computer.Name(), &shown.state});
    }
    return input;
}

double TTransfersBuilder::TimeLeft(const TFileInfo& transfer, double bandwidthUp, double bandwidthDown)
{
    // More bytes transferred than the file holds would give a negative remainder, so the time is
    // reported as unknown.
    if (transfer.bytes_xferred > transfer.nbytes) {
        return -1;
    }
    const double rest = transfer.nbytes - transfer.bytes_xferred;
    // The transfer's own speed comes first: 1,000,000 bytes left at 50,000 bytes per second gives
    // 20 seconds.
    if (transfer.xfer_speed > 0) {
        return rest / transfer.xfer_speed;
    }
    // A locally generated file goes up, so it uses the upload bandwidth; any other file uses the
    // download bandwidth. Zero bandwidth gives -1.
    const double bandwidth = transfer.generated_locally ? bandwidthUp : bandwidthDown;
    return bandwidth > 0 ? rest / bandwidth : -1;
}

std::string TTransfersBuilder::StatusText(const TFileInfo& transfer, bool networkSuspended)
{
    // Network suspension overrides every per-transfer status.
    if (networkSuspended) {
        return _("Suspended");
    }
    switch (transfer.status) {
    case 0:
        return transfer.active_xfer ? _("Downloading") : _("Download pending");
    case 1:
        return transfer.active_xfer ? _("Uploading") : _("Upload pending");
    // Status values other than 0 and 1 show the transfer's own error message.
    default:
        return transfer.error_msg;
    }
}

std::string TTransfersBuilder::RetrySuffix(const TFileInfo& transfer, double now, const TNumberFormat& numbers)
{
    const double next = transfer.NextRequestTime();
    const double wait = next - now;
    // No suffix when the next request time equals the first request time, or when the wait is not
    // positive. The negated test also rejects NaN. Example: next 1000 and now 940 give ", retry
    // in" plus 60 seconds formatted.
    if (next == transfer.first_request_time || !(wait > 0)) {
        return {};
    }
    return ", " + StrFormat(_("retry in %s"), FormatDuration(2, wait, numbers).c_str());
}

void TTransfersBuilder::Fill(TGridModel& grid)
{
    // Cached for Row; the pointer refers into the grid and is used only during this fill.
    m_numbers = &grid.NumberFormat();
    // The counters restart on each fill, so Footer and CountText see only this rebuild's rows.
    m_rows = 0;
    m_timeLeft = 0;
    // Null filters, or the transfers filter switched off, mean nothing is hidden.
    const bool filtered = m_input.filters != nullptr && m_input.filters->UseFilter(fvTransfers);
    for (const TTransfersComputer& computer : m_input.computers) {
        // Row dereferences state->client_info, so computers without it are skipped here.
        if (computer.state == nullptr || !computer.state->client_info) {
            continue;
        }
        for (const TFileInfo& transfer : computer.state->file_transfers) {
            const TProject* project = transfer.project();
            // A transfer of a project its client no longer lists.
            if (project == nullptr) {
                continue;
            }
            if (filtered && m_input.filters->HideTransfer(project->project_name)) {
                continue;
            }
            // Row calls transfer.project() again and reads computer.state, relying on the null
            // checks above.
            Row(grid, computer, transfer);
        }
    }
}

void TTransfersBuilder::Row(TGridModel& grid, const TTransfersComputer& computer, const TFileInfo& transfer)
{
    const TStateContainer& state = *computer.state;
    const TNumberFormat& numbers = *m_numbers;
    TData& row = grid.NextRow();
    row.SetTexts(xcComputer, computer.name);
    row.SetObject(xcComputer, computer.id);
    row.SetTexts(xcHost, state.host_info ? std::string_view(state.host_info->domain_name) : std::string_view("---"));
    row.SetTexts(xcProject, transfer.project()->project_name);
    row.SetObject(xcProject, transfer.project()->ID());
    row.SetTexts(xcFile, transfer.name);
    row.SetObject(xcFile, transfer.ID());

    // Gives a percentage capped at 100: 512 of 1024 bytes gives 50. A zero size gives 0 rather
    // than dividing by zero.
    double progress = transfer.nbytes > 0 ? transfer.bytes_xferred / transfer.nbytes * 100 : 0;
    row.SetFloat(xcProgress, progress > 100 ? 100 : progress);

    row.SetFloat(xcSize, transfer.nbytes);
    row.SetTexts(xcSize, Kibibytes(transfer.nbytes, numbers));
    // While the current count is zero, the last recorded count is shown instead.
    const double transferred = transfer.bytes_xferred > 0 ? transfer.bytes_xferred : transfer.last_bytes_xferred;
    row.SetFloat(xcTransferred, transferred);
    row.SetTexts(xcTransferred, Kibibytes(transferred, numbers));

    row.SetTexts(xcTime, "---");
    // The view refers to the text just stored in the time cell, and it is reused as the time-left
    // cell's text.
    const std::string_view dash = row.Texts(xcTime);
    row.SetText(xcTimeLeft, dash);
    row.SetFloat(xcTime, transfer.time_so_far);
    row.SetInt(xcTime, m_input.timeFormat);
    // Missing network stats count as zero bandwidth, so TimeLeft returns -1 unless the transfer
    // has its own speed.
    const double up = state.net_stats ? state.net_stats->bwup : 0;
    const double down = state.net_stats ? state.net_stats->bwdown : 0;
    const double left = TimeLeft(transfer, up, down);
    row.SetFloat(xcTimeLeft, left);
    // The time format is stored only for a known time, so an unknown cell keeps value -1 and the
    // dash text. Only known times enter the sum Footer shows.
    if (left >= 0) {
        row.SetInt(xcTimeLeft, m_input.timeFormat);
        m_timeLeft += left;
    }

    row.SetFloat(xcSpeed, transfer.xfer_speed);
    row.SetTexts(xcSpeed,
                 StrFormat("%s %s", FormatSmallNumber(2, transfer.xfer_speed / 1024, numbers).c_str(), _("KiBps")));

    // Any positive suspend reason counts as suspended.
    const bool suspended = state.client_info->network_suspend_reason > 0;
    m_text = StatusText(transfer, suspended);
    // The sort text is set before the retry suffix is appended, so rows sort by status without the
    // changing countdown.
    row.SetSortText(xcStatus, m_text);
    m_text += RetrySuffix(transfer, m_input.now, numbers);
    row.SetText(xcStatus, m_text);
    // Counts only rows actually written; filtered and projectless transfers are not counted.
    ++m_rows;
}

void TTransfersBuilder::Footer(TGridModel& grid)
{
    const TNumberFormat& numbers = grid.NumberFormat();
    // Totals come from column sums: files of 1024 and 2048 bytes give a footer of 3 KiB.
    grid.SetFooterText(xcSize, ToQString(Kibibytes(grid.SumFloats(xcSize), numbers)));
    grid.SetFooterText(xcTransferred, ToQString(Kibibytes(grid.SumFloats(xcTransferred), numbers)));
    grid.SetFooterText(xcTime, ToQString(FormatDuration(m_input.timeFormat, grid.SumFloats(xcTime), numbers)));
    // Cells without a time left hold -1: they add nothing.
    grid.SetFooterText(xcTimeLeft, ToQString(FormatDuration(m_input.timeFormat, m_timeLeft, numbers)));
    const double speed = grid.SumFloats(xcSpeed);
    // A negative speed sum shows a dash instead of a rate.
    grid.SetFooterText(
        xcSpeed, speed >= 0
                     ? ToQString(StrFormat("%s %s", FormatSmallNumber(2, speed / 1024, numbers).c_str(), _("KiBps")))
                     : QStringLiteral("---"));
}

QString TTransfersBuilder::CountText() const
{
    // The plural form is chosen from m_rows: 1 gives "1 transfer", 3 gives "3 transfers".
    return QString::asprintf(TranslatePlural("%d transfer", "%d transfers", static_cast<unsigned long>(m_rows)),
                             m_rows);
}

} // namespace hm
