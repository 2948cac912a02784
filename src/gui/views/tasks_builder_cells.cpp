/*
 * Builds and caches, per computer, the values each task row shows, and formats the footer and the
 * count text. Keep runs first for a computer: it stores that computer's suspend reasons, CPU
 * limit, timezone, FLOPS and credit rate in members, decides whether the previous rows may be
 * reused, then walks the tasks. Each task is either copied from its old row (Unchanged, KeepAgain)
 * or made afresh (KeepRow with ProjectIndex, KeepSpeed, StatusOf). Every text of a computer lives
 * in one string, `kept.texts`, and rows hold spans into it, so reused rows must have their texts
 * copied into the new string.
 */
#include "core/foundation/number_format.h"
#include "core/foundation/str_format.h"
#include "core/foundation/time_utils.h"
#include "core/foundation/translate.h"
#include "core/settings/preferences.h"
#include "core/state/state_container.h"
#include "gui/foundation/qt_text.h"
#include "gui/views/tasks_builder.h"

#include <cmath>
#include <cstdlib>

// What one task row shows of its computer's state, kept until the state changes; the footer and
// the count text.
namespace hm {

namespace {

constexpr int kDesignNormal = 0;
constexpr int kDesignInProgress = 8;
constexpr int kDesignPaused = 9;
constexpr int kDesignTransfer = 16;
constexpr int kDesignFinishedWithError = 17;
constexpr int kDesignSuspended = 18;
constexpr int kDesignRunningSlowly = 21;

// The client's task_suspend_reason bit of a suspension by the CPU throttle.
constexpr std::int32_t kSuspendCpuThrottle = 64;

bool IsSuspendedState(TResultState state)
{
    return state == rsSuspended || state == rsSuspendedProject || state == rsSuspendedUser;
}

// KeepRow also sets the flag for every task of a suspended computer.
bool ShowsCompletionAt(TResultState state)
{
    return IsSuspendedState(state) || state == rsWaitingMemory || state == rsWaitingRun || state == rsRunning;
}

// Climate models count their progress in timesteps: the whole run's count by application.
int DefaultTimesteps(std::string_view application)
{
    if (application == "hadsm3") {
        return 777744;
    }
    if (application == "sulphur_cycle") {
        return 1296240;
    }
    if (application.starts_with("hadcm3")) {
        return 4147968;
    }
    if (application == "hadam3") {
        return 51984;
    }
    // Any other application gets 0, so KeepSpeed falls back to a FLOPS speed.
    return 0;
}

// The timesteps of a climate task: its name's fourth part counts 40ths of 1037160 steps, when the
// name has a sixth part at all.
double Timesteps(std::string_view resultName, int fallback)
{
    // Field indexes count from 0, so index 5 is the sixth part; without it the application's
    // default count is used.
    if (NthField(resultName, '_', 5).empty()) {
        return fallback;
    }
    char* end = nullptr;
    const std::string part = NthField(resultName, '_', 3);
    long years = std::strtol(part.c_str(), &end, 10);
    // A fourth part that is empty or not wholly a number counts as 0 years, which leads to the
    // fallback below.
    if (part.empty() || end == nullptr || *end != '\0') {
        years = 0;
    }
    // A fourth part of "160" gives ceil(160 / 40 * 1037160) = 4148640 steps; zero or negative
    // years give the fallback.
    const double total = std::ceil(static_cast<double>(years) / 40.0 * 1037160.0);
    return total > 0 ? total : fallback;
}

} // namespace

void TTasksBuilder::Keep(const TTasksComputer& computer, TKeptComputer& kept)
{
    const TStateContainer& state = *computer.state;
    // These members hold per-computer values that StatusOf, KeepRow and KeepSpeed read, so they
    // must be set before any row is made; -1 means no reasons are known.
    m_reasons = state.client_info ? state.client_info->task_suspend_reason : -1;
    const TVenue* venue = state.global_prefs ? state.ActiveVenue() : nullptr;
    m_cpuLimit = venue != nullptr ? venue->cpu_usage_limit : -1;
    // Without host info the dates are shown in this machine's offset instead of the host's.
    m_timezone = state.host_info ? state.host_info->timezone : m_input.localOffset;
    m_fpops = state.host_info ? state.host_info->p_fpops : 0;
    m_creditPerCpuSecond = state.Estimates().CreditPerCpuSecond();
    const TRowContext context{state.projects.Stamp(),
                              state.projects.Generation(),
                              state.apps.Stamp(),
                              state.apps.Generation(),
                              state.workunits.Stamp(),
                              state.workunits.Generation(),
                              m_reasons,
                              m_timezone,
                              m_cpuLimit,
                              m_fpops,
                              m_creditPerCpuSecond,
                              computer.suspended};
    // Between refreshes of the whole state only the tasks change: the rows of the tasks whose text
    // did not change are taken over instead of made again.
    m_oldRows.clear();
    m_oldTexts.clear();
    m_oldNext = 0;
    // Old rows are offered for reuse only when the state object and every context value are
    // unchanged; otherwise m_oldRows stays empty, Unchanged finds nothing and every row is made
    // again.
    if (kept.state == computer.state && kept.context == context) {
        m_oldRows.swap(kept.rows);
        m_oldTexts.swap(kept.texts);
    }
    kept.state = computer.state;
    // The results' stamp and generation are recorded so a later rebuild can tell whether this
    // computer merged since.
    kept.stamp = state.results.Stamp();
    kept.generation = state.results.Generation();
    kept.context = context;
    kept.texts.clear();
    kept.projects.clear();
    kept.rows.clear();
    kept.rows.reserve(state.results.Count());
    // "---" is appended first into the cleared string, so its offset is the same at every keeping,
    // which KeepAgain relies on.
    kept.noValue = Append(kept.texts, "---");
    kept.host = state.host_info ? Append(kept.texts, state.host_info->domain_name) : kept.noValue;

    // Cached status spans point into this computer's texts and depend on its reasons and limit, so
    // the cache starts empty per computer.
    m_statusKnown.fill(false);
    m_speedUnit = _("FlOps");
    m_prefixes = SIPrefixes();
    m_projectRecords.clear();
    m_lastProject = 0;

    for (const TResult& result : state.results) {
        // Tasks without a project or workunit get no row; KeepRow dereferences both.
        if (result.project() != nullptr && result.workunit() != nullptr) {
            if (const TKeptRow* old = Unchanged(result)) {
                KeepAgain(kept, *old, result);
            } else {
                KeepRow(computer, kept, result);
            }
        }
    }
    m_projectRecords.clear();
}

const TTasksBuilder::TKeptRow* TTasksBuilder::Unchanged(const TResult& result)
{
    // The tasks come in the order of the last time, give or take a task that came or went.
    constexpr std::size_t kLookAhead = 3;
    // Only three old rows from the last match are searched: with old IDs [A, B, C, D] and
    // m_oldNext 0, task C is found at 2 and the next search starts at 3; a task outside the window
    // counts as new.
    const std::size_t end = std::min(m_oldRows.size(), m_oldNext + kLookAhead);
    for (std::size_t at = m_oldNext; at < end; ++at) {
        const TKeptRow& old = m_oldRows[at];
        if (old.result != result.ID()) {
            continue;
        }
        // The search position moves past the match even when the row is then refused.
        m_oldNext = at + 1;
        // Running and non-CPU tasks are never reused, and a hash of 0 never matches, since it
        // means not known.
        const bool measured = result.rstate == rsRunning || result.rstate == rsNonCPUIntensive;
        return !measured && result.ReadHash() != 0 && old.readHash == result.ReadHash() && old.rstate == result.rstate
                   ? &old
                   : nullptr;
    }
    return nullptr;
}

void TTasksBuilder::KeepAgain(TKeptComputer& kept, const TKeptRow& old, const TResult& result)
{
    ++m_takenOver;
    TKeptRow& row = kept.rows.emplace_back(old);
    // The project index is looked up again because kept.projects is rebuilt in this keeping's
    // order.
    row.projectIndex = ProjectIndex(kept, result.project());
    // The texts move to the new store; "---" is at the same place in both.
    for (TTextSpan* span : {&row.resultName, &row.application, &row.credits, &row.speed, &row.efficiency}) {
        // Spans other than "---" point into the old string, so their text is copied into the new
        // one.
        if (span->offset != kept.noValue.offset) {
            *span = Append(kept.texts, std::string_view(m_oldTexts.data() + span->offset, span->size));
        }
    }
    // The status is made again since the old span and the cache belong to the old string.
    row.status = StatusOf(kept, result);
}

TTextSpan TTasksBuilder::StatusOf(TKeptComputer& kept, const TResult& result)
{
    // Tasks without a state are not cached: each appends its own status text.
    if (result.rstate == rsNone) {
        return Append(kept.texts, StatusText(result, m_reasons, m_cpuLimit));
    }
    // The modulo keeps any state value inside the cache arrays.
    const auto state = static_cast<std::size_t>(result.rstate) % kResultStateCount;
    if (!m_statusKnown[state]) {
        m_status[state] = Append(kept.texts, StatusText(result, m_reasons, m_cpuLimit));
        m_statusKnown[state] = true;
    }
    return m_status[state];
}

std::uint16_t TTasksBuilder::ProjectIndex(TKeptComputer& kept, TProject* project)
{
    // Tasks come grouped by project, so the last one asked for is the usual answer.
    if (m_lastProject < m_projectRecords.size() && m_projectRecords[m_lastProject] == project) {
        return m_lastProject;
    }
    for (std::size_t i = 0; i < m_projectRecords.size(); ++i) {
        if (m_projectRecords[i] == project) {
            m_lastProject = static_cast<std::uint16_t>(i);
            return m_lastProject;
        }
    }
    // A new project's facts are appended in the same order as m_projectRecords, so one index
    // serves both.
    TKeptProject& facts = kept.projects.emplace_back();
    facts.name = Append(kept.texts, project->project_name);
    facts.debtValue = project->short_term_debt;
    facts.debt =
        Append(kept.texts, StrFormat("%s%s", FormatNumber(project->short_term_debt, 2, *m_numbers).c_str(), _("s")));
    facts.nonCpu = project->non_cpu_intensive;
    facts.rate = kept.state->Estimates().ProcessingRate(project);
    m_projectRecords.push_back(project);
    m_lastProject = static_cast<std::uint16_t>(m_projectRecords.size() - 1);
    return m_lastProject;
}

void TTasksBuilder::KeepRow(const TTasksComputer& computer, TKeptComputer& kept, const TResult& result)
{
    TProject* project = result.project();
    const TWorkunit& workunit = *result.workunit();
    const std::uint16_t projectIndex = ProjectIndex(kept, project);
    // The project's non-CPU flag changes how remaining time, progress and speed are shown.
    const bool nonCpu = kept.projects[projectIndex].nonCpu;
    const TStateEstimates& estimates = computer.state->Estimates();
    const bool active = result.active_task.has_value();

    TKeptRow& row = kept.rows.emplace_back();
    row.projectIndex = projectIndex;
    row.project = project->ID();
    row.result = result.ID();
    row.rstate = result.rstate;
    row.resultName = Append(kept.texts, result.name);
    if (const TApp* app = result.app()) {
        m_text = m_settings.prettyAppNames && !app->user_friendly_name.empty() ? app->user_friendly_name : app->name;
    } else {
        m_text = workunit.name;
    }
    m_text += ' ';
    m_text += workunit.version;
    row.application = Append(kept.texts, m_text);

    // The CPU seconds left, as far as they count towards the deadline.
    double remaining = 0;
    // Active tasks with progress use the running estimate (0 for non-CPU projects); tasks waiting
    // to start, or suspended once downloaded, use the corrected estimate; all others count 0.
    if (active) {
        if (result.active_task->fraction_done > 0) {
            remaining = nonCpu ? 0 : estimates.RunningRemainingTime(result);
        }
    } else if (result.rstate == rsWaitingStart || (IsSuspendedState(result.rstate) && result.state == brsDownloaded)) {
        remaining = estimates.CorrectedEstimatedTime(result);
    }
    row.remaining = remaining;
    // The deadline is moved to the 1601 base of TTasksInput::now, while the shown date uses the
    // host's timezone.
    row.deadline = static_cast<double>(result.report_deadline) + kFileSecondsOffset;
    row.deadlineShown = UnixToDateTime(result.report_deadline, m_timezone);

    // Inactive tasks in states before brsComputeError have no CPU time yet (-1); later ones show
    // their final time.
    row.cpuTime = active ? result.current_cpu_time() : (result.state < brsComputeError ? -1 : result.final_cpu_time);
    const double fraction = active ? result.fraction_done() : (result.state < brsComputeError ? 0 : 1);
    // A fraction of 0.375 shows 37.5; without progress a non-CPU task gets -1 and the no-value
    // flag, any other 0.
    row.cpuDone = fraction > 0 ? fraction * 100 : (nonCpu ? -1 : 0);
    row.cpuDoneNoValue = !(fraction > 0) && nonCpu;
    double toCompletion = remaining;
    // A negative running estimate is replaced by the corrected estimate.
    if (active && toCompletion < 0) {
        toCompletion = estimates.CorrectedEstimatedTime(result);
    }
    // Zero or negative times become -1, the no-value mark the footer skips.
    row.toCompletion = toCompletion > 0 ? toCompletion : -1;
    const double completion = remaining + (active ? result.current_cpu_time() : 0);
    // With 1800 seconds remaining and 600 already used, 2400 is shown, but only for downloaded
    // tasks or on a suspended computer.
    row.completion = completion > 0 && (result.state == brsDownloaded || computer.suspended) ? completion : -1;
    row.showsCompletionAt = ShowsCompletionAt(result.rstate) || computer.suspended;

    // Active tasks use CPU time so far, unfinished ones the estimated total, finished ones the
    // final time.
    const double cpu =
        active ? result.current_cpu_time()
               : (result.state < brsComputeError ? estimates.CorrectedEstimatedTime(result) : result.final_cpu_time);
    double credits = 0;
    // Credits come from the cumulative operation counts when both are known, else from the
    // per-second rates times the CPU seconds, else from the computer's credit per CPU second.
    if (result.fpops_cumulative > 0 && result.intops_cumulative > 0) {
        credits = TStateEstimates::CreditRateFromOps(result.fpops_cumulative, result.intops_cumulative);
    } else if (result.fpops_per_cpu_sec > 0 && result.intops_per_cpu_sec > 0) {
        credits = TStateEstimates::CreditFromOps(result.fpops_per_cpu_sec * cpu);
    } else {
        credits = m_creditPerCpuSecond * cpu;
    }
    row.creditsValue = credits;
    row.credits = Append(kept.texts, FormatNumber(credits, 2, *m_numbers));

    KeepSpeed(kept, row, result, nonCpu);

    row.status = StatusOf(kept, result);
    row.priority = m_priority[static_cast<std::size_t>(result.rstate) % kResultStateCount];
    // The hash is saved so Unchanged can compare it at the next keeping.
    row.readHash = result.ReadHash();

    // Efficiency is shown only for running and non-CPU tasks; a negative value shows "please wait
    // ..." instead.
    if (result.rstate == rsRunning || result.rstate == rsNonCPUIntensive) {
        row.efficiencyValue = result.work_efficiency();
        row.efficiency = Append(kept.texts, row.efficiencyValue >= 0 ? FormatNumber(row.efficiencyValue, 4, *m_numbers)
                                                                     : std::string(_("please wait ...")));
    } else {
        row.efficiencyValue = -1;
        row.efficiency = kept.noValue;
    }

    // The design when the deadline is not in danger.
    if (computer.suspended || result.suspended_via_gui || project->suspended_via_gui) {
        row.design = kDesignSuspended;
    } else if (result.rstate == rsRunning) {
        const double efficiency = result.work_efficiency();
        // A running task counts as slow only when the slow design is on and its efficiency lies in
        // [0, slowProgress).
        row.design = m_settings.slowDesign && efficiency >= 0 && efficiency < m_settings.slowProgress
                         ? kDesignRunningSlowly
                         : kDesignInProgress;
    } else if (result.rstate == rsNonCPUIntensive) {
        row.design = kDesignInProgress;
    } else if (result.rstate == rsWaitingMemory || result.rstate == rsWaitingRun) {
        row.design = kDesignPaused;
    } else if (result.rstate == rsDownloading || result.rstate == rsUploading) {
        row.design = kDesignTransfer;
    } else if (result.rstate == rsErrorDownload || result.rstate == rsErrorComputation ||
               result.rstate == rsErrorUpload) {
        row.design = kDesignFinishedWithError;
    } else {
        row.design = kDesignNormal;
    }
}

void TTasksBuilder::KeepSpeed(TKeptComputer& kept, TKeptRow& row, const TResult& result, bool nonCpu)
{
    // The row defaults to "---"; every early return leaves it so.
    row.speedValue = -1;
    row.speed = kept.noValue;
    const double fraction = result.fraction_done();
    const double cpu = result.current_cpu_time();
    // Speed is measured only for running tasks that are active, have progress and CPU time, are
    // not non-CPU, and whose computer has no suspend reasons or the CPU throttle bit set.
    if (result.rstate != rsRunning || !(m_reasons < 1 || (m_reasons & kSuspendCpuThrottle) != 0) ||
        !result.active_task || !(fraction > 0) || !(cpu > 0) || nonCpu) {
        return;
    }
    const TWorkunit& workunit = *result.workunit();
    // Climate tasks show seconds per timestep: 3600 CPU seconds at fraction 0.5 with 777744 steps
    // give 3600 / 388872 ≈ 0.00926 s/TS.
    if (const int timesteps = DefaultTimesteps(workunit.app_name); timesteps > 0) {
        row.speedValue = cpu / (Timesteps(result.name, timesteps) * fraction);
        row.speed =
            Append(kept.texts, StrFormat("%s %s", FormatNumber(row.speedValue, 2, *m_numbers).c_str(), _("s/TS")));
        return;
    }
    // Otherwise the speed in FLOPS is efficiency times host FLOPS, else the estimate's share done
    // per CPU second (1e13 × 0.25 / 1000 = 2.5e9), else the host FLOPS.
    if (result.work_efficiency() > 0) {
        row.speedValue = std::fabs(result.work_efficiency() * m_fpops);
    } else if (workunit.rsc_fpops_est > 0) {
        row.speedValue = workunit.rsc_fpops_est * fraction / cpu;
    } else {
        row.speedValue = std::fabs(m_fpops);
    }
    // A speed of 0 stays "---".
    if (row.speedValue > 0) {
        row.speed = Append(kept.texts, FormatSI(m_speedUnit, row.speedValue, m_numbers->decimal, m_prefixes));
    }
}

void TTasksBuilder::Footer(TGridModel& grid)
{
    const TNumberFormat& numbers = grid.NumberFormat();
    const int timeFormat = m_settings.timeFormat;
    // Cells without a value hold -1: they add nothing to the times (taken while the rows were written).
    grid.SetFooterText(tcCpuTime, ToQString(FormatDuration(timeFormat, m_cpuTimes, numbers)));
    grid.SetFooterText(tcCompletion1, ToQString(FormatDuration(timeFormat, m_toCompletion, numbers)));
    grid.SetFooterText(tcCompletion2, ToQString(FormatDuration(timeFormat, m_completion, numbers)));
    const std::string done = FormatSmallNumber(3, grid.AverageFloatsFrom(tcCpuDone, 0), numbers);
    grid.SetFooterText(tcCpuDone, ToQString(StrFormat("%s%%", done.c_str())));
    // Credits are summed from the grid's column, not from the kept rows.
    grid.SetFooterText(tcEstCredits, ToQString(FormatNumber(grid.SumFloats(tcEstCredits), 2, numbers)));
    grid.SetFooterText(tcCpuEfficiency,
                       ToQString(FormatNumber(grid.AverageFloatsFrom(tcCpuEfficiency, 0), 4, numbers)));
}

QString TTasksBuilder::CountText() const
{
    // The plural form follows the registry's total, not the rows written; both counts are passed
    // as ints for "%d".
    const auto total = static_cast<unsigned long>(m_input.totalResults);
    return QString::asprintf(TranslatePlural("%d of %d task", "%d of %d tasks", total), m_rows,
                             static_cast<int>(total));
}

} // namespace hm
