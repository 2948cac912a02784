/*
 * Builds the projects grid from per-computer caches. Fill reuses each computer's kept rows, whose
 * texts and values were formatted once, until that computer's project or result list changes or
 * the format settings change, and drops the caches of computers no longer listed. With summarizing
 * off, EmitUnfolded writes one row per visible project; otherwise Collect folds projects whose
 * mode-chosen keys match into entries of m_folds, and EmitFolds writes one row per entry once
 * every computer was seen, with sums, counts and dashes where a value no longer belongs to a
 * single project.
 */
#include "gui/views/projects_builder.h"

#include "core/computers/computers.h"
#include "core/filters/view_filters.h"
#include "core/foundation/number_format.h"
#include "core/foundation/str_format.h"
#include "core/foundation/text_utils.h"
#include "core/foundation/time_utils.h"
#include "core/foundation/translate.h"
#include "core/settings/preferences.h"
#include "core/state/state_container.h"
#include "gui/views/view.h"

#include <algorithm>

namespace hm {

namespace {

// "Work buffer" is 64 wide: 48 would cut "13:20:02" off.
constexpr TGridColumn kColumns[] = {
    {colComputer, dtText, 80, Qt::AlignLeft},
    {colProject, dtText, 80, Qt::AlignLeft},
    {colUser, dtText, 80, Qt::AlignLeft},
    {colTeam, dtText, 80, Qt::AlignLeft},
    {colUserCredits, dtFloat, 64, Qt::AlignRight},
    {colUserAvgCredits, dtFloat, 64, Qt::AlignRight},
    {colHostCredits, dtFloat, 64, Qt::AlignRight},
    {colHostAvgCredits, dtFloat, 64, Qt::AlignRight},
    {colHost, dtText, 64, Qt::AlignLeft},
    {colRegistered, dtDateTime, 96, Qt::AlignLeft},
    {colResourceShare, dtPercent, 80, Qt::AlignHCenter},
    {colStatus, dtText, 80, Qt::AlignLeft},
    {colWorkBuffer, dtTime, 64, Qt::AlignRight},
    {colHostID, dtInteger, 64, Qt::AlignRight},
    {colCPID, dtText, 128, Qt::AlignLeft},
    {colShortTermDebt, dtFloat, 80, Qt::AlignRight},
    {colLongTermDebt, dtFloat, 80, Qt::AlignRight},
    {colDurationCorrection, dtFloat, 80, Qt::AlignRight},
};

// Separates the compared texts inside a fold key (no name holds it).
constexpr char kKeySeparator = '\x1f';

// Only ASCII is lowercased, so keys compare case-insensitively for ASCII letters; the trailing
// separator keeps "ab" plus "c" apart from "a" plus "bc".
void AppendLower(std::string& key, std::string_view text)
{
    for (const char c : text) {
        key.push_back(LowerAscii(c));
    }
    key.push_back(kKeySeparator);
}

std::string CountNumber(int count)
{
    return StrFormat("%d", count);
}

} // namespace

std::span<const TGridColumn> ProjectsColumns()
{
    return kColumns;
}

Qt::Alignment ProjectColumnAlignment(TProjectSum mode)
{
    // Centred in the modes whose fold rows put a project count in this column (user, CPID, host);
    // left where it holds names.
    return mode == psUserName || mode == psCPID || mode == psHost ? Qt::AlignHCenter : Qt::AlignLeft;
}

Qt::Alignment HostColumnAlignment(TProjectSum mode)
{
    // Centred only when folding by project name, the mode in which the host column always shows a
    // count.
    return mode == psProjectName ? Qt::AlignHCenter : Qt::AlignLeft;
}

TProjectsInput TProjectsInput::From(const TViewContext& context)
{
    TProjectsInput input;
    input.preferences = &context.preferences;
    input.filters = context.filters;
    input.now = context.now;
    input.localOffset = LocalTimeOffsetAt(static_cast<std::int64_t>(context.now - kFileSecondsOffset));
    // totalProjects counts the projects of every computer in context.computers that has a state,
    // not only of the shown ones.
    for (std::size_t i = 0; i < context.computers.Count(); ++i) {
        const TComputer* computer = context.computers.Items(i);
        const TStateContainer* state = computer != nullptr ? computer->State() : nullptr;
        input.totalProjects += state != nullptr ? state->projects.Count() : 0;
    }
    // An inactive computer is never online, so "active and online" of the all-computers case is
    // the selection's "online".
    for (const TShownComputer& shown : ShownComputers(context)) {
        input.computers.push_back({shown.computer.ID(), shown.computer.Name(), &shown.state});
    }
    return input;
}

TTextSpan TProjectsBuilder::Append(std::string& texts, std::string_view text)
{
    // A span is an offset and a length rather than a pointer, so it stays valid when later appends
    // reallocate the string.
    const TTextSpan span{static_cast<std::uint32_t>(texts.size()), static_cast<std::uint32_t>(text.size())};
    texts.append(text);
    return span;
}

void TProjectsBuilder::Fill(TGridModel& grid)
{
    // The kept texts are formatted with this number format, which is why its separators are part
    // of the settings key.
    m_numbers = &grid.NumberFormat();
    m_rows = 0;
    m_folds.clear();
    m_foldIndex.clear();
    // Without preferences nothing is written; the folds were cleared above, so no stale fold
    // survives.
    if (m_input.preferences == nullptr) {
        return;
    }
    const THMPreferences& preferences = *m_input.preferences;
    m_mode = preferences.SummarizeProjects;
    TSettingsKey settings{preferences.TimeFormat, m_numbers->decimal, m_numbers->thousands, preferences.Language};
    // A change in time format, separators or language makes every kept text outdated, so every
    // cache is dropped and rebuilt below.
    if (!(settings == m_settings)) {
        m_settings = std::move(settings);
        m_kept.clear();
    }

    // Mark and sweep: every cache is unmarked here, each listed computer marks its own, and
    // erase_if removes the rest, including the cache of a computer whose state is now null, since
    // that computer skips the marking.
    for (auto& [id, kept] : m_kept) {
        kept.seen = false;
    }
    for (const TProjectsComputer& computer : m_input.computers) {
        if (computer.state == nullptr) {
            continue;
        }
        TKeptComputer& kept = m_kept[computer.id];
        const TStateContainer& state = *computer.state;
        // The cache is refilled when the state object is another one or when the stamp or
        // generation of its project or result list moved; otherwise the earlier texts and values
        // are used as they are.
        if (kept.state != computer.state || kept.projectsStamp != state.projects.Stamp() ||
            kept.projectsGeneration != state.projects.Generation() || kept.resultsStamp != state.results.Stamp() ||
            kept.resultsGeneration != state.results.Generation()) {
            Keep(computer, kept);
        }
        kept.seen = true;
        // Unfolded rows go out at once in input order; folds wait until every computer was
        // collected, since one fold can span computers.
        if (m_mode == psNone) {
            EmitUnfolded(grid, computer, kept);
        } else {
            Collect(computer, kept);
        }
    }
    // Erasing from the unordered map leaves the other entries in place, so the pointers that folds
    // hold into m_kept stay valid for EmitFolds.
    std::erase_if(m_kept, [](const auto& entry) { return !entry.second.seen; });
    if (m_mode != psNone) {
        EmitFolds(grid);
    }
}

bool TProjectsBuilder::Hidden(const TKeptComputer& kept, const TKeptRow& row) const
{
    // Filtering applies only when filters are given and the projects filter is switched on.
    return m_input.filters != nullptr && m_input.filters->UseFilter(fvProjects) &&
           m_input.filters->HideProject(*row.record, *kept.state, m_input.now);
}

void TProjectsBuilder::EmitUnfolded(TGridModel& grid, const TProjectsComputer& computer, const TKeptComputer& kept)
{
    const auto text = [&kept](TTextSpan span) { return kept.Text(span); };
    const std::string_view host = text(kept.host);
    const int timeFormat = m_settings.timeFormat;
    for (const TKeptRow& project : kept.rows) {
        if (!project.updated || Hidden(kept, project)) {
            continue;
        }
        TData& row = grid.NextRow();
        row.Design = project.design;
        row.SetTexts(pcComputer, computer.name);
        row.SetObject(pcComputer, computer.id);
        row.SetDataType(pcProject, dtText);
        row.SetTexts(pcProject, text(project.name));
        row.SetInt(pcProject, 1);
        row.SetObject(pcProject, project.project);
        row.SetTexts(pcUser, text(project.user));
        row.SetTexts(pcTeam, text(project.team));
        row.SetFloat(pcUserCredits, project.userCredits);
        row.SetText(pcUserCredits, text(project.userCreditsText));
        row.SetFloat(pcUserAvgCredits, project.userAvg);
        row.SetText(pcUserAvgCredits, text(project.userAvgText));
        row.SetFloat(pcHostCredits, project.hostCredits);
        row.SetText(pcHostCredits, text(project.hostCreditsText));
        row.SetFloat(pcHostAvgCredits, project.hostAvg);
        row.SetText(pcHostAvgCredits, text(project.hostAvgText));
        row.SetDataType(pcHost, dtText);
        row.SetTexts(pcHost, host);
        row.SetInt(pcHost, 1);
        row.SetFloat(pcRegistered, project.registered);
        row.SetFloat(pcResourceShare, project.shareValue);
        row.SetText(pcResourceShare, text(project.share));
        if (project.minRpc > m_input.now) {
            // Backing off: the status counts down to the next contact.
            m_text = StatusText(*project.record, *kept.state, m_input.now, *m_numbers);
            row.SetText(pcStatus, m_text);
        } else {
            row.SetText(pcStatus, text(project.status));
        }
        row.SetSortText(pcStatus, text(project.statusSort));
        row.SetFloat(pcWorkBuffer, project.nonCpu ? -1 : project.workBuffer);
        row.SetInt(pcWorkBuffer, timeFormat);
        row.SetText(pcWorkBuffer, text(kept.noValue));
        row.SetInt(pcHostID, project.hostIdValue);
        row.SetTexts(pcHostID, text(project.hostId));
        row.SetTexts(pcCPID, text(project.cpid));
        row.SetFloat(pcShortTermDebt, project.shortDebtValue);
        row.SetText(pcShortTermDebt, text(project.shortDebt));
        row.SetFloat(pcLongTermDebt, project.longDebtValue);
        row.SetText(pcLongTermDebt, text(project.longDebt));
        row.SetFloat(pcDurationCorrection, project.correctionValue);
        row.SetText(pcDurationCorrection, text(project.correction));
        ++m_rows;
    }
}

// The key lives in m_key and the next call overwrites it, so each result has to be used before
// FoldKey is called again, as Collect does. Example, by project name: name "Alpha", its URL, user
// "Ann" and an empty team give four lowercased texts, each followed by the separator.
const std::string& TProjectsBuilder::FoldKey(const TKeptComputer& kept, const TKeptRow& row, std::string_view team,
                                             std::string_view host)
{
    m_key.clear();
    switch (m_mode) {
    case psProjectName:
        AppendLower(m_key, kept.Text(row.name));
        AppendLower(m_key, row.record->master_url);
        AppendLower(m_key, kept.Text(row.user));
        AppendLower(m_key, team);
        break;
    case psUserName:
        AppendLower(m_key, kept.Text(row.user));
        AppendLower(m_key, team);
        break;
    case psCPID:
        AppendLower(m_key, kept.Text(row.cpid));
        break;
    case psHost:
    case psNone:
        // psNone shares the host key, though Fill calls Collect only in the other modes.
        AppendLower(m_key, host);
        break;
    }
    return m_key;
}

void TProjectsBuilder::Collect(const TProjectsComputer& computer, const TKeptComputer& kept)
{
    // Only the project-name and user-name modes put the team into the key, so only they need the
    // blank-team lookup below.
    const bool byTeam = m_mode == psProjectName || m_mode == psUserName;
    const std::string_view hostKey = kept.Text(kept.hostKey);
    for (const TKeptRow& project : kept.rows) {
        if (!project.updated || Hidden(kept, project)) {
            continue;
        }
        const std::string_view team = kept.Text(project.teamRaw);
        // The first row that matches: the same team, or, for a project without a team, a row
        // whose own project's team is "---".
        std::uint32_t match = UINT32_MAX;
        if (const auto found = m_foldIndex.find(FoldKey(kept, project, team, hostKey)); found != m_foldIndex.end()) {
            match = found->second;
        }
        if (byTeam && TrimBlanks(team).empty()) {
            if (const auto found = m_foldIndex.find(FoldKey(kept, project, "---", hostKey));
                found != m_foldIndex.end()) {
                // Example: a project with a blank team matches fold 5 by its own key and fold 2 by
                // the "---" key; std::min picks fold 2, the one made first.
                match = std::min(match, found->second);
            }
        }
        // Still UINT32_MAX: no fold shares the key, so the project starts one of its own, which
        // points into m_input.computers and the kept cache.
        if (match == UINT32_MAX) {
            TFold& fold = m_folds.emplace_back();
            fold.computer = &computer;
            fold.kept = &kept;
            fold.first = &project;
            fold.userCredits = project.userCredits;
            fold.userAvg = project.userAvg;
            fold.hostCredits = project.hostCredits;
            fold.hostAvg = project.hostAvg;
            fold.workBuffer = project.nonCpu ? -1 : project.workBuffer;
            // A row is found again by what its own project compares (its host's trimmed text
            // when folding by host).
            m_foldIndex.emplace(FoldKey(kept, project, team, TrimBlanks(kept.Text(kept.host))),
                                static_cast<std::uint32_t>(m_folds.size() - 1));
            continue;
        }
        TFold& fold = m_folds[match];
        // A second project marks the fold as folded; each project added raises both the project
        // and the host count by one.
        fold.folded = true;
        ++fold.projects;
        ++fold.hosts;
        // Example: one account on two hosts with 500 and 520 user credits shows 520, while folding
        // by user name adds two projects' 500 and 300 to 800.
        if (m_mode == psProjectName) {
            // The same account seen from several hosts.
            fold.userCredits = std::max(fold.userCredits, project.userCredits);
            fold.userAvg = std::max(fold.userAvg, project.userAvg);
        } else {
            fold.userCredits += project.userCredits;
            fold.userAvg += project.userAvg;
        }
        fold.hostCredits += project.hostCredits;
        fold.hostAvg += project.hostAvg;
        fold.workBuffer = project.nonCpu ? -1 : fold.workBuffer + project.workBuffer;
    }
}

void TProjectsBuilder::EmitFolds(TGridModel& grid)
{
    const TNumberFormat& numbers = *m_numbers;
    // Outside project-name mode, the project column counts the projects a row folds; in that mode
    // it keeps the name.
    const bool countsProjects = m_mode != psProjectName;
    // The CPID and host keys leave out user and team, so in those modes a fold holding more than
    // one project dashes them.
    const bool dashesAccount = m_mode == psCPID || m_mode == psHost;
    for (const TFold& fold : m_folds) {
        const TKeptComputer& kept = *fold.kept;
        const TKeptRow& project = *fold.first;
        const auto text = [&kept](TTextSpan span) { return kept.Text(span); };
        const std::string_view dash = text(kept.noValue);

        TData& row = grid.NextRow();
        row.Design = 0;
        row.SetTexts(pcComputer, fold.folded ? dash : fold.computer->name);
        // Commands on a folded row look the project up on the first computer that has it.
        row.SetObject(pcComputer, fold.computer->id);
        row.SetObject(pcProject, project.project);
        if (countsProjects) {
            row.SetDataType(pcProject, dtInteger);
            row.SetInt(pcProject, fold.projects);
            m_text = CountNumber(fold.projects);
            row.SetTexts(pcProject, m_text);
        } else {
            row.SetDataType(pcProject, dtText);
            row.SetInt(pcProject, 1);
            row.SetTexts(pcProject, text(project.name));
        }
        const bool dashed = dashesAccount && fold.folded;
        row.SetTexts(pcUser, dashed ? dash : text(project.user));
        row.SetTexts(pcTeam, dashed ? dash : text(project.team));

        // A fold of several projects shows its sums formatted afresh with two decimals, since the
        // kept texts belong to single projects; a lone project keeps its cached text.
        const struct
        {
            int column;
            double value;
            TTextSpan shown; // the project's own text
        } credits[] = {{pcUserCredits, fold.userCredits, project.userCreditsText},
                       {pcUserAvgCredits, fold.userAvg, project.userAvgText},
                       {pcHostCredits, fold.hostCredits, project.hostCreditsText},
                       {pcHostAvgCredits, fold.hostAvg, project.hostAvgText}};
        for (const auto& credit : credits) {
            row.SetFloat(credit.column, credit.value);
            if (fold.folded) {
                m_text = FormatNumber(credit.value, 2, numbers);
                row.SetText(credit.column, m_text);
            } else {
                row.SetText(credit.column, text(credit.shown));
            }
        }

        // The host column names the host when folding by host, or for a lone project outside
        // project-name mode; otherwise it shows the fold's count, e.g. 3 for one project on three
        // hosts.
        if (m_mode == psHost || (!fold.folded && m_mode != psProjectName)) {
            row.SetDataType(pcHost, dtText);
            row.SetInt(pcHost, 1);
            row.SetTexts(pcHost, text(kept.host));
        } else {
            row.SetDataType(pcHost, dtInteger);
            row.SetInt(pcHost, fold.hosts);
            m_text = CountNumber(fold.hosts);
            row.SetTexts(pcHost, m_text);
        }

        // Only project-name mode keeps the registration date as a value, dashing its text when
        // folded; the other modes store -1 and a dash.
        if (m_mode == psProjectName) {
            row.SetFloat(pcRegistered, project.registered);
            if (fold.folded) {
                row.SetTexts(pcRegistered, dash);
            }
        } else {
            row.SetFloat(pcRegistered, -1);
            row.SetTexts(pcRegistered, dash);
        }
        // Resource share and status are dashed on every row written here, even one holding a
        // single project.
        row.SetFloat(pcResourceShare, -1);
        row.SetText(pcResourceShare, dash);
        row.SetTexts(pcStatus, dash);
        // The work buffer holds the fold's value, with the time format in the cell's int slot as
        // on unfolded rows.
        row.SetFloat(pcWorkBuffer, fold.workBuffer);
        row.SetInt(pcWorkBuffer, m_settings.timeFormat);
        row.SetText(pcWorkBuffer, dash);
        row.SetInt(pcHostID, project.hostIdValue);
        row.SetTexts(pcHostID, fold.folded ? dash : text(project.hostId));
        // The CPID text stays when folding by CPID, the text the fold was keyed on.
        row.SetTexts(pcCPID, !fold.folded || m_mode == psCPID ? text(project.cpid) : dash);
        // Debts and duration correction are per project, so a folded row shows 0 and a dash for
        // them.
        if (fold.folded) {
            for (const int column : {int(pcShortTermDebt), int(pcLongTermDebt), int(pcDurationCorrection)}) {
                row.SetFloat(column, 0);
                row.SetText(column, dash);
            }
        } else {
            row.SetFloat(pcShortTermDebt, project.shortDebtValue);
            row.SetText(pcShortTermDebt, text(project.shortDebt));
            row.SetFloat(pcLongTermDebt, project.longDebtValue);
            row.SetText(pcLongTermDebt, text(project.longDebt));
            row.SetFloat(pcDurationCorrection, project.correctionValue);
            row.SetText(pcDurationCorrection, text(project.correction));
        }
        ++m_rows;
    }
}

} // namespace hm
