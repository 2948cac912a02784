/*
 * Lists the tray's tasks that are downloading, uploading, waiting, running or failed, on each
 * active, online and authorised computer that has a state. Each becomes an entry holding its icon,
 * state text, project, progress, CPU time and time left. TStatusRows::Update merges a fresh list
 * into the current rows: rows still present keep their order and new ones go at the end.
 * TStatusCountdown counts down only while the mouse is outside and reports when a period has
 * passed.
 */
#include "gui/tray/status_rows.h"

#include "core/computers/computer.h"
#include "core/computers/computers.h"
#include "core/foundation/translate.h"
#include "core/model/project.h"
#include "core/model/result.h"
#include "core/settings/preferences.h"
#include "core/state/state_container.h"

#include <unordered_map>

namespace hm {

namespace {

bool Listed(TResultState state, TStatusIcon& icon)
{
    // Only the states listed here put a task in the tray; for the rest `icon` is left unchanged
    // and false is returned.
    switch (state) {
    case rsDownloading:
    case rsUploading:
        icon = siTransfer;
        return true;
    case rsWaitingMemory:
    case rsWaitingRun:
        icon = siWaiting;
        return true;
    case rsRunning:
        icon = siRunning;
        return true;
    case rsErrorDownload:
    case rsErrorComputation:
    case rsErrorUpload:
        icon = siWarning;
        return true;
    default:
        return false;
    }
}

std::string Percent(double value, const TNumberFormat& numbers)
{
    return FormatNumber(value, 1, numbers) + '%';
}

void FillCells(TStatusEntry& entry, const TResult& result, const TStateEstimates& estimates, int timeFormat,
               const TNumberFormat& numbers)
{
    static const std::string none = "---";
    // Relies on the order of the brs states. A task downloaded but not yet past that state shows
    // live progress, CPU time and the estimate of time left. An earlier one shows dashes. A later
    // one shows 100% with its final CPU time and no time left.
    if (result.state == brsDownloaded) {
        entry.progress = Percent(result.fraction_done() * 100, numbers);
        entry.cpuTime = FormatDuration(timeFormat, result.current_cpu_time(), numbers);
        entry.timeLeft = FormatDuration(timeFormat, estimates.RemainingTime(result), numbers);
    } else if (result.state < brsDownloaded) {
        entry.progress = none;
        entry.cpuTime = none;
        entry.timeLeft = none;
    } else {
        entry.progress = Percent(100, numbers);
        entry.cpuTime = FormatDuration(timeFormat, result.final_cpu_time, numbers);
        entry.timeLeft = none;
    }
}

} // namespace

std::vector<TStatusEntry> StatusEntries(const TComputers& computers, const THMPreferences& preferences,
                                        const TNumberFormat& numbers)
{
    std::vector<TStatusEntry> entries;
    for (std::size_t i = 0; i < computers.Count(); ++i) {
        const TComputer* computer = computers.Items(i);
        // Computers that are inactive, offline or not authorised add nothing.
        if (computer == nullptr || !computer->Active() || !computer->Online() || !computer->Authorized()) {
            continue;
        }
        const TStateContainer* state = computer->State();
        if (state == nullptr) {
            continue;
        }
        for (const TResult& result : state->results) {
            // Only an initial value; Listed sets the real icon for every task kept.
            TStatusIcon icon = siRunning;
            if (!Listed(result.rstate, icon)) {
                continue;
            }
            TStatusEntry& entry = entries.emplace_back();
            entry.computer = computer->ID();
            entry.result = result.ID();
            entry.icon = icon;
            entry.hint = ResultStateText(result.rstate);
            // A task with no project keeps an empty project name.
            if (const TProject* project = result.project()) {
                entry.project = project->ProjectName();
            }
            FillCells(entry, result, state->Estimates(), preferences.TimeFormat, numbers);
        }
    }
    return entries;
}

void TStatusRows::Update(std::vector<TStatusEntry> entries)
{
    struct TKeyHash
    {
        std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& key) const noexcept
        {
            // Combines the computer and task IDs into one hash for the pair key.
            return std::hash<std::uint64_t>()(key.first * 0x9E3779B97F4A7C15ULL ^ key.second);
        }
    };
    std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, std::size_t, TKeyHash> listed;
    listed.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // With duplicate pairs, emplace keeps the first index; the later copies stay unplaced and
        // are appended at the end.
        listed.emplace(std::make_pair(entries[i].computer, entries[i].result), i);
    }
    std::vector<bool> placed(entries.size(), false);
    std::vector<TStatusEntry> rows;
    rows.reserve(entries.size());
    // Old rows set the order. Example: old rows A, B and C with new entries C, D and A give A, C,
    // D; B is gone, and D, being new, comes last. `placed` keeps a duplicated old row from taking
    // one entry twice.
    for (const TStatusEntry& row : m_rows) {
        const auto found = listed.find({row.computer, row.result});
        if (found != listed.end() && !placed[found->second]) {
            placed[found->second] = true;
            rows.push_back(std::move(entries[found->second]));
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!placed[i]) {
            rows.push_back(std::move(entries[i]));
        }
    }
    m_rows = std::move(rows);
}

bool TStatusCountdown::Tick(bool mouseInside)
{
    // The countdown stands still while the mouse is inside. The tick that finds it at zero or
    // below returns true and starts a new period, so the tick that brings it to zero still returns
    // false.
    if (m_left > 0) {
        if (!mouseInside) {
            m_left -= kTick;
        }
        return false;
    }
    m_left = kStart;
    return true;
}

} // namespace hm
