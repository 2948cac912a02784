/*
 * Loads, saves and applies the view filters: six TFilterList sections of one ini file plus the
 * message options, and per-view on/off switches kept in the program's settings. Load reads the
 * file, adds project, user and team names from the online computers, fills in the default debug
 * kinds and renames the state lists to positions; the Hide methods then test projects, tasks,
 * transfers and messages against those lists. Project and task states are matched by index, which
 * is why the state lists are renamed "0", "1", ... on every load.
 */
#include "core/filters/view_filters.h"

#include "core/computers/computers.h"
#include "core/foundation/translate.h"
#include "core/model/messages.h"
#include "core/model/result_state.h"
#include "core/state/state_container.h"

#include <array>

namespace hm {

namespace {

constexpr std::string_view kUseFilterSection = "UseFilter";
constexpr std::string_view kMessagesSection = "messages";

// Added, all checked, only when the debug section is empty; HideMessage compares them with the
// bracketed tag at the start of a message body.
constexpr std::array<const char*, 25> kDebugKinds = {
    "file_xfer",         "cpu_sched",        "cpu_sched_debug",      "rr_simulation",   "debt_debug",
    "task_debug",        "work_fetch_debug", "unparsed_xml",         "state_debug",     "file_xfer_debug",
    "sched_op_debug",    "http_debug",       "proxy_debug",          "time_debug",      "http_xfer_debug",
    "measurement_debug", "poll_debug",       "guirpc_debug",         "scrsave_debug",   "app_msg_send",
    "app_msg_receive",   "mem_usage_debug",  "network_status_debug", "benchmark_debug", "checkpoint_debug",
};

// Labels in the order HideProject tests them: each even index and the next odd one form a pair of
// opposite states.
constexpr std::array<const char*, kProjectStateCount> kProjectStates = {
    N_("Active"),
    N_("Inactive, suspended"),
    N_("Overworked"),
    N_("Not overworked"),
    N_("Workbuffer disabled, depleting"),
    N_("Workbuffer enabled"),
    N_("Scheduler request pending"),
    N_("No scheduler request pending"),
    N_("Master file fetch pending"),
    N_("No master file fetch pending"),
    N_("Retrying communication"),
    N_("Not retrying communication"),
};

// Client messages of these priorities are the client's warnings and errors.
constexpr int kPriorityUserAlert = 2;
constexpr int kPriorityInternalError = 3;

} // namespace

TViewFilters::TViewFilters(std::string fileName) : m_file(std::move(fileName))
{}

void TViewFilters::Load(const TComputers* computers)
{
    // A failed load starts from an empty file, so every default below applies.
    if (!m_file.Load()) {
        m_file.Clear(); // a missing file: new filters
    }
    TFilterList* named[] = {&m_projects, &m_users, &m_teams};
    // Counted before loading and computer names can grow the lists.
    std::array<std::size_t, 3> before{};
    for (std::size_t i = 0; i < 3; ++i) {
        before[i] = m_file.ReadSection(named[i]->Section()).size();
    }
    for (TFilterList* list : {&m_projects, &m_users, &m_teams, &m_projectStatus, &m_resultStatus, &m_debug}) {
        list->Load(m_file);
    }
    // Without computers the name lists keep file order and their saved marks.
    if (computers != nullptr) {
        AddComputerNames(*computers);
        for (std::size_t i = 0; i < 3; ++i) {
            named[i]->Sort();
            // A section of 0 or 1 lines gets every name checked, so names just added unchecked
            // from the computers are shown on a first run.
            if (before[i] < 2) {
                named[i]->CheckAll();
            }
        }
    }
    // Only an empty debug section is filled; a saved list lacking some default kinds is kept as it
    // is.
    if (m_debug.Empty()) {
        for (const char* kind : kDebugKinds) {
            m_debug.Add(kind, true);
        }
    }
    m_debug.Sort();
    // Project states accept a longer list and cut it; task states need exactly the count.
    LoadStates(m_projectStatus, kProjectStateCount, false);
    OnlyClientWarnings = m_file.ReadBool(kMessagesSection, "onlyclientwarnings", false);
    MessageCount = m_file.ReadInteger(kMessagesSection, "count", kDefaultMessageCount);
    LoadStates(m_resultStatus, kResultStateCount, true);
}

void TViewFilters::LoadStates(TFilterList& list, std::size_t count, bool exactly)
{
    // A section of another size is not this program's: start again with every state shown.
    if (list.Count() < count || (exactly && list.Count() != count)) {
        list.Clear();
        // With a count of 12 the list becomes "0" to "11", all checked.
        for (std::size_t i = 0; i < count; ++i) {
            list.Add(std::to_string(i), true);
        }
        return;
    }
    // A longer list keeps its first `count` marks, and the names become positions because the
    // marks are read by index.
    list.Truncate(count);
    list.NameByIndex();
}

void TViewFilters::AddComputerNames(const TComputers& computers)
{
    for (std::size_t i = 0; i < computers.Count(); ++i) {
        const TComputer* computer = computers.Items(i);
        // Only active, online, authorized computers whose tracker has a state contribute names.
        if (computer == nullptr || !computer->Active() || !computer->Online() || !computer->Authorized() ||
            computer->Tracker() == nullptr) {
            continue;
        }
        const TStateContainer* state = computer->Tracker()->State();
        if (state == nullptr) {
            continue;
        }
        for (const TProject& project : state->projects) {
            // New names are added unchecked; empty project and user names map to kNone, while an
            // empty team name adds nothing.
            m_projects.Add(project.project_name.empty() ? TFilterList::kNone : project.project_name, false);
            m_users.Add(project.user_name.empty() ? TFilterList::kNone : project.user_name, false);
            if (!project.team_name.empty()) {
                m_teams.Add(project.team_name, false);
            }
        }
    }
}

bool TViewFilters::Save()
{
    for (const TFilterList* list : {&m_projects, &m_debug, &m_users, &m_teams, &m_projectStatus, &m_resultStatus}) {
        list->Save(m_file);
    }
    m_file.WriteBool(kMessagesSection, "onlyclientwarnings", OnlyClientWarnings);
    m_file.WriteInteger(kMessagesSection, "count", MessageCount);
    return m_file.UpdateFile();
}

bool TViewFilters::UseFilter(TFilterView view) const
{
    // An out-of-range view reads as off; SetUseFilter ignores one.
    return view >= 0 && view < kFilterViewCount && m_switches[static_cast<std::size_t>(view)];
}

void TViewFilters::SetUseFilter(TFilterView view, bool on)
{
    if (view >= 0 && view < kFilterViewCount) {
        m_switches[static_cast<std::size_t>(view)] = on;
    }
}

void TViewFilters::LoadSwitches(const TIniFile& settings)
{
    for (int i = 0; i < kFilterViewCount; ++i) {
        // Each switch's key is its view number as text: "0", "1", ...
        m_switches[static_cast<std::size_t>(i)] = settings.ReadBool(kUseFilterSection, std::to_string(i), false);
    }
}

void TViewFilters::SaveSwitches(TIniFile& settings) const
{
    for (int i = 0; i < kFilterViewCount; ++i) {
        settings.WriteBool(kUseFilterSection, std::to_string(i), m_switches[static_cast<std::size_t>(i)]);
    }
}

bool TViewFilters::HideProject(const TProject& project, const TStateContainer& state, double now) const
{
    // A project without a name skips the project list here, while tasks and transfers pass an
    // empty name on to kNone.
    if (!project.project_name.empty() && !m_projects.Passes(project.project_name)) {
        return true;
    }
    if (!m_users.Passes(project.user_name) || !m_teams.Passes(project.team_name)) {
        return true;
    }
    // With no state list every project passes the state test.
    if (m_projectStatus.Empty()) {
        return false;
    }
    // Of each pair of states the one that applies must be checked.
    const auto hidden = [&](std::size_t index) {
        // An index past the list's end passes, so a short list hides nothing for the missing
        // states.
        return index < m_projectStatus.Count() && !m_projectStatus.Checked(index);
    };
    // Overworked applies only when the project may fetch work; otherwise state 3 is tested.
    const bool overworked = TStateEstimates::CanFetchWork(project, now) && state.Estimates().IsOverworked(project);
    // A project suspended in the GUI with a pending scheduler request is hidden when index 1 or
    // index 6 is unchecked.
    return hidden(project.suspended_via_gui ? 1 : 0) || hidden(overworked ? 2 : 3) ||
           hidden(project.dont_request_more_work ? 4 : 5) ||
           hidden(project.sched_rpc_pending > 0 || project.trickle_up_pending ? 6 : 7) ||
           hidden(project.master_url_fetch_pending ? 8 : 9) || hidden(now < project.MinRpcTime() ? 10 : 11);
}

bool TViewFilters::HideTask(std::string_view projectName, TResultState state) const
{
    if (!m_projects.Passes(projectName)) {
        return true;
    }
    // The task state's value is used directly as the position in the result list.
    const auto index = static_cast<std::size_t>(state);
    return index < m_resultStatus.Count() && !m_resultStatus.Checked(index);
}

bool TViewFilters::HideTransfer(std::string_view projectName) const
{
    return !m_projects.Passes(projectName);
}

bool TViewFilters::HideMessage(const TMessageDesc& message) const
{
    // With OnlyClientWarnings set, only priorities 2 and 3 stay, before any project test.
    if (OnlyClientWarnings && message.priority != kPriorityUserAlert && message.priority != kPriorityInternalError) {
        return true;
    }
    if (!m_projects.Passes(message.project)) {
        return true;
    }
    const std::string_view body = message.body;
    // A body without a leading "[tag]" is never hidden by debug kind.
    if (body.empty() || body.front() != '[') {
        return false;
    }
    const auto close = body.find(']');
    if (close == std::string_view::npos) {
        return false;
    }
    // For "[cpu_sched] ..." close is 10 and substr(1, 9) gives "cpu_sched"; a tag not in the list
    // passes.
    const int at = m_debug.IndexOf(body.substr(1, close - 1));
    return at >= 0 && !m_debug.Checked(static_cast<std::size_t>(at));
}

std::span<const char* const> TViewFilters::DefaultDebugKinds()
{
    return kDebugKinds;
}

const char* TViewFilters::ProjectStateLabel(int index)
{
    // An index outside 0 to kProjectStateCount - 1 gives an empty label.
    return index >= 0 && index < kProjectStateCount ? kProjectStates[static_cast<std::size_t>(index)] : "";
}

const char* TViewFilters::TaskStateLabel(int index)
{
    return ResultStateName(index);
}

} // namespace hm
