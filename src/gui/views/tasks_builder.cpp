#include "gui/views/tasks_builder.h"

#include "core/computers/computers.h"
#include "core/filters/view_filters.h"
#include "core/foundation/number_format.h"
#include "core/foundation/str_format.h"
#include "core/foundation/time_utils.h"
#include "core/foundation/translate.h"
#include "core/settings/preferences.h"
#include "core/state/state_container.h"
#include "gui/views/view.h"

#include <cmath>

namespace hm {

namespace {

constexpr int kDesignNormal = 0;
constexpr int kDesignOverDeadline = 2;
constexpr int kDesignNearDeadline = 3;
constexpr int kDesignMayMissDeadline = 6;
constexpr int kDesignInProgress = 8;
constexpr int kDesignPaused = 9;
constexpr int kDesignTransfer = 16;
constexpr int kDesignFinishedWithError = 17;
constexpr int kDesignSuspended = 18;
constexpr int kDesignRunningSlowly = 21;

constexpr std::string_view kNoValue = "---";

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

bool IsSuspendedState(TResultState state)
{
    return state == rsSuspended || state == rsSuspendedProject || state == rsSuspendedUser;
}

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
    input.localOffset = LocalTimeOffsetAt(static_cast<std::int64_t>(context.now - kFileSecondsOffset));
    for (std::size_t i = 0; i < context.computers.Count(); ++i) {
        const TComputer* computer = context.computers.Items(i);
        const TComputerTracker* tracker = computer != nullptr ? computer->Tracker() : nullptr;
        const TStateContainer* state = tracker != nullptr ? tracker->State() : nullptr;
        input.totalResults += state != nullptr ? state->results.Count() : 0;
    }
    input.computers.reserve(context.selected.size());
    for (const TComputer* computer : context.selected) {
        const TComputerTracker* tracker = computer != nullptr ? computer->Tracker() : nullptr;
        const TStateContainer* state = tracker != nullptr ? tracker->State() : nullptr;
        if (state == nullptr || !(computer->Online() || context.preferences.RememberState)) {
            continue;
        }
        input.computers.push_back({computer->ID(), computer->Name(), tracker->Suspended(), state});
    }
    return input;
}

std::string TTasksBuilder::StatusText(const TResult& result, std::int32_t suspendReasons, double limit)
{
    switch (result.rstate) {
    case rsNone:
        return StrFormat(_("Error: invalid state '%d'"), result.state);
    case rsSuspended: {
        static constexpr std::pair<std::int32_t, const char*> kReasons[] = {
            {1, N_("on batteries")},   {2, N_("user active")},    {4, N_("computation suspended")},
            {8, N_("time of day")},    {16, N_("CPU benchmarks")}, {32, N_("need disk space")},
        };
        std::string text = _("Suspended");
        for (const auto& [bit, reason] : kReasons) {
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

void TTasksBuilder::Fill(TGridModel& grid)
{
    m_numbers = &grid.NumberFormat();
    m_rows = 0;
    if (m_input.preferences == nullptr) {
        return;
    }
    const THMPreferences& preferences = *m_input.preferences;
    m_priority.fill(-1);
    for (std::size_t position = 0; position < preferences.TasksPriority.size(); ++position) {
        const int state = preferences.TasksPriority[position];
        if (state >= 0 && state < kResultStateCount && m_priority[static_cast<std::size_t>(state)] < 0) {
            m_priority[static_cast<std::size_t>(state)] = static_cast<int>(position);
        }
    }
    m_slowDesign = preferences.Designs.IsEnabled(kDesignRunningSlowly);
    const bool filtered = m_input.filters != nullptr && m_input.filters->UseFilter(fvTasks);

    for (const TTasksComputer& computer : m_input.computers) {
        if (computer.state == nullptr) {
            continue;
        }
        BeginComputer(computer);
        for (const TResult& result : computer.state->results) {
            TProject* project = result.project();
            if (project == nullptr || result.workunit() == nullptr) {
                continue;
            }
            TProjectFacts& facts = FactsOf(project);
            const TTaskTimes times = TimesOf(result, facts);
            // A task in danger of missing its deadline is listed whatever the filter says.
            if (filtered && !times.deadlineProblem && Hidden(facts, result.rstate)) {
                continue;
            }
            TData& row = grid.NextRow();
            row.Design = DesignOf(result, facts, times);
            FillRow(row, result, facts, times);
            ++m_rows;
        }
    }
}

void TTasksBuilder::BeginComputer(const TTasksComputer& computer)
{
    const TStateContainer& state = *computer.state;
    TComputerFacts& facts = m_computer;
    facts.computer = &computer;
    facts.host = state.host_info ? state.host_info->domain_name : std::string(kNoValue);
    facts.reasons = state.client_info ? state.client_info->task_suspend_reason : -1;
    const TVenue* venue = state.global_prefs ? state.ActiveVenue() : nullptr;
    facts.cpuLimit = venue != nullptr ? venue->cpu_usage_limit : -1;
    facts.timezone = state.host_info ? state.host_info->timezone : m_input.localOffset;
    facts.fpops = state.host_info ? state.host_info->p_fpops : 0;
    facts.creditPerCpuSecond = state.Estimates().CreditPerCpuSecond();
    facts.statusKnown.fill(false);
    m_projects.clear();
    m_lastProject = 0;
}

TTasksBuilder::TProjectFacts& TTasksBuilder::FactsOf(TProject* project)
{
    // Tasks come grouped by project, so the last one asked for is the usual answer.
    if (m_lastProject < m_projects.size() && m_projects[m_lastProject].project == project) {
        return m_projects[m_lastProject];
    }
    for (std::size_t i = 0; i < m_projects.size(); ++i) {
        if (m_projects[i].project == project) {
            m_lastProject = i;
            return m_projects[i];
        }
    }
    TProjectFacts& facts = m_projects.emplace_back();
    facts.project = project;
    facts.name = project->project_name;
    facts.nonCpu = project->non_cpu_intensive;
    facts.suspended = project->suspended_via_gui;
    facts.rate = m_computer.computer->state->Estimates().ProcessingRate(project);
    facts.debt = StrFormat("%s%s", FormatNumber(project->short_term_debt, 2, *m_numbers).c_str(), _("s"));
    m_lastProject = m_projects.size() - 1;
    return facts;
}

bool TTasksBuilder::Hidden(TProjectFacts& project, TResultState state) const
{
    const std::uint32_t bit = 1u << static_cast<unsigned>(state);
    if ((project.stateTested & bit) == 0) {
        project.stateTested |= bit;
        if (m_input.filters->HideTask(project.name, state)) {
            project.stateHidden |= bit;
        }
    }
    return (project.stateHidden & bit) != 0;
}

TTasksBuilder::TTaskTimes TTasksBuilder::TimesOf(const TResult& result, const TProjectFacts& project) const
{
    const TStateEstimates& estimates = m_computer.computer->state->Estimates();
    TTaskTimes times;
    if (result.active_task) {
        if (result.active_task->fraction_done > 0) {
            times.remaining = project.nonCpu ? 0 : estimates.RunningRemainingTime(result);
        }
    } else if (result.rstate == rsWaitingStart || (IsSuspendedState(result.rstate) && result.state == 2)) {
        times.remaining = estimates.CorrectedEstimatedTime(result);
    }
    const double now = m_input.now;
    times.completionAt = now + times.remaining;
    times.completionWithShare =
        project.rate > 0 && project.rate < 1 ? now + times.remaining / project.rate : times.completionAt;
    times.deadline = static_cast<double>(result.report_deadline) + kFileSecondsOffset;
    times.deadlineProblem = result.rstate != rsNonCPUIntensive &&
                            (now > times.deadline || times.completionWithShare > times.deadline ||
                             times.completionAt > times.deadline);
    return times;
}

int TTasksBuilder::DesignOf(const TResult& result, const TProjectFacts& project, const TTaskTimes& times) const
{
    if (!project.nonCpu) {
        if (m_input.now > times.deadline) {
            return kDesignOverDeadline;
        }
        // Late even at full speed first: the later completion with the project's share would
        // otherwise take every late task, and "near deadline" would never show.
        if (times.deadline < times.completionAt) {
            return kDesignNearDeadline;
        }
        if (times.deadline < times.completionWithShare) {
            return kDesignMayMissDeadline;
        }
    }
    if (m_computer.computer->suspended || result.suspended_via_gui || project.suspended) {
        return kDesignSuspended;
    }
    switch (result.rstate) {
    case rsRunning: {
        const double efficiency = result.work_efficiency();
        if (m_slowDesign && efficiency >= 0) {
            return efficiency >= m_input.preferences->SlowProgress ? kDesignInProgress : kDesignRunningSlowly;
        }
        return kDesignInProgress;
    }
    case rsNonCPUIntensive:
        return kDesignInProgress;
    case rsWaitingMemory:
    case rsWaitingRun:
        return kDesignPaused;
    case rsDownloading:
    case rsUploading:
        return kDesignTransfer;
    case rsErrorDownload:
    case rsErrorComputation:
    case rsErrorUpload:
        return kDesignFinishedWithError;
    default:
        return kDesignNormal;
    }
}

const std::string& TTasksBuilder::StatusOf(const TResult& result)
{
    if (result.rstate == rsNone) {
        m_text = StatusText(result, m_computer.reasons, m_computer.cpuLimit);
        return m_text;
    }
    const auto index = static_cast<std::size_t>(result.rstate);
    if (index >= m_computer.status.size()) {
        m_text = ResultStateText(result.rstate);
        return m_text;
    }
    if (!m_computer.statusKnown[index]) {
        m_computer.status[index] = StatusText(result, m_computer.reasons, m_computer.cpuLimit);
        m_computer.statusKnown[index] = true;
    }
    return m_computer.status[index];
}

} // namespace hm
