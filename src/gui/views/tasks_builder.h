#pragma once

#include "core/model/result_state.h"
#include "gui/grid/grid_builder.h"
#include "gui/grid/grid_model.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

namespace hm {

class THMPreferences;
class TProject;
class TResult;
class TStateContainer;
class TViewFilters;
struct TViewContext;

// The columns of the tasks grid by their index (0 is the indicator column).
enum TTaskColumn : int
{
    tcComputer = 1,
    tcProject,
    tcResult,
    tcApplication,
    tcHost,
    tcCpuTime,
    tcCpuDone,
    tcCompletion1,
    tcCompletion2,
    tcCompletion3,
    tcEstCredits,
    tcEstSpeed,
    tcReportDeadline,
    tcStatus,
    tcCpuEfficiency,
    tcShortTermDebt,
};

// Columns 1 to 16 as the grid is designed.
std::span<const TGridColumn> TasksColumns();

// One computer whose tasks are listed.
struct TTasksComputer
{
    std::uint64_t id = 0; // the row's handle of the computer
    std::string_view name;
    bool suspended = false;
    const TStateContainer* state = nullptr;
};

// What a rebuild of the tasks view reads.
struct TTasksInput
{
    std::vector<TTasksComputer> computers; // in the order their rows are written
    const THMPreferences* preferences = nullptr;
    const TViewFilters* filters = nullptr; // none: nothing is filtered
    double now = 0;                        // seconds since 1601-01-01 UTC
    std::int32_t localOffset = 0;          // this machine's seconds east of UTC, for local dates
    std::size_t totalResults = 0;          // the tasks of every computer of the registry

    // The computers the context selects that are online (or remembered), with the totals of the
    // whole registry.
    static TTasksInput From(const TViewContext& context);
};

// The pure part of the tasks view: one row per task of the input's computers, with its design,
// the footer totals and the count text.
class TTasksBuilder final : public TGridBuilder
{
public:
    void SetInput(TTasksInput input) { m_input = std::move(input); }
    const TTasksInput& Input() const { return m_input; }

    void Fill(TGridModel& grid) override;
    void Footer(TGridModel& grid) override;
    // "12 of 40 tasks": the rows written and the tasks of the whole registry.
    QString CountText() const;
    int Rows() const { return m_rows; }

    // The text of the "Status" column; `limit` is the CPU limit in percent, or -1.
    static std::string StatusText(const TResult& result, std::int32_t suspendReasons, double limit);

private:
    struct TProjectFacts;
    struct TComputerFacts;
    // A task's moments, compared in UTC (seconds since 1601): a host in another time zone is
    // marked for its deadline as one in this one.
    struct TTaskTimes
    {
        double remaining = 0; // CPU seconds
        double completionAt = 0;
        double completionWithShare = 0;
        double deadline = 0;
        bool deadlineProblem = false;
    };

    void BeginComputer(const TTasksComputer& computer);
    TProjectFacts& FactsOf(TProject* project);
    TTaskTimes TimesOf(const TResult& result, const TProjectFacts& project) const;
    bool Hidden(TProjectFacts& project, TResultState state) const;
    int DesignOf(const TResult& result, const TProjectFacts& project, const TTaskTimes& times) const;
    void FillRow(TData& row, const TResult& result, const TProjectFacts& project, const TTaskTimes& times);
    void FillSpeed(TData& row, const TResult& result, const TProjectFacts& project);
    const std::string& StatusOf(const TResult& result);

    TTasksInput m_input;
    const TNumberFormat* m_numbers = nullptr;
    int m_rows = 0;
    std::array<int, kResultStateCount> m_priority{};
    bool m_slowDesign = false;

    // Per computer, then per project of the computer.
    struct TComputerFacts
    {
        const TTasksComputer* computer = nullptr;
        std::string host;
        std::int32_t reasons = -1;
        double cpuLimit = -1;
        std::int32_t timezone = 0;
        double fpops = 0;
        double creditPerCpuSecond = 0;
        std::array<std::string, kResultStateCount> status;
        std::array<bool, kResultStateCount> statusKnown{};
    };
    struct TProjectFacts
    {
        TProject* project = nullptr;
        std::string name;
        bool nonCpu = false;
        bool suspended = false;
        std::uint32_t stateTested = 0; // task states whose filter answer is in stateHidden
        std::uint32_t stateHidden = 0;
        double rate = -1;
        std::string debt;
    };
    TComputerFacts m_computer;
    std::vector<TProjectFacts> m_projects;
    std::size_t m_lastProject = 0;
    std::string m_text; // scratch
};

} // namespace hm
