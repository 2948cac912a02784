/*
 * Builds the rows of the tasks grid from the results of each shown computer. From gathers the
 * shown computers and counts results across every registered computer. Fill compares the settings
 * that the kept texts depend on and drops all kept data when they change. It rebuilds a computer's
 * kept rows only when the stamp, generation or suspended flag of its results differ. Emit then
 * writes one grid row per task that passes the filter, marking deadline trouble against the
 * current moment. Kept entries of computers not visited in a Fill are erased at its end.
 */
#include "gui/views/tasks_builder.h"

#include "core/computers/computers.h"
#include "core/filters/view_filters.h"
#include "core/foundation/str_format.h"
#include "core/foundation/time_utils.h"
#include "core/foundation/translate.h"
#include "core/settings/preferences.h"
#include "core/state/state_container.h"
#include "gui/views/view.h"

namespace hm {

namespace {

// Design indices: three for deadline trouble and one for tasks running slowly.
constexpr int kDesignOverDeadline = 2;
constexpr int kDesignNearDeadline = 3;
constexpr int kDesignMayMissDeadline = 6;
constexpr int kDesignRunningSlowly = 21;

// One entry per grid column: its index, data type, initial width and alignment.
constexpr TGridColumn kColumns[] = {
    {colComputer, dtText, 80, Qt::AlignLeft},
    {colProject, dtText, 80, Qt::AlignLeft},
    {colResult, dtText, 128, Qt::AlignLeft},
    {colApplication, dtText, 80, Qt::AlignLeft},
    {colHost, dtText, 80, Qt::AlignLeft},
    {colCpuTime, dtTime, 80, Qt::AlignRight},
    {colCpuDone, dtPercent, 128, Qt::AlignHCenter},
    {colCompletion1, dtTime, 96, Qt::AlignRight},
    {colCompletion2, dtTime, 80, Qt::AlignRight},
    {colCompletion3, dtDateTime, 96, Qt::AlignLeft},
    {colEstCredits, dtFloat, 64, Qt::AlignRight},
    {colEstSpeed, dtFloat, 64, Qt::AlignRight},
    {colReportDeadline, dtDateTime, 96, Qt::AlignLeft},
    {colStatus, dtInteger, 128, Qt::AlignLeft},
    {colCpuEfficiency, dtFloat, 64, Qt::AlignRight},
    {colShortTermDebt, dtFloat, 64, Qt::AlignRight},
};

} // namespace

std::span<const TGridColumn> TasksColumns()
{
    return kColumns;
}

TTasksInput TTasksInput::From(const TViewContext& context)
{
    TTasksInput input;
    input.preferences = &context.preferences;
    input.filters = context.filters;
    input.now = context.now;
    // context.now counts seconds from 1601, so subtracting kFileSecondsOffset gives the Unix
    // seconds that the offset lookup needs.
    input.localOffset = LocalTimeOffsetAt(static_cast<std::int64_t>(context.now - kFileSecondsOffset));
    // The total counts results on every registered computer, shown or not; a missing computer or
    // state adds 0.
    for (std::size_t i = 0; i < context.computers.Count(); ++i) {
        const TComputer* computer = context.computers.Items(i);
        const TStateContainer* state = computer != nullptr ? computer->State() : nullptr;
        input.totalResults += state != nullptr ? state->results.Count() : 0;
    }
    for (const TShownComputer& shown : ShownComputers(context)) {
        input.computers.push_back(
            {shown.computer.ID(), shown.computer.Name(), shown.tracker.Suspended(), &shown.state});
    }
    return input;
}

// rsNone shows the raw state number. A suspended task names only the first matching reason in
// table order, so reasons 6 (2 and 4 both set) read "Suspended - user active". A running task at
// limit 75 reads "Running - CPU limited to 75%", while a limit of 100 or a negative limit adds
// nothing.
std::string TTasksBuilder::StatusText(const TResult& result, std::int32_t suspendReasons, double limit)
{
    switch (result.rstate) {
    case rsNone:
        return StrFormat(_("Error: invalid state '%d'"), result.state);
    case rsSuspended: {
        static constexpr std::pair<std::int32_t, const char*> kReasons[] = {
            {1, N_("on batteries")}, {2, N_("user active")},     {4, N_("computation suspended")},
            {8, N_("time of day")},  {16, N_("CPU benchmarks")}, {32, N_("need disk space")},
        };
        std::string text = _("Suspended");
        for (const auto& [bit, reason] : kReasons) {
            // A zero or negative reason value never adds a reason, even if bits are set.
            if (suspendReasons > 0 && (suspendReasons & bit) != 0) {
                text += " - ";
                text += _(reason);
                break;
            }
        }
        return text;
    }
    case rsRunning: {
        std::string text = _("Running");
        if (limit >= 0 && limit < 100) {
            text += " - ";
            text += StrFormat(_("CPU limited to %.0f%%"), limit);
        }
        return text;
    }
    default:
        return ResultStateText(result.rstate);
    }
}

// Returns an offset and size instead of a view, because later appends may reallocate the string;
// the span stays good until the string is cleared.
TTextSpan TTasksBuilder::Append(std::string& texts, std::string_view text)
{
    const TTextSpan span{static_cast<std::uint32_t>(texts.size()), static_cast<std::uint32_t>(text.size())};
    texts.append(text);
    return span;
}

void TTasksBuilder::Fill(TGridModel& grid)
{
    // The counters are reset before the preferences check, so a Fill without preferences leaves
    // zero rows and zero totals.
    m_numbers = &grid.NumberFormat();
    m_rows = 0;
    m_takenOver = 0;
    m_cpuTimes = m_toCompletion = m_completion = 0;
    if (m_input.preferences == nullptr) {
        return;
    }
    const THMPreferences& preferences = *m_input.preferences;
    TSettingsKey settings{
        preferences.TimeFormat,   preferences.PrettyAppNames, preferences.Designs.IsEnabled(kDesignRunningSlowly),
        preferences.SlowProgress, preferences.TasksPriority,  m_numbers->decimal,
        m_numbers->thousands,     preferences.Language};
    // Kept texts were formatted under the old settings, so all of them are dropped. m_priority
    // maps each result state to its first position in the preferred list: {3, 1, 3} gives state 3
    // position 0 and state 1 position 1. The second 3, states out of range and unlisted states are
    // ignored, and unlisted states keep -1.
    if (!(settings == m_settings)) {
        m_settings = std::move(settings);
        m_kept.clear();
        m_priority.fill(-1);
        for (std::size_t position = 0; position < m_settings.priority.size(); ++position) {
            const int state = m_settings.priority[position];
            if (state >= 0 && state < kResultStateCount && m_priority[static_cast<std::size_t>(state)] < 0) {
                m_priority[static_cast<std::size_t>(state)] = static_cast<int>(position);
            }
        }
    }

    for (auto& [id, kept] : m_kept) {
        kept.seen = false;
    }
    for (const TTasksComputer& computer : m_input.computers) {
        // A computer without a state gets no kept entry, and an entry left from earlier is erased
        // at the end because it is not marked seen.
        if (computer.state == nullptr) {
            continue;
        }
        // operator[] creates a blank entry whose state is null, so a computer seen for the first
        // time is always kept.
        TKeptComputer& kept = m_kept[computer.id];
        const TResults& results = computer.state->results;
        if (kept.state != computer.state || kept.stamp != results.Stamp() || kept.generation != results.Generation() ||
            kept.context.suspended != computer.suspended) {
            Keep(computer, kept);
        }
        kept.seen = true;
        Emit(grid, computer, kept);
    }
    std::erase_if(m_kept, [](const auto& entry) { return !entry.second.seen; });
}

bool TTasksBuilder::Hidden(TKeptComputer& kept, TKeptProject& project, TResultState state) const
{
    // Each project caches, per result state, whether the filter was asked and whether it hid the
    // state, so the filter is asked at most once per project and state in each Emit. Callers must
    // have a non-null filter.
    const std::uint32_t bit = 1u << static_cast<unsigned>(state);
    if ((project.stateTested & bit) == 0) {
        project.stateTested |= bit;
        const std::string_view name(kept.texts.data() + project.name.offset, project.name.size);
        if (m_input.filters->HideTask(name, state)) {
            project.stateHidden |= bit;
        }
    }
    return (project.stateHidden & bit) != 0;
}

void TTasksBuilder::Emit(TGridModel& grid, const TTasksComputer& computer, TKeptComputer& kept)
{
    const bool filtered = m_input.filters != nullptr && m_input.filters->UseFilter(fvTasks);
    for (TKeptProject& project : kept.projects) {
        // The caches are cleared on every Emit, so a filter changed between builds takes effect.
        project.stateTested = project.stateHidden = 0;
    }
    const auto text = [&kept](TTextSpan span) { return std::string_view(kept.texts.data() + span.offset, span.size); };
    const double now = m_input.now;
    const double nowUnix = now - kFileSecondsOffset;
    const std::string_view host = text(kept.host);
    const std::string_view noValue = text(kept.noValue);

    for (const TKeptRow& task : kept.rows) {
        TKeptProject& project = kept.projects[task.projectIndex];
        // Moments compare in UTC: a host in another time zone is marked as one in this one.
        const double completionAt = now + task.remaining;
        // Only a rate strictly between 0 and 1 stretches the remaining time. With now 1000,
        // remaining 3000 and rate 0.5, completionAt is 4000 and completionWithShare is 7000.
        const double completionWithShare =
            project.rate > 0 && project.rate < 1 ? now + task.remaining / project.rate : completionAt;
        const double deadline = task.deadline;
        // Tasks in the non-CPU-intensive state never count as a deadline problem.
        const bool deadlineProblem = task.rstate != rsNonCPUIntensive &&
                                     (now > deadline || completionWithShare > deadline || completionAt > deadline);
        // A task in danger of missing its deadline is listed whatever the filter says.
        if (filtered && !deadlineProblem && Hidden(kept, project, task.rstate)) {
            continue;
        }
        int design = task.design;
        // With deadline 5000 and the numbers above, the task is neither late nor late at full
        // speed, but it is late at the project's share, so it gets kDesignMayMissDeadline.
        if (!project.nonCpu) {
            // Late even at full speed before late at the project's share: the later completion
            // would otherwise take every late task, and "near deadline" would never show.
            if (now > deadline) {
                design = kDesignOverDeadline;
            } else if (deadline < completionAt) {
                design = kDesignNearDeadline;
            } else if (deadline < completionWithShare) {
                design = kDesignMayMissDeadline;
            }
        }

        TData& row = grid.NextRow();
        row.Design = design;
        // The "---" cells first, all on the bytes of the first: nothing is written between them
        // that could move the grid's texts.
        row.SetText(tcCpuTime, noValue);
        const std::string_view dash = row.Texts(tcCpuTime);
        for (const int column : {int(tcCompletion1), int(tcCompletion2), int(tcCompletion3), int(tcReportDeadline)}) {
            row.SetText(column, dash);
        }
        if (task.cpuDoneNoValue) {
            row.SetText(tcCpuDone, dash);
        }
        // Speed and efficiency spans that point at the shared "---" reuse the dash bytes already
        // written to this row.
        const auto textOrDash = [&](TTextSpan span) { return span.offset == kept.noValue.offset ? dash : text(span); };
        row.SetText(tcEstSpeed, textOrDash(task.speed));
        row.SetText(tcCpuEfficiency, textOrDash(task.efficiency));

        row.SetTexts(tcComputer, computer.name);
        row.SetObject(tcComputer, computer.id);
        row.SetTexts(tcProject, text(project.name));
        row.SetObject(tcProject, task.project);
        row.SetTexts(tcResult, text(task.resultName));
        row.SetObject(tcResult, task.result);
        row.SetTexts(tcApplication, text(task.application));
        row.SetTexts(tcHost, host);

        const int timeFormat = m_settings.timeFormat;
        row.SetFloat(tcCpuTime, task.cpuTime);
        // Each time column also stores the time format as its integer, next to the value.
        row.SetInt(tcCpuTime, timeFormat);
        row.SetFloat(tcCpuDone, task.cpuDone);
        row.SetFloat(tcCompletion1, task.toCompletion);
        row.SetInt(tcCompletion1, timeFormat);
        row.SetFloat(tcCompletion2, task.completion);
        row.SetInt(tcCompletion2, timeFormat);
        // The completion date is set only when showsCompletionAt holds; a non-CPU project shows
        // its deadline there instead.
        if (task.showsCompletionAt) {
            // Dates show in local time: the deadline in the host's, the completion in this machine's.
            row.SetFloat(tcCompletion3, project.nonCpu
                                            ? task.deadlineShown
                                            : UnixToDateTimeF(m_input.localOffset, nowUnix + task.remaining));
        }
        row.SetFloat(tcEstCredits, task.creditsValue);
        row.SetText(tcEstCredits, text(task.credits));
        row.SetFloat(tcEstSpeed, task.speedValue);
        row.SetFloat(tcReportDeadline, task.deadlineShown);
        row.SetTexts(tcStatus, text(task.status));
        row.SetInt(tcStatus, task.priority);
        row.SetFloat(tcCpuEfficiency, task.efficiencyValue);
        row.SetFloat(tcShortTermDebt, project.debtValue);
        row.SetText(tcShortTermDebt, text(project.debt));

        // Negative values add nothing to the totals.
        m_cpuTimes += task.cpuTime >= 0 ? task.cpuTime : 0;
        m_toCompletion += task.toCompletion >= 0 ? task.toCompletion : 0;
        m_completion += task.completion >= 0 ? task.completion : 0;
        ++m_rows;
    }
}

} // namespace hm
