#include "gui/views/tasks_builder.h"

#include "core/foundation/number_format.h"
#include "core/foundation/str_format.h"
#include "core/foundation/time_utils.h"
#include "core/foundation/translate.h"
#include "core/settings/preferences.h"
#include "core/state/state_container.h"
#include "gui/foundation/qt_text.h"

#include <cmath>
#include <cstdlib>

// The cells of one task row, the footer and the count text.
namespace hm {

namespace {

constexpr std::string_view kNoValue = "---";

// The client's task_suspend_reason bit of a suspension by the CPU throttle.
constexpr std::int32_t kSuspendCpuThrottle = 64;

bool ShowsCompletionAt(TResultState state)
{
    switch (state) {
    case rsSuspended:
    case rsSuspendedProject:
    case rsSuspendedUser:
    case rsWaitingMemory:
    case rsWaitingRun:
    case rsRunning:
        return true;
    default:
        return false;
    }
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
    return 0;
}

// The timesteps of a climate task: its name's fourth part counts 40ths of 1037160 steps, when the
// name has a sixth part at all.
double Timesteps(std::string_view resultName, int fallback)
{
    if (NthField(resultName, '_', 5).empty()) {
        return fallback;
    }
    char* end = nullptr;
    const std::string part = NthField(resultName, '_', 3);
    long years = std::strtol(part.c_str(), &end, 10);
    if (part.empty() || end == nullptr || *end != '\0') {
        years = 0;
    }
    const double total = std::ceil(static_cast<double>(years) / 40.0 * 1037160.0);
    return total > 0 ? total : fallback;
}

} // namespace

void TTasksBuilder::FillRow(TData& row, const TResult& result, const TProjectFacts& project, const TTaskTimes& times)
{
    const TComputerFacts& computer = m_computer;
    const TStateEstimates& estimates = computer.computer->state->Estimates();
    const THMPreferences& preferences = *m_input.preferences;
    const int timeFormat = preferences.TimeFormat;
    const bool active = result.active_task.has_value();
    const bool computerSuspended = computer.computer->suspended;
    const TWorkunit& workunit = *result.workunit();

    row.SetTexts(tcComputer, computer.computer->name);
    row.SetObject(tcComputer, computer.computer->id);
    row.SetTexts(tcProject, project.name);
    row.SetObject(tcProject, project.project->ID());
    row.SetTexts(tcResult, result.name);
    row.SetObject(tcResult, result.ID());

    m_text.clear();
    if (const TApp* app = result.app()) {
        m_text = preferences.PrettyAppNames && !app->user_friendly_name.empty() ? app->user_friendly_name : app->name;
    } else {
        m_text = workunit.name;
    }
    m_text += ' ';
    m_text += workunit.version;
    row.SetTexts(tcApplication, m_text);
    row.SetTexts(tcHost, computer.host);

    row.SetText(tcCpuTime, kNoValue);
    if (active) {
        row.SetFloat(tcCpuTime, result.current_cpu_time());
        row.SetInt(tcCpuTime, timeFormat);
    } else if (result.state < 3) {
        row.SetFloat(tcCpuTime, -1);
    } else {
        row.SetFloat(tcCpuTime, result.final_cpu_time);
        row.SetInt(tcCpuTime, timeFormat);
    }

    const double fraction = active ? result.fraction_done() : (result.state < 3 ? 0 : 1);
    if (fraction > 0) {
        row.SetFloat(tcCpuDone, fraction * 100);
    } else if (project.nonCpu) {
        row.SetFloat(tcCpuDone, -1);
        row.SetText(tcCpuDone, kNoValue);
    }

    row.SetText(tcCompletion1, kNoValue);
    double toCompletion = times.remaining;
    if (active && toCompletion < 0) {
        toCompletion = estimates.CorrectedEstimatedTime(result);
    }
    row.SetFloat(tcCompletion1, toCompletion > 0 ? toCompletion : -1);
    row.SetInt(tcCompletion1, timeFormat);

    row.SetText(tcCompletion2, kNoValue);
    const double completion = times.remaining + (active ? result.current_cpu_time() : 0);
    const bool showsCompletion = completion > 0 && (result.state == 2 || computerSuspended);
    row.SetFloat(tcCompletion2, showsCompletion ? completion : -1);
    row.SetInt(tcCompletion2, timeFormat);

    // Dates are shown in local time: the deadline in the host's, the completion in this machine's.
    const double deadlineShown = UnixToDateTime(result.report_deadline, computer.timezone);
    row.SetText(tcCompletion3, kNoValue);
    if (ShowsCompletionAt(result.rstate) || computerSuspended) {
        const double completionAt =
            UnixToDateTimeF(m_input.localOffset, m_input.now - kFileSecondsOffset + times.remaining);
        row.SetFloat(tcCompletion3, project.nonCpu ? deadlineShown : completionAt);
    }

    const double cpu = active ? result.current_cpu_time()
                              : (result.state < 3 ? estimates.CorrectedEstimatedTime(result) : result.final_cpu_time);
    double credits = 0;
    if (result.fpops_cumulative > 0 && result.intops_cumulative > 0) {
        credits = TStateEstimates::CreditRateFromOps(result.fpops_cumulative, result.intops_cumulative);
    } else if (result.fpops_per_cpu_sec > 0 && result.intops_per_cpu_sec > 0) {
        credits = TStateEstimates::CreditFromOps(result.fpops_per_cpu_sec * cpu);
    } else {
        credits = computer.creditPerCpuSecond * cpu;
    }
    row.SetFloat(tcEstCredits, credits);
    row.SetText(tcEstCredits, FormatNumber(credits, 2, *m_numbers));

    FillSpeed(row, result, project);

    row.SetFloat(tcReportDeadline, deadlineShown);
    row.SetText(tcReportDeadline, kNoValue);

    row.SetTexts(tcStatus, StatusOf(result));
    row.SetInt(tcStatus, m_priority[static_cast<std::size_t>(result.rstate) % kResultStateCount]);

    if (result.rstate == rsRunning || result.rstate == rsNonCPUIntensive) {
        const double efficiency = result.work_efficiency();
        row.SetFloat(tcCpuEfficiency, efficiency);
        row.SetText(tcCpuEfficiency, efficiency >= 0 ? FormatNumber(efficiency, 4, *m_numbers)
                                                     : std::string(_("please wait ...")));
    } else {
        row.SetFloat(tcCpuEfficiency, -1);
        row.SetText(tcCpuEfficiency, kNoValue);
    }

    row.SetFloat(tcShortTermDebt, project.project->short_term_debt);
    row.SetText(tcShortTermDebt, project.debt);
}

void TTasksBuilder::FillSpeed(TData& row, const TResult& result, const TProjectFacts& project)
{
    row.SetFloat(tcEstSpeed, -1);
    row.SetText(tcEstSpeed, kNoValue);
    const std::int32_t reasons = m_computer.reasons;
    const double fraction = result.fraction_done();
    const double cpu = result.current_cpu_time();
    if (result.rstate != rsRunning || !(reasons < 1 || (reasons & kSuspendCpuThrottle) != 0) || !result.active_task || !(fraction > 0) ||
        !(cpu > 0) || project.nonCpu) {
        return;
    }
    const TWorkunit& workunit = *result.workunit();
    if (const int timesteps = DefaultTimesteps(workunit.app_name); timesteps > 0) {
        const double value = cpu / (Timesteps(result.name, timesteps) * fraction);
        row.SetFloat(tcEstSpeed, value);
        row.SetText(tcEstSpeed, StrFormat("%s %s", FormatNumber(value, 2, *m_numbers).c_str(), _("s/TS")));
        return;
    }
    const double fpops = m_computer.fpops;
    double value = 0;
    if (result.work_efficiency() > 0) {
        value = std::fabs(result.work_efficiency() * fpops);
    } else if (workunit.rsc_fpops_est > 0) {
        value = workunit.rsc_fpops_est * fraction / cpu;
    } else {
        value = std::fabs(fpops);
    }
    row.SetFloat(tcEstSpeed, value);
    if (value > 0) {
        row.SetText(tcEstSpeed, FormatSI(_("FlOps"), value, m_numbers->decimal));
    }
}

void TTasksBuilder::Footer(TGridModel& grid)
{
    const TNumberFormat& numbers = grid.NumberFormat();
    const int timeFormat = m_input.preferences != nullptr ? m_input.preferences->TimeFormat : 2;
    // Cells without a value hold -1; they add nothing to the times.
    const auto sumOfValues = [&](int column) {
        double sum = 0;
        for (int i = 0; i < grid.RowCount(); ++i) {
            const double value = grid.GetRowAt(i)->Floats(column);
            sum += value >= 0 ? value : 0;
        }
        return sum;
    };
    for (const int column : {int(tcCpuTime), int(tcCompletion1), int(tcCompletion2)}) {
        grid.SetFooterText(column, ToQString(FormatDuration(timeFormat, sumOfValues(column), numbers)));
    }
    grid.SetFooterText(tcCpuDone,
                       ToQString(StrFormat("%s%%", FormatSmallNumber(3, grid.AverageFloatsFrom(tcCpuDone, 0), numbers)
                                                       .c_str())));
    grid.SetFooterText(tcEstCredits, ToQString(FormatNumber(grid.SumFloats(tcEstCredits), 2, numbers)));
    grid.SetFooterText(tcCpuEfficiency, ToQString(FormatNumber(grid.AverageFloatsFrom(tcCpuEfficiency, 0), 4, numbers)));
}

QString TTasksBuilder::CountText() const
{
    const auto total = static_cast<unsigned long>(m_input.totalResults);
    return QString::asprintf(TranslatePlural("%d of %d task", "%d of %d tasks", total), m_rows,
                             static_cast<int>(total));
}

} // namespace hm
