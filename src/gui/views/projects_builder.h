#pragma once

#include "core/settings/preference_types.h"
#include "gui/grid/grid_builder.h"
#include "gui/grid/grid_model.h"

#include <QString>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hm {

class THMPreferences;
class TProject;
class TStateContainer;
class TViewFilters;
struct TViewContext;

// The columns of the projects grid by their index (0 is the indicator column).
enum TProjectColumn : int
{
    pcComputer = 1,
    pcProject,
    pcUser,
    pcTeam,
    pcUserCredits,
    pcUserAvgCredits,
    pcHostCredits,
    pcHostAvgCredits,
    pcHost,
    pcRegistered,
    pcResourceShare,
    pcStatus,
    pcWorkBuffer,
    pcHostID,
    pcCPID,
    pcShortTermDebt,
    pcLongTermDebt,
    pcDurationCorrection,
};

// Columns 1 to 18 as the grid is designed.
std::span<const TGridColumn> ProjectsColumns();
// Where "Project" and "Host" stand in their cells: centred while they count rows of a fold.
Qt::Alignment ProjectColumnAlignment(TProjectSum mode);
Qt::Alignment HostColumnAlignment(TProjectSum mode);

// One computer whose projects are listed.
struct TProjectsComputer
{
    std::uint64_t id = 0; // the row's handle of the computer
    std::string_view name;
    const TStateContainer* state = nullptr;
};

// What a rebuild of the projects view reads.
struct TProjectsInput
{
    std::vector<TProjectsComputer> computers; // in the order their rows are written
    const THMPreferences* preferences = nullptr;
    const TViewFilters* filters = nullptr; // none: nothing is filtered
    double now = 0;                        // seconds since 1601-01-01 UTC
    std::int32_t localOffset = 0;          // this machine's seconds east of UTC
    std::size_t totalProjects = 0;         // the projects of every computer of the registry

    // The computers the context selects that are online (or remembered), with the totals of the
    // whole registry.
    static TProjectsInput From(const TViewContext& context);
};

// The pure part of the projects view: one row per project of the input's computers, or, when
// the preferences summarize, one row per project name, user, cross-project ID or host that the
// folded projects add up in; designs, footer and count text.
//
// What a project's row shows apart from the moment and the filter is kept per computer until its
// state merges again; folding finds its row by a hash of what the mode compares.
class TProjectsBuilder final : public TGridBuilder
{
public:
    void SetInput(TProjectsInput input) { m_input = std::move(input); }
    const TProjectsInput& Input() const { return m_input; }

    void Fill(TGridModel& grid) override;
    void Footer(TGridModel& grid) override;
    // "3 of 12 projects" unfolded (the rows and the projects of the registry), "4 projects" folded.
    QString CountText() const;
    int Rows() const { return m_rows; }
    TProjectSum Mode() const { return m_mode; }

    // The "Status" text of an unfolded row.
    static std::string StatusText(const TProject& project, const TStateContainer& state, double now,
                                  const TNumberFormat& numbers);

private:
    // One project as its computer's state shows it.
    struct TKeptRow
    {
        const TProject* record = nullptr; // good while the kept stamps hold
        TObjectRef project = 0;
        TTextSpan name, user, team, teamRaw, cpid, status, statusSort;
        TTextSpan userCreditsText, userAvgText, hostCreditsText, hostAvgText;
        TTextSpan share, hostId, shortDebt, longDebt, correction;
        double userCredits = 0, userAvg = 0, hostCredits = 0, hostAvg = 0;
        double registered = 0, shareValue = -1, workBuffer = 0;
        double shortDebtValue = 0, longDebtValue = 0, correctionValue = 0;
        double minRpc = 0; // seconds since 1601 UTC
        std::int32_t hostIdValue = 0;
        std::uint8_t design = 0;
        bool updated = true;
        bool nonCpu = false;
    };
    // The kept rows of one computer, with what they were made from.
    struct TKeptComputer
    {
        const TStateContainer* state = nullptr;
        std::uint64_t projectsStamp = 0, projectsGeneration = 0;
        std::uint64_t resultsStamp = 0, resultsGeneration = 0;
        bool seen = false;
        std::string texts;
        TTextSpan host;    // domain_name, or "---" without host information
        TTextSpan hostKey; // the domain name a fold by host compares (empty without host information)
        TTextSpan noValue; // "---"
        std::vector<TKeptRow> rows;
        std::string_view Text(TTextSpan span) const { return {texts.data() + span.offset, span.size}; }
    };
    // One row of a folded list: the first project that made it and what the others added.
    struct TFold
    {
        const TProjectsComputer* computer = nullptr;
        const TKeptComputer* kept = nullptr;
        const TKeptRow* first = nullptr;
        int projects = 1;
        int hosts = 1;
        bool folded = false; // a second project came in
        double userCredits = 0, userAvg = 0, hostCredits = 0, hostAvg = 0, workBuffer = 0;
    };
    // The preferences and formats the kept rows depend on.
    struct TSettingsKey
    {
        int timeFormat = 0;
        std::string decimal, thousands, language;
        bool operator==(const TSettingsKey&) const = default;
    };

    void Keep(const TProjectsComputer& computer, TKeptComputer& kept);
    bool Hidden(const TKeptComputer& kept, const TKeptRow& row) const;
    void EmitUnfolded(TGridModel& grid, const TProjectsComputer& computer, const TKeptComputer& kept);
    void Collect(const TProjectsComputer& computer, const TKeptComputer& kept);
    void EmitFolds(TGridModel& grid);
    // The text a fold compares, case folded: of a row's first project, or of a new project with
    // the team it is looked up under; a fold by host compares `host`.
    const std::string& FoldKey(const TKeptComputer& kept, const TKeptRow& row, std::string_view team,
                               std::string_view host);
    static TTextSpan Append(std::string& texts, std::string_view text);

    TProjectsInput m_input;
    const TNumberFormat* m_numbers = nullptr;
    TProjectSum m_mode = psNone;
    int m_rows = 0;
    TSettingsKey m_settings;
    std::unordered_map<std::uint64_t, TKeptComputer> m_kept; // by computer ID
    std::vector<TFold> m_folds;
    std::unordered_map<std::string, std::uint32_t> m_foldIndex; // fold key -> position in m_folds
    std::string m_key;                                          // scratch
    std::string m_text;                                         // scratch
};

} // namespace hm
