/*
 * Turns each project of one computer's state into a kept row of finished texts and raw values. The
 * texts all live in one string per computer and rows address them by offset and size, so later
 * builds can show them without formatting anything again. StatusText builds the comma-joined
 * status that Keep stores. Footer totals the credit columns and averages the work buffer over the
 * grid's rows. CountText reads the row count and mode the builder holds together with the registry
 * total from the input. Keep dereferences m_numbers and computer.state, so both must be set before
 * it runs.
 */
#include "core/foundation/str_format.h"
#include "core/foundation/time_utils.h"
#include "core/foundation/translate.h"
#include "core/model/status_texts.h"
#include "core/state/state_container.h"
#include "gui/foundation/qt_text.h"
#include "gui/views/projects_builder.h"

#include <algorithm>

// What one project's row shows of its computer's state, kept until the state changes; the
// status text, the footer and the count text.
namespace hm {

namespace {

// Design indices of a project row. Keep picks at most one, in this order: suspended, then
// depleting, then empty work buffer, else normal.
constexpr std::uint8_t kDesignNormal = 0;
constexpr std::uint8_t kDesignProjectSuspended = 19;
constexpr std::uint8_t kDesignWorkBufferEmpty = 20;
constexpr std::uint8_t kDesignProjectDepleting = 22;

} // namespace

// Starts from "suspended" or "active" and appends, after ", ", each condition that holds, in this
// fixed order. For example, an active project with dont_request_more_work set and 2 deadline
// misses reads "active, depleting, 2 deadline misses".
std::string TProjectsBuilder::StatusText(const TProject& project, const TStateContainer& state, double now,
                                         const TNumberFormat& numbers)
{
    std::string text = project.suspended_via_gui ? _("suspended") : _("active");
    const auto add = [&text](const std::string& part) {
        text += ", ";
        text += part;
    };
    // Overworked is reported only while the project may fetch work at `now`; the estimate alone
    // does not add it.
    if (TStateEstimates::CanFetchWork(project, now) && state.Estimates().IsOverworked(project)) {
        add(_("overworked"));
    }
    if (project.dont_request_more_work) {
        add(_("depleting"));
    }
    if (project.sched_rpc_pending > 0) {
        add(StrFormat("%s - %s", _("scheduler request pending"), RpcReasonText(project.sched_rpc_pending)));
    }
    if (project.master_url_fetch_pending) {
        add(_("master URL fetch pending"));
    }
    if (project.trickle_up_pending) {
        add(_("trickle upload pending"));
    }
    if (const int misses = project.deadline_misses(); misses > 0) {
        add(StrFormat(_("%d deadline misses"), misses));
    }
    // The note shows only while the next allowed scheduler contact lies after `now`. A
    // min_rpc_time of 0 means no back-off at all. A contact due 90 s after now yields "retry
    // connection in" followed by 90 s formatted with duration format 2.
    if (project.min_rpc_time > 0 && project.MinRpcTime() > now) {
        add(StrFormat(_("retry connection in %s"), FormatDuration(2, project.MinRpcTime() - now, numbers).c_str()));
    }
    return text;
}

// Rebuilds every kept row of one computer from scratch and records the stamps and generations of
// projects and results, so a later comparison can tell when these rows are stale.
void TProjectsBuilder::Keep(const TProjectsComputer& computer, TKeptComputer& kept)
{
    const TStateContainer& state = *computer.state;
    const TNumberFormat& numbers = *m_numbers;
    kept.state = computer.state;
    kept.projectsStamp = state.projects.Stamp();
    kept.projectsGeneration = state.projects.Generation();
    kept.resultsStamp = state.results.Stamp();
    kept.resultsGeneration = state.results.Generation();
    // Clearing the texts invalidates every span of the old rows, so the rows are cleared together
    // with them.
    kept.texts.clear();
    kept.rows.clear();
    kept.rows.reserve(state.projects.Count());
    // This "---" span is shared: the host without host information and every empty team point at
    // the same bytes.
    kept.noValue = Append(kept.texts, "---");
    kept.host = state.host_info ? Append(kept.texts, state.host_info->domain_name) : kept.noValue;
    // hostKey stays empty without host information, so a fold by host never compares the "---"
    // that the Host cell shows.
    kept.hostKey = state.host_info ? kept.host : TTextSpan{};
    // Registration dates use the host's own time zone when it is known and fall back to this
    // machine's offset otherwise.
    const std::int32_t timezone = state.host_info ? state.host_info->timezone : m_input.localOffset;
    const int cpus = state.host_info ? state.host_info->p_ncpus : 0;
    const TStateEstimates& estimates = state.Estimates();
    const double totalShare = estimates.TotalShare();
    // One "active" and one "suspended" span serve as the sort text of every row, so the Status
    // column sorts by these two words and not by the full status.
    const TTextSpan active = Append(kept.texts, _("active"));
    const TTextSpan suspended = Append(kept.texts, _("suspended"));
    const auto number = [&](double value, int decimals) {
        return Append(kept.texts, FormatNumber(value, decimals, numbers));
    };
    const auto debt = [&](double value) {
        return Append(kept.texts, StrFormat("%s%s", FormatNumber(value, 2, numbers).c_str(), _("s")));
    };

    for (const TProject& project : state.projects) {
        TKeptRow& row = kept.rows.emplace_back();
        row.record = &project;
        row.project = project.ID();
        row.updated = project.updated;
        row.nonCpu = project.non_cpu_intensive;
        row.name = Append(kept.texts, project.project_name);
        row.user = Append(kept.texts, project.user_name);
        // teamRaw keeps the real team name even when it is empty, while team shows "---" in that
        // case.
        row.teamRaw = Append(kept.texts, project.team_name);
        row.team = project.team_name.empty() ? kept.noValue : row.teamRaw;
        row.cpid = Append(kept.texts, project.cross_project_id);
        row.userCredits = project.user_total_credit;
        row.userAvg = project.user_expavg_credit;
        row.hostCredits = project.host_total_credit;
        row.hostAvg = project.host_expavg_credit;
        row.userCreditsText = number(row.userCredits, 2);
        row.userAvgText = number(row.userAvg, 2);
        row.hostCreditsText = number(row.hostCredits, 2);
        row.hostAvgText = number(row.hostAvg, 2);
        row.registered = UnixToDateTime(static_cast<std::int64_t>(project.user_create_time), timezone);

        // The estimates cache their answers in the project record.
        row.workBuffer = estimates.WorkBuffer(const_cast<TProject*>(&project), cpus);
        if (estimates.IsPotentiallyRunnable(project, m_input.now)) {
            // The share is a percentage of the estimates' total. For example, a share of 50 out of
            // a total of 200 gives 25 and the text "50.00 (25.00%)". A project that is not
            // potentially runnable gets -1 and "---" in place of the percentage.
            row.shareValue = project.ResourceShare() / totalShare * 100;
            row.share = Append(kept.texts, StrFormat("%0.2f (%.2f%%)", project.ResourceShare(), row.shareValue));
        } else {
            row.shareValue = -1;
            row.share = Append(kept.texts, StrFormat("%0.2f (%s)", project.ResourceShare(), "---"));
        }

        row.statusSort = project.suspended_via_gui ? suspended : active;
        // minRpc is 0 when there is no back-off. For example, with now 100 and MinRpcTime 160,
        // minRpc is 160 and the status is built as of 160, where the retry note no longer appears.
        row.minRpc = project.min_rpc_time > 0 ? project.MinRpcTime() : 0;
        // As it reads once the back-off is over; a row still backing off is written anew.
        row.status = Append(kept.texts, StatusText(project, state, std::max(m_input.now, row.minRpc), numbers));

        row.hostIdValue = project.hostid;
        row.hostId = Append(kept.texts, StrFormat("%d", project.hostid));
        row.shortDebtValue = project.short_term_debt;
        row.shortDebt = debt(project.short_term_debt);
        row.longDebtValue = project.long_term_debt;
        row.longDebt = debt(project.long_term_debt);
        row.correctionValue = project.duration_correction_factor;
        row.correction = number(project.duration_correction_factor, 4);

        // Suspension outranks depleting, which outranks an empty buffer. Writing the test as
        // !(workBuffer > 0) also marks zero, negative and NaN buffers as empty.
        if (project.suspended_via_gui) {
            row.design = kDesignProjectSuspended;
        } else if (project.dont_request_more_work) {
            row.design = kDesignProjectDepleting;
        } else if (!(row.workBuffer > 0)) {
            row.design = kDesignWorkBufferEmpty;
        } else {
            row.design = kDesignNormal;
        }
    }
}

// The user credit totals appear only when the list is folded, and the host credit totals always
// appear. The work buffer footer is an average, formatted as a duration in the preferred time
// format.
void TProjectsBuilder::Footer(TGridModel& grid)
{
    const TNumberFormat& numbers = grid.NumberFormat();
    for (const int column : {int(pcUserCredits), int(pcUserAvgCredits)}) {
        // Unfolded, the same account's credits would count once per host.
        grid.SetFooterText(column,
                           m_mode == psNone ? QString() : ToQString(FormatNumber(grid.SumFloats(column), 2, numbers)));
    }
    for (const int column : {int(pcHostCredits), int(pcHostAvgCredits)}) {
        grid.SetFooterText(column, ToQString(FormatNumber(grid.SumFloats(column), 2, numbers)));
    }
    // The share column never gets a total; setting it empty also clears any footer text left from
    // an earlier build.
    grid.SetFooterText(pcResourceShare, QString());
    grid.SetFooterText(pcWorkBuffer, ToQString(FormatDuration(m_settings.timeFormat,
                                                              grid.AverageFloatsFrom(pcWorkBuffer, 1e-6), numbers)));
}

// Folded lists show only the row count. Unfolded lists show shown rows out of all projects in the
// registry, so 3 rows of 12 give "3 of 12 projects". The plural form follows the total, not the
// number of shown rows.
QString TProjectsBuilder::CountText() const
{
    if (m_mode != psNone) {
        return QString::asprintf(TranslatePlural("%d project", "%d projects", static_cast<unsigned long>(m_rows)),
                                 m_rows);
    }
    const auto total = static_cast<unsigned long>(m_input.totalProjects);
    return QString::asprintf(TranslatePlural("%d of %d project", "%d of %d projects", total), m_rows,
                             static_cast<int>(total));
}

} // namespace hm
