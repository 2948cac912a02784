#pragma once

#include "core/model/result_state.h"
#include "gui/grid/grid_builder.h"
#include "gui/grid/grid_model.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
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
//
// What a row shows apart from the moment of the rebuild and the filter is kept per computer
// until its state changes (a merge moves the state's stamp on), so a rebuild reads the records
// only of the computers that merged since the last one; the rest is copied from the kept rows.
// Of a merged computer, the rows of the tasks whose text and state did not change are taken over
// as they were, as long as nothing else they show changed (see TRowContext).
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
    // Rows the last rebuild took over from the one before instead of making them again (for tests).
    std::size_t RowsTakenOver() const { return m_takenOver; }

    // The text of the "Status" column; `limit` is the CPU limit in percent, or -1.
    static std::string StatusText(const TResult& result, std::int32_t suspendReasons, double limit);

private:
    struct TKeptProject
    {
        TTextSpan name;
        TTextSpan debt;
        double debtValue = 0;
        bool nonCpu = false;
        double rate = -1;
        // This rebuild's filter answers by task state.
        std::uint32_t stateTested = 0;
        std::uint32_t stateHidden = 0;
    };
    // One task as its computer's state shows it.
    struct TKeptRow
    {
        TObjectRef project = 0;
        TObjectRef result = 0;
        TTextSpan resultName, application, status, credits, speed, efficiency;
        double cpuTime = 0, cpuDone = 0, toCompletion = 0, completion = 0;
        double creditsValue = 0, speedValue = 0, efficiencyValue = 0;
        double deadlineShown = 0;   // the host's local date-time
        double deadline = 0;        // seconds since 1601 UTC
        double remaining = 0;       // CPU seconds
        std::uint64_t readHash = 0; // of the task's text when the row was made; 0: not known
        std::int32_t priority = -1;
        std::uint16_t projectIndex = 0;
        TResultState rstate = rsNone;
        std::uint8_t design = 0; // by the rules after the deadline's
        bool showsCompletionAt = false;
        bool cpuDoneNoValue = false;
    };
    // What a row depends on besides its task and the settings: the records a refresh of the tasks
    // alone leaves as they are (their stamps move with every change) and the client's values.
    struct TRowContext
    {
        std::uint64_t projects = 0, projectsGeneration = 0;
        std::uint64_t apps = 0, appsGeneration = 0;
        std::uint64_t workunits = 0, workunitsGeneration = 0;
        std::int32_t reasons = -1;
        std::int32_t timezone = 0;
        double cpuLimit = -1;
        double fpops = 0;
        double creditPerCpuSecond = 0;
        bool suspended = false;
        bool operator==(const TRowContext&) const = default;
    };
    // The kept rows of one computer, with what they were made from.
    struct TKeptComputer
    {
        const TStateContainer* state = nullptr;
        std::uint64_t stamp = 0;
        std::uint64_t generation = 0;
        TRowContext context; // its suspension too
        bool seen = false;
        std::string texts;
        TTextSpan host;
        TTextSpan noValue; // "---"
        std::vector<TKeptProject> projects;
        std::vector<TKeptRow> rows;
    };
    // The preferences and formats the kept rows depend on.
    struct TSettingsKey
    {
        int timeFormat = 0;
        bool prettyAppNames = false;
        bool slowDesign = false;
        double slowProgress = 0;
        std::vector<int> priority;
        std::string decimal, thousands, language;
        bool operator==(const TSettingsKey&) const = default;
    };

    void Keep(const TTasksComputer& computer, TKeptComputer& kept);
    void KeepRow(const TTasksComputer& computer, TKeptComputer& kept, const TResult& result);
    // The row made for the task at the last keeping, when it shows the same: the task's text and
    // state are the same, and it is not running (its efficiency moves with every reading).
    const TKeptRow* Unchanged(const TResult& result);
    void KeepAgain(TKeptComputer& kept, const TKeptRow& old, const TResult& result);
    TTextSpan StatusOf(TKeptComputer& kept, const TResult& result);
    std::uint16_t ProjectIndex(TKeptComputer& kept, TProject* project);
    void KeepSpeed(TKeptComputer& kept, TKeptRow& row, const TResult& result, bool nonCpu);
    void Emit(TGridModel& grid, const TTasksComputer& computer, TKeptComputer& kept);
    bool Hidden(TKeptComputer& kept, TKeptProject& project, TResultState state) const;
    static TTextSpan Append(std::string& texts, std::string_view text);

    TTasksInput m_input;
    const TNumberFormat* m_numbers = nullptr;
    int m_rows = 0;
    TSettingsKey m_settings;
    std::unordered_map<std::uint64_t, TKeptComputer> m_kept; // by computer ID
    std::array<int, kResultStateCount> m_priority{};
    // Per computer while its rows are kept.
    std::int32_t m_reasons = -1;
    double m_cpuLimit = -1;
    std::int32_t m_timezone = 0;
    double m_fpops = 0;
    double m_creditPerCpuSecond = 0;
    std::array<TTextSpan, kResultStateCount> m_status{};
    std::array<bool, kResultStateCount> m_statusKnown{};
    std::vector<TProject*> m_projectRecords; // of the kept projects, while they are kept
    // The rows and texts of the computer being kept, as they were before (empty when its context
    // changed), and where the next task is looked for in them.
    std::vector<TKeptRow> m_oldRows;
    std::string m_oldTexts;
    std::size_t m_oldNext = 0;
    std::size_t m_takenOver = 0;
    std::uint16_t m_lastProject = 0;
    // Translations looked up once per computer's rows.
    std::string_view m_speedUnit;
    std::string_view m_prefixes;
    // The footer's times: the sums of the cells that have a value.
    double m_cpuTimes = 0;
    double m_toCompletion = 0;
    double m_completion = 0;
    std::string m_text; // scratch
};

} // namespace hm
