/*
 * Turns a command chosen in a panel into a TCommandPlan, and then into requests per computer. Plan
 * checks the clicked row and the panel selection for the action. It records the target computers
 * (one ID, a list, or every usable one), the object and the project, and collects confirmation
 * questions as the preferences ask. A plan that cannot go ahead is marked ended, sometimes with a
 * message. Targets turns a plan into requests and looks every project, task and transfer up again
 * in each computer's current state, logging those that have gone.
 */
#include "core/commands/command_plan.h"

#include "core/computers/computer.h"
#include "core/computers/computers.h"
#include "core/foundation/translate.h"
#include "core/log/log.h"
#include "core/model/active_task.h"
#include "core/settings/preferences.h"
#include "core/state/state_container.h"

#include <algorithm>

namespace hm {

namespace {

// The confirmation a project command of that tag asks for.
int ProjectConfirmation(TCommandKind tag)
{
    // This also serves as the test for a project command: PlanProject refuses any tag that maps to
    // cfNone here.
    switch (tag) {
    case ckAttach:
        return cfAttachProject;
    case ckDetach:
        return cfDetachProject;
    case ckUpdate:
        return cfUpdateProject;
    case ckReset:
        return cfResetProject;
    case ckSuspend:
        return cfSuspendProject;
    case ckResume:
        return cfResumeProject;
    case ckAllowMoreWork:
        return cfGetWork;
    case ckNoMoreWork:
        return cfNoWork;
    default:
        return cfNone;
    }
}

// "Update project %s %s?" and its siblings for the project's name and the place; empty for a tag
// without one.
std::string ProjectQuestion(TCommandKind tag, const std::string& project, const std::string& place)
{
    const char* p = project.c_str();
    const char* at = place.c_str();
    switch (tag) {
    case ckDetach:
        return TranslatedFormat(N_("Detach project %s %s?"), p, at);
    case ckUpdate:
        return TranslatedFormat(N_("Update project %s %s?"), p, at);
    case ckReset:
        return TranslatedFormat(N_("Reset project %s %s?"), p, at);
    case ckSuspend:
        return TranslatedFormat(N_("Suspend project %s %s?"), p, at);
    case ckResume:
        return TranslatedFormat(N_("Resume project %s %s?"), p, at);
    case ckAllowMoreWork:
        return TranslatedFormat(N_("Allow to request more work for project %s %s?"), p, at);
    case ckNoMoreWork:
        return TranslatedFormat(N_("Don't request more work for project %s %s?"), p, at);
    default:
        return {};
    }
}

std::string AllProjectsQuestion(TCommandKind tag, const std::string& place)
{
    const char* at = place.c_str();
    switch (tag) {
    case ckDetach:
        return TranslatedFormat(N_("Detach all projects %s?"), at);
    case ckUpdate:
        return TranslatedFormat(N_("Update all projects %s?"), at);
    case ckReset:
        return TranslatedFormat(N_("Reset all projects %s?"), at);
    case ckSuspend:
        return TranslatedFormat(N_("Suspend all projects %s?"), at);
    case ckResume:
        return TranslatedFormat(N_("Resume all projects %s?"), at);
    case ckAllowMoreWork:
        return TranslatedFormat(N_("Allow to request more work for all projects %s?"), at);
    case ckNoMoreWork:
        return TranslatedFormat(N_("Don't request more work for all projects %s?"), at);
    default:
        return {};
    }
}

std::string AtComputer(const TComputer& computer)
{
    return TranslatedFormat(N_("at computer %s"), computer.Name().c_str());
}

std::string DurationText(std::int32_t seconds)
{
    // Whole hours read as hours; anything else reads as minutes, rounded down to at least one.
    // 7200 gives "2 hours", 5400 gives "90 minutes" and 30 gives "1 minute". PlanComputers calls
    // this only for a positive duration.
    if (seconds % 3600 == 0) {
        const int hours = seconds / 3600;
        return TranslatedFormat(TranslatePlural("%d hour", "%d hours", static_cast<unsigned long>(hours)), hours);
    }
    const int minutes = std::max(1, seconds / 60);
    return TranslatedFormat(TranslatePlural("%d minute", "%d minutes", static_cast<unsigned long>(minutes)), minutes);
}

void NoComputer(int level = llError)
{
    LogAdd({}, _("There is no computer selected"), level);
}

void NoProject()
{
    LogAdd({}, _("There is no project selected"));
}

TCommandRequest ProjectRequest(TCommandKind tag, const TProject& project)
{
    return TCommandRequest(TCommandRequest::Project, tag, project.master_url);
}

} // namespace

std::string TCommandResolver::CommandName(TCommandAction action, TCommandKind tag)
{
    switch (action) {
    case TCommandAction::ShowGraphics:
        return _("show graphics");
    // These actions carry their own kind, so the tag passed in is replaced; for the other actions
    // the tag names the command. The array is indexed by the tag's numeric value, so its order has
    // to follow TCommandKind, and anything out of its range gives "---". N_ only marks the texts;
    // _ translates them on use.
    case TCommandAction::RunBenchmark:
        tag = ckRunBenchmark;
        break;
    case TCommandAction::RetryCommunication:
        tag = ckRetryCommunication;
        break;
    case TCommandAction::SetRunMode:
        tag = ckSetRunMode;
        break;
    case TCommandAction::SetNetworkMode:
        tag = ckSetNetworkMode;
        break;
    case TCommandAction::SetProxy:
        tag = ckSetProxy;
        break;
    default:
        break;
    }
    static constexpr const char* names[] = {
        N_("attach a project"),
        N_("detach a project"),
        N_("update"),
        N_("reset"),
        N_("suspend"),
        N_("resume"),
        N_("retry"),
        N_("abort"),
        N_("set proxy"),
        N_("run benchmark"),
        N_("set run mode"),
        N_("set network mode"),
        N_("allow to request more work"),
        N_("don't request more work"),
        N_("retry communication"),
    };
    if (tag < 0 || tag >= static_cast<int>(std::size(names))) {
        return "---";
    }
    return _(names[tag]);
}

std::string TCommandResolver::FailureText(const std::string& command, const std::string& computer)
{
    return TranslatedFormat(N_("Couldn't successfully execute command '%s' on computer %s"), command.c_str(),
                            computer.c_str());
}

std::string TCommandResolver::ModeText(TCommandAction action, std::int32_t mode)
{
    // For the two mode actions the plan's tag is read as the mode, which is how PlanComputers
    // passes it.
    if (action == TCommandAction::SetRunMode) {
        switch (mode) {
        case mkAlways:
            return _("always on");
        case mkAuto:
            return _("based on preferences");
        case mkNever:
            return _("suspended");
        default:
            break;
        }
    } else if (action == TCommandAction::SetNetworkMode) {
        switch (mode) {
        case mkAlways:
            return _("enabled");
        case mkAuto:
            return _("automatic");
        case mkNever:
            return _("disabled");
        default:
            break;
        }
    }
    return "---";
}

TComputer* TCommandResolver::Registered(std::uint64_t id) const
{
    // ID 0 means no computer and is never looked up.
    return id != 0 ? m_computers.FindByID(id) : nullptr;
}

std::vector<TComputer*> TCommandResolver::Usable() const
{
    std::vector<TComputer*> usable;
    for (std::size_t i = 0; i < m_computers.Count(); ++i) {
        TComputer* computer = m_computers.Items(i);
        // Only computers that are active, online and authorized make up the "all computers"
        // target.
        if (computer->Active() && computer->Online() && computer->Authorized()) {
            usable.push_back(computer);
        }
    }
    return usable;
}

bool TCommandResolver::Confirms(int confirmation) const
{
    const TConfirmations& set = m_preferences.Confirmations;
    // cfNone in the preference set switches every question off; otherwise a question is asked only
    // for confirmations in the set. Example: {cfDetachProject} asks before detaching, while
    // {cfDetachProject, cfNone} asks nothing.
    return confirmation != cfNone && set.Contains(static_cast<TConfirmation>(confirmation)) && !set.Contains(cfNone);
}

TComputer* TCommandResolver::RowComputer(const TCommandRow& row, const TPanelSelection& selection) const
{
    // The row's own computer wins when the row exists and the computer is still registered.
    // Otherwise the panel's single selected computer is used, which is none for ID 0.
    if (TComputer* computer = row.present ? Registered(row.computer) : nullptr) {
        return computer;
    }
    return Registered(selection.single);
}

const TProject* TCommandResolver::RowProject(const TComputer& computer, const TCommandRow& row) const
{
    const TStateContainer* state = computer.State();
    if (state == nullptr || !row.present) {
        return nullptr;
    }
    // Rows of messages and finished tasks hold the project's name only.
    if (!row.projectUrl.empty()) {
        // A URL, when the row has one, is tried before the name; with neither there is no project.
        return state->projects.FindByUrl(row.projectUrl);
    }
    return row.projectName.empty() ? nullptr : state->projects.FindByProjectName(row.projectName);
}

bool TCommandResolver::ComputerTargets(TCommandPlan& plan, const TCommandRow& row, const TPanelSelection& selection,
                                       std::string& place) const
{
    TComputer* computer = nullptr;
    // There are four outcomes. With nothing selected, the row's computer is required. With all
    // selected, every usable computer is the target. With at most one selected node, or with the
    // row computer found above (possible only when nothing is selected), that computer alone is
    // the target. Otherwise the selected IDs are copied. Example: three nodes selected, but not
    // all, give "at the selected computers" and their three IDs.
    if (selection.None()) {
        computer = row.present ? Registered(row.computer) : nullptr;
        if (computer == nullptr) {
            NoComputer();
            return false;
        }
    }
    if (selection.all) {
        place = _("at all computers");
        plan.allUsable = true;
        return true;
    }
    if (selection.nodes <= 1 || computer != nullptr) {
        if (computer == nullptr) {
            computer = Registered(selection.single);
        }
        if (computer == nullptr) {
            NoComputer();
            return false;
        }
        place = AtComputer(*computer);
        plan.computers = {computer->ID()};
        return true;
    }
    place = _("at the selected computers");
    plan.computers = selection.computers;
    return true;
}

void TCommandResolver::SelectionTargets(TCommandPlan& plan, const TPanelSelection& selection) const
{
    // These two questions bypass Confirms and are added whatever the preferences say; both widen
    // the command to every usable computer.
    if (selection.None()) {
        plan.questions.push_back(
            _("There are no computers selected. Do you want to run the command at all computers?"));
        plan.allUsable = true;
    } else if (selection.all) {
        plan.questions.push_back(
            _("You have selected all computers. Do you want to run the command at all computers?"));
        plan.allUsable = true;
    } else {
        plan.computers = selection.computers;
    }
}

void TCommandResolver::Ask(TCommandPlan& plan, int confirmation, std::string question) const
{
    if (Confirms(confirmation)) {
        plan.questions.push_back(std::move(question));
    }
}

std::optional<TCommandResolver::TRowTarget>
TCommandResolver::RowTarget(const TCommandRow& row, const TPanelSelection& selection, int noComputerLevel) const
{
    TComputer* computer = RowComputer(row, selection);
    if (computer == nullptr) {
        // A negative level reports a missing computer as a missing project, and ProjectSel passes
        // -1. Otherwise the missing computer is logged at the given level, which is llNormal for
        // graphics.
        if (noComputerLevel >= 0) {
            NoComputer(noComputerLevel);
        } else {
            NoProject();
        }
        return std::nullopt;
    }
    const TProject* project = RowProject(*computer, row);
    if (project == nullptr) {
        NoProject();
        return std::nullopt;
    }
    return TRowTarget{computer, project};
}

TCommandPlan TCommandResolver::Plan(TCommandAction action, TCommandKind tag, const TCommandRow& row,
                                    const TPanelSelection& selection, std::int32_t duration) const
{
    TCommandPlan plan;
    plan.action = action;
    plan.tag = tag;
    // A negative duration is stored as 0, which leaves the mode questions without a "for …" part.
    plan.duration = std::max<std::int32_t>(0, duration);
    bool planned = false;
    // ckNone plans nothing, and the plan comes back ended. A false answer from any planner ends it
    // too, some after setting plan.message.
    if (tag != ckNone) {
        switch (action) {
        case TCommandAction::Project:
        case TCommandAction::ProjectSel:
        case TCommandAction::ProjectsSel:
            planned = PlanProject(plan, row, selection);
            break;
        case TCommandAction::Result:
            planned = PlanTask(plan, row, selection);
            break;
        case TCommandAction::ShowGraphics:
            planned = PlanGraphics(plan, row, selection);
            break;
        case TCommandAction::Transfer:
            planned = PlanTransfer(plan, row, selection);
            break;
        default:
            planned = PlanComputers(plan, row, selection);
            break;
        }
    }
    plan.ended = !planned;
    return plan;
}

bool TCommandResolver::PlanProject(TCommandPlan& plan, const TCommandRow& row, const TPanelSelection& selection) const
{
    const TCommandKind tag = plan.tag;
    const int confirmation = ProjectConfirmation(tag);
    if (confirmation == cfNone || tag == ckAttach) {
        return false; // attaching is the wizard's
    }
    // ProjectsSel needs no row: it acts on every project of the chosen computers, so only the
    // all-projects question and the selection are recorded.
    if (plan.action == TCommandAction::ProjectsSel) {
        Ask(plan, confirmation, AllProjectsQuestion(tag, _("at the selected computers")));
        SelectionTargets(plan, selection);
        return true;
    }
    const std::optional<TRowTarget> target =
        plan.action == TCommandAction::Project ? RowTarget(row, selection, llError) : RowTarget(row, selection, -1);
    if (!target) {
        return false;
    }
    // Both keys are kept because Targets matches by URL for Project and by name for ProjectSel,
    // when it looks the project up again on each selected computer.
    plan.projectUrl = target->project->master_url;
    plan.projectName = target->project->project_name;
    const std::string& name = target->project->ProjectName();
    if (plan.action == TCommandAction::ProjectSel) {
        Ask(plan, confirmation, ProjectQuestion(tag, name, _("at the selected computers")));
        SelectionTargets(plan, selection);
        return true;
    }
    // A row that stands for several hosts names their count in the question; with hosts 3 it asks
    // "... at all 3 computers?". Otherwise the question names the row's computer.
    const std::string place =
        row.hosts > 1 ? TranslatedFormat(N_("at all %d computers"), row.hosts) : AtComputer(*target->computer);
    Ask(plan, confirmation, ProjectQuestion(tag, name, place));
    // With project summaries on, the row is folded and the command goes to the selected computers,
    // or to every usable one. Without them, only the row's computer is targeted and the selection
    // is ignored.
    plan.folded = m_preferences.SummarizeProjects != psNone;
    if (!plan.folded) {
        plan.computer = target->computer->ID();
    } else if (selection.all || selection.None()) {
        // A folded row stands for the project on every computer the panel selects.
        plan.allUsable = true;
    } else {
        plan.computers = selection.computers;
    }
    return true;
}

bool TCommandResolver::PlanTask(TCommandPlan& plan, const TCommandRow& row, const TPanelSelection& selection) const
{
    const TCommandKind tag = plan.tag;
    // Tasks take only suspend, resume and abort; any other tag ends the plan without a message.
    if (tag != ckSuspend && tag != ckResume && tag != ckAbort) {
        return false;
    }
    const std::optional<TRowTarget> target = RowTarget(row, selection, llError);
    if (!target) {
        return false;
    }
    // row.result is the task's name; it is carried as plan.object so that Targets can find the
    // task again.
    const char* name = row.result.c_str();
    if (tag == ckSuspend) {
        Ask(plan, cfSuspendResult, TranslatedFormat(N_("Are you sure you want to suspend %s?"), name));
    } else if (tag == ckResume) {
        Ask(plan, cfResumeResult, TranslatedFormat(N_("Are you sure you want to resume %s?"), name));
    } else {
        Ask(plan, cfAbortResult, TranslatedFormat(N_("Are you sure you want to abort %s?"), name));
    }
    plan.computer = target->computer->ID();
    plan.projectUrl = target->project->master_url;
    plan.object = row.result;
    return true;
}

bool TCommandResolver::PlanGraphics(TCommandPlan& plan, const TCommandRow& row, const TPanelSelection& selection) const
{
    const std::optional<TRowTarget> target = RowTarget(row, selection, llNormal);
    if (!target) {
        return false;
    }
    const TStateContainer* state = target->computer->State();
    const TResult* result = state != nullptr ? state->results.FindByName(row.result) : nullptr;
    const char* name = row.result.c_str();
    // Three checks each end the plan with a message instead of a log line. The task must have an
    // active task record, it must be scheduled by the client, and its computer must answer tsTrue
    // for Local; any other answer refuses.
    if (result == nullptr || !result->active_task) {
        plan.message =
            TCommandMessage{TCommandMessage::Warning, TranslatedFormat(N_("Sorry, task %s is not active!"), name)};
        return false;
    }
    if (result->active_task->scheduler_state != ssScheduled) {
        plan.message =
            TCommandMessage{TCommandMessage::Warning, TranslatedFormat(N_("Sorry, task %s is not running!"), name)};
        return false;
    }
    if (target->computer->Local() != tsTrue) {
        plan.message =
            TCommandMessage{TCommandMessage::Information, _("It is not possible to show graphics on a remote client.")};
        return false;
    }
    Ask(plan, cfShowGraphics, _("Do you want to open the application graphics?"));
    plan.computer = target->computer->ID();
    plan.projectUrl = target->project->master_url;
    plan.object = row.result;
    return true;
}

bool TCommandResolver::PlanTransfer(TCommandPlan& plan, const TCommandRow& row, const TPanelSelection& selection) const
{
    const TCommandKind tag = plan.tag;
    // Quietly: without a transfer there is nothing to retry or abort.
    TComputer* computer = tag == ckRetry || tag == ckAbort ? RowComputer(row, selection) : nullptr;
    const TProject* project = computer != nullptr ? RowProject(*computer, row) : nullptr;
    const TStateContainer* state = computer != nullptr ? computer->State() : nullptr;
    // A file of "---" is treated as no file. That ends the plan quietly, as does a transfer no
    // longer in the computer's state.
    const std::string file = row.file == "---" ? std::string() : row.file;
    if (project == nullptr || state == nullptr || file.empty() || state->file_transfers.FindByName(file) == nullptr) {
        return false;
    }
    if (tag == ckRetry) {
        Ask(plan, cfRetryTransfer,
            TranslatedFormat(N_("Are you sure you want to retry transfer of %s?"), file.c_str()));
    } else {
        Ask(plan, cfAbortTransfer, TranslatedFormat(N_("Are you sure you want to abort %s?"), file.c_str()));
    }
    plan.computer = computer->ID();
    plan.projectUrl = project->master_url;
    plan.object = file;
    return true;
}

bool TCommandResolver::PlanComputers(TCommandPlan& plan, const TCommandRow& row, const TPanelSelection& selection) const
{
    std::string place;
    if (!ComputerTargets(plan, row, selection, place)) {
        return false;
    }
    const char* at = place.c_str();
    switch (plan.action) {
    case TCommandAction::TransferAll:
        Ask(plan, cfRetryTransfer, TranslatedFormat(N_("Are you sure you want to retry all file transfers %s?"), at));
        break;
    case TCommandAction::RunBenchmark:
        Ask(plan, cfRunBenchmark, TranslatedFormat(N_("Run benchmark %s?"), at));
        break;
    case TCommandAction::RetryCommunication:
        Ask(plan, cfRetryComm, TranslatedFormat(N_("Retry communication %s?"), at));
        break;
    case TCommandAction::SetRunMode:
    case TCommandAction::SetNetworkMode: {
        // The tag holds the mode here, so ModeText turns it into "always on", "enabled" and the
        // like; an unknown value shows "---".
        const std::string mode = ModeText(plan.action, plan.tag);
        const char* to = mode.c_str();
        // A positive duration adds a span such as "for 2 hours".
        const std::string span = plan.duration > 0 ? DurationText(plan.duration) : std::string();
        if (plan.action == TCommandAction::SetRunMode) {
            Ask(plan, cfSetRunMode,
                span.empty() ? TranslatedFormat(N_("Set run mode %s to %s?"), at, to)
                             : TranslatedFormat(N_("Set run mode %s to %s for %s?"), at, to, span.c_str()));
        } else {
            Ask(plan, cfSetNetworkMode,
                span.empty() ? TranslatedFormat(N_("Set network mode %s to %s?"), at, to)
                             : TranslatedFormat(N_("Set network mode %s to %s for %s?"), at, to, span.c_str()));
        }
        break;
    }
    case TCommandAction::SetProxy: {
        Ask(plan, cfSetProxyServer, TranslatedFormat(N_("Set proxy server %s?"), at));
        // Only with exactly one explicit target computer are its name and current proxy settings
        // copied into the plan; "all computers", or several computers, give neither. plan.proxy is
        // not set here, and Targets sends a proxy request only once it holds a value.
        const std::vector<TComputer*> targets = PlannedComputers(plan);
        if (!plan.allUsable && targets.size() == 1) {
            plan.targetName = targets.front()->Name();
            const TStateContainer* state = targets.front()->State();
            if (state != nullptr && state->proxy_info) {
                plan.currentProxy = *state->proxy_info;
            }
        }
        break;
    }
    default:
        // Actions without a case here end the plan.
        return false;
    }
    return true;
}

std::vector<TComputer*> TCommandResolver::PlannedComputers(const TCommandPlan& plan) const
{
    // allUsable is resolved when this is called, so the set follows the computers' current state.
    // A single plan.computer wins over the list, and IDs that are no longer registered drop out
    // silently.
    if (plan.allUsable) {
        return Usable();
    }
    std::vector<TComputer*> computers;
    if (plan.computer != 0) {
        if (TComputer* computer = Registered(plan.computer)) {
            computers.push_back(computer);
        }
        return computers;
    }
    for (std::uint64_t id : plan.computers) {
        if (TComputer* computer = Registered(id)) {
            computers.push_back(computer);
        }
    }
    return computers;
}

std::vector<TComputerRequests> TCommandResolver::Targets(const TCommandPlan& plan) const
{
    std::vector<TComputerRequests> targets;
    // An ended plan yields no requests.
    if (plan.ended) {
        return targets;
    }
    for (TComputer* computer : PlannedComputers(plan)) {
        TComputerRequests target{computer->ID(), computer->Name(), {}};
        const TStateContainer* state = computer->State();
        // Logs a failure that names the command and the computer, used when the object has
        // vanished from that computer's state since planning.
        auto gone = [&] {
            LogAdd(computer->Name(), FailureText(CommandName(plan.action, plan.tag), computer->Name()), llError);
        };
        switch (plan.action) {
        case TCommandAction::Project:
        case TCommandAction::ProjectSel:
        case TCommandAction::ProjectsSel: {
            bool found = false;
            if (state != nullptr) {
                for (const TProject& project : state->projects) {
                    // ProjectsSel takes every project; ProjectSel matches by project name, and
                    // Project matches by master URL.
                    const bool matches =
                        plan.action == TCommandAction::ProjectsSel ||
                        (plan.action == TCommandAction::ProjectSel ? project.project_name == plan.projectName
                                                                   : project.master_url == plan.projectUrl);
                    if (!matches) {
                        continue;
                    }
                    found = true;
                    // Projects attached through an account manager are never detached here. Only
                    // the single-row Project action logs why; the selection actions skip such
                    // projects silently.
                    if (plan.tag == ckDetach && project.attached_via_acct_mgr) {
                        if (plan.action == TCommandAction::Project) {
                            LogAdd(computer->Name(),
                                   TranslatedFormat(
                                       N_("Can not detach project %s at %s as it is managed by an account manager"),
                                       project.ProjectName().c_str(), computer->Name().c_str()),
                                   llError);
                        }
                        continue;
                    }
                    target.requests.push_back(ProjectRequest(plan.tag, project));
                }
            }
            // The one project a row named is gone from its one computer since the question.
            if (!found && plan.action == TCommandAction::Project && !plan.folded) {
                gone();
            }
            break;
        }
        case TCommandAction::Result:
        case TCommandAction::ShowGraphics:
            // A task or graphics command needs the named task to still be in the computer's state;
            // a vanished task is logged and gets no request.
            if (state == nullptr || state->results.FindByName(plan.object) == nullptr) {
                gone();
            } else if (plan.action == TCommandAction::Result) {
                target.requests.emplace_back(TCommandRequest::Task, plan.tag, plan.projectUrl, plan.object);
            } else {
                target.requests.emplace_back(TCommandRequest::ShowGraphics, plan.tag, plan.projectUrl, plan.object);
            }
            break;
        case TCommandAction::Transfer:
            if (state == nullptr || state->file_transfers.FindByName(plan.object) == nullptr) {
                gone();
            } else {
                target.requests.emplace_back(TCommandRequest::Transfer, plan.tag, plan.projectUrl, plan.object);
            }
            break;
        case TCommandAction::TransferAll:
            if (state != nullptr) {
                for (const TFileInfo& transfer : state->file_transfers) {
                    // Only transfers with an active transfer record are retried. A computer
                    // without any simply gets no request, and nothing is logged.
                    if (transfer.active_xfer) {
                        target.requests.emplace_back(TCommandRequest::Transfer, plan.tag, transfer.project_url.str(),
                                                     transfer.name);
                    }
                }
            }
            break;
        case TCommandAction::RunBenchmark:
            target.requests.emplace_back(TCommandRequest::RunBenchmarks);
            break;
        case TCommandAction::RetryCommunication:
            target.requests.emplace_back(TCommandRequest::NetworkAvailable);
            break;
        case TCommandAction::SetRunMode:
            // The mode travels as the request's tag, together with the clamped duration.
            target.requests.emplace_back(TCommandRequest::RunMode, plan.tag, std::string(), std::string(),
                                         plan.duration);
            break;
        case TCommandAction::SetNetworkMode:
            target.requests.emplace_back(TCommandRequest::NetworkMode, plan.tag, std::string(), std::string(),
                                         plan.duration);
            break;
        case TCommandAction::SetProxy:
            if (plan.proxy) {
                target.requests.emplace_back(TCommandRequest::Proxy, ckSetProxy).proxy = *plan.proxy;
            }
            break;
        }
        // Computers left with no request are dropped, so the result can be shorter than the list
        // of planned computers, or empty.
        if (!target.requests.empty()) {
            targets.push_back(std::move(target));
        }
    }
    return targets;
}

} // namespace hm
