// What a command addresses and asks, from the focused row and the computers panel, over a
// registry of computers whose states are filled by hand.
#include "core/commands/command_plan.h"
#include "core/computers/computers.h"
#include "core/settings/preferences.h"
#include "support/fake_tracker.h"
#include "support/log_collector.h"
#include "support/sandbox.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace hm::test {
namespace {

// Each online computer holds both projects. Only alpha's copy of the managed one is attached
// through an account manager.
constexpr const char* kDemo = "http://demo.example/";
constexpr const char* kManaged = "http://managed.example/";

// The fixture has three online computers: each holds both projects, one task, one moving transfer
// and one idle transfer. A fourth computer is offline and has no projects, so it should drop out
// of every command.
class CommandPlan : public ::testing::Test
{
protected:
    CommandPlan()
    {
        for (const char* name : {"alpha", "beta", "gamma"}) {
            TComputer* computer = Add(name);
            TFakeTracker& state = FakeTracker(*computer);
            AddProject(state, kDemo, "Demo", false);
            AddProject(state, kManaged, "Managed", std::string(name) == "alpha");
            TResult& task = state.results.AddFor(kDemo);
            task.name = std::string("task_") + name;
            TFileInfo& moving = state.file_transfers.AddFor(kDemo);
            moving.name = std::string("file_") + name;
            // Only the file_ transfer is under way. The idle_ one lets the retry-all test show
            // that waiting transfers are left alone.
            moving.active_xfer = true;
            TFileInfo& waiting = state.file_transfers.AddFor(kDemo);
            waiting.name = std::string("idle_") + name;
        }
        FakeTracker(*Add("offline")).online = false;
    }

    TComputer* Add(const std::string& name)
    {
        // Each computer is switched active after being added, so only the online flag separates
        // the offline one.
        TComputer* computer = computers.Add({name, "host-" + name, "", 31416, {}, 0});
        computer->SetActive(true);
        return computer;
    }
    static void AddProject(TFakeTracker& state, const char* url, const char* name, bool managed)
    {
        TProject& project = state.projects.Add();
        project.master_url = url;
        project.project_name = name;
        project.attached_via_acct_mgr = managed;
    }

    std::uint64_t Id(const char* name) const { return computers.FindByName(name)->ID(); }
    // Builds the focused row as a table would show it: the computer's own Demo task and moving
    // transfer, standing for one host.
    TCommandRow Row(const char* computer, const char* url = kDemo) const
    {
        TCommandRow row;
        row.present = true;
        row.computer = Id(computer);
        row.projectUrl = url;
        row.projectName = url == std::string(kDemo) ? "Demo" : "Managed";
        row.result = std::string("task_") + computer;
        row.file = std::string("file_") + computer;
        row.hosts = 1;
        return row;
    }
    // single carries an ID only when exactly one node is picked; otherwise it is 0.
    TPanelSelection Nodes(std::vector<const char*> names) const
    {
        TPanelSelection selection;
        selection.nodes = names.size();
        for (const char* name : names) {
            selection.computers.push_back(Id(name));
        }
        selection.single = names.size() == 1 ? Id(names[0]) : 0;
        return selection;
    }
    // The whole-panel selection has one node flagged all and lists no computer IDs.
    static TPanelSelection All()
    {
        TPanelSelection selection;
        selection.nodes = 1;
        selection.all = true;
        return selection;
    }

    // "alpha: project http://demo.example/ 2" and so on, in target order.
    static std::vector<std::string> Describe(const std::vector<TComputerRequests>& targets)
    {
        std::vector<std::string> lines;
        for (const TComputerRequests& target : targets) {
            for (const TCommandRequest& request : target.requests) {
                // The kind comes first and the operation last. An empty URL leaves two spaces
                // between them, as in "beta: 4  -1". A name and a positive duration are added only
                // when present.
                std::string line = target.name + ": " + std::to_string(request.kind) + " " + request.projectUrl;
                if (!request.name.empty()) {
                    line += " " + request.name;
                }
                line += " " + std::to_string(request.operation);
                if (request.duration > 0) {
                    line += " for " + std::to_string(request.duration);
                }
                lines.push_back(line);
            }
        }
        return lines;
    }

    // Members are built in declaration order. sandbox and preferences must come before computers,
    // and computers before resolver, because each is handed the earlier ones.
    TSandbox sandbox;
    THMPreferences preferences;
    TComputers computers{preferences, HeldStateOptions(sandbox.File("computers.ini"))};
    TCommandResolver resolver{computers, preferences};
    TLogCollector log;
};

using Questions = std::vector<std::string>;
using Lines = std::vector<std::string>;

TEST_F(CommandPlan, WithoutAComputerNothingIsSentAndTheReasonIsLogged)
{
    struct Case
    {
        TCommandAction action;
        TCommandKind tag;
        // tag ckNone and the Transfer action end silently, while the others log one line giving
        // the reason.
        const char* logged; // empty: ends without a word
    };
    const Case cases[] = {
        {TCommandAction::Project, ckUpdate, "There is no computer selected"},
        {TCommandAction::Result, ckSuspend, "There is no computer selected"},
        {TCommandAction::ShowGraphics, ckNone, ""}, // tag -1 does nothing at all
        {TCommandAction::ShowGraphics, TCommandKind{0}, "There is no computer selected"},
        {TCommandAction::Transfer, ckRetry, ""},
        {TCommandAction::ProjectSel, ckUpdate, "There is no project selected"},
        {TCommandAction::RunBenchmark, ckRunBenchmark, "There is no computer selected"},
        {TCommandAction::RetryCommunication, ckRetryCommunication, "There is no computer selected"},
        {TCommandAction::SetRunMode, TCommandKind{mkNever}, "There is no computer selected"},
        {TCommandAction::SetProxy, ckSetProxy, "There is no computer selected"},
        {TCommandAction::TransferAll, ckRetry, "There is no computer selected"},
    };
    for (const Case& c : cases) {
        log.Clear();
        // An empty row and an empty selection leave no computer to act on.
        const TCommandPlan plan = resolver.Plan(c.action, c.tag, TCommandRow{}, TPanelSelection{});
        EXPECT_TRUE(plan.ended) << static_cast<int>(c.action);
        EXPECT_TRUE(plan.questions.empty());
        EXPECT_TRUE(resolver.Targets(plan).empty());
        const auto lines = log.Lines();
        // An empty expected text means no log line at all.
        if (*c.logged == 0) {
            EXPECT_TRUE(lines.empty()) << static_cast<int>(c.action);
        } else {
            ASSERT_EQ(lines.size(), 1u) << static_cast<int>(c.action);
            EXPECT_EQ(lines[0].text, c.logged);
        }
    }
    // Show graphics names the missing computer as a plain line, not an error.
    log.Clear();
    (void)resolver.Plan(TCommandAction::ShowGraphics, TCommandKind{0}, TCommandRow{}, TPanelSelection{});
    // The reason for show graphics is logged at normal level.
    EXPECT_EQ(log.Lines().at(0).level, llNormal);
}

TEST_F(CommandPlan, AFoldedProjectRowStandsForEveryUsableComputer)
{
    // One host: the question names the computer, and only that computer's project is updated.
    TCommandPlan plan = resolver.Plan(TCommandAction::Project, ckUpdate, Row("beta"), TPanelSelection{});
    EXPECT_EQ(plan.questions, Questions{"Update project Demo at computer beta?"});
    EXPECT_EQ(Describe(resolver.Targets(plan)), Lines{"beta: 0 http://demo.example/ 2"});

    // Folded by name, a row for three hosts: the project on every usable computer (not the
    // offline one).
    preferences.SummarizeProjects = psProjectName;
    TCommandRow folded = Row("beta");
    folded.hosts = 3;
    plan = resolver.Plan(TCommandAction::Project, ckUpdate, folded, TPanelSelection{});
    EXPECT_EQ(plan.questions, Questions{"Update project Demo at all 3 computers?"});
    EXPECT_EQ(Describe(resolver.Targets(plan)), (Lines{"alpha: 0 http://demo.example/ 2",
                                                       "beta: 0 http://demo.example/ 2",
                                                       "gamma: 0 http://demo.example/ 2"}));
    // ... or on the computers the panel selects.
    plan = resolver.Plan(TCommandAction::Project, ckNoMoreWork, folded, Nodes({"alpha", "gamma"}));
    EXPECT_EQ(plan.questions, Questions{"Don't request more work for project Demo at all 3 computers?"});
    EXPECT_EQ(Describe(resolver.Targets(plan)),
              (Lines{"alpha: 0 http://demo.example/ 13", "gamma: 0 http://demo.example/ 13"}));
}

TEST_F(CommandPlan, AProjectManagedByAnAccountManagerIsNeverDetached)
{
    // The question is asked, but nothing is sent, and one error names the computer and the reason.
    TCommandPlan plan = resolver.Plan(TCommandAction::Project, ckDetach, Row("alpha", kManaged), TPanelSelection{});
    EXPECT_EQ(plan.questions, Questions{"Detach project Managed at computer alpha?"});
    EXPECT_TRUE(resolver.Targets(plan).empty());
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].text, "Can not detach project Managed at alpha as it is managed by an account manager");
    EXPECT_EQ(log.Lines()[0].level, llError);

    // Detaching every project skips it without a word.
    log.Clear();
    // Across alpha and beta, alpha's managed project is dropped silently. alpha gets only Demo,
    // while beta gets both projects.
    plan = resolver.Plan(TCommandAction::ProjectsSel, ckDetach, TCommandRow{}, Nodes({"alpha", "beta"}));
    EXPECT_EQ(plan.questions, Questions{"Detach all projects at the selected computers?"});
    EXPECT_EQ(Describe(resolver.Targets(plan)),
              (Lines{"alpha: 0 http://demo.example/ 1", "beta: 0 http://demo.example/ 1",
                     "beta: 0 http://managed.example/ 1"}));
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(CommandPlan, SelectionCommandsAskAboutAllComputersWhateverThePreference)
{
    struct Case
    {
        TPanelSelection selection;
        Questions asked;
        Lines sent;
    };
    const std::string confirm = "Suspend project Demo at the selected computers?";
    // An empty selection and the whole panel both add a second question and reach all three online
    // computers. Picking gamma and offline sends only to gamma, with no extra question.
    const Case cases[] = {
        {TPanelSelection{},
         {confirm, "There are no computers selected. Do you want to run the command at all computers?"},
         {"alpha: 0 http://demo.example/ 4", "beta: 0 http://demo.example/ 4", "gamma: 0 http://demo.example/ 4"}},
        {All(),
         {confirm, "You have selected all computers. Do you want to run the command at all computers?"},
         {"alpha: 0 http://demo.example/ 4", "beta: 0 http://demo.example/ 4", "gamma: 0 http://demo.example/ 4"}},
        {Nodes({"gamma", "offline"}), {confirm}, {"gamma: 0 http://demo.example/ 4"}},
    };
    for (const Case& c : cases) {
        const TCommandPlan plan = resolver.Plan(TCommandAction::ProjectSel, ckSuspend, Row("alpha"), c.selection);
        EXPECT_EQ(plan.questions, c.asked);
        EXPECT_EQ(Describe(resolver.Targets(plan)), c.sent);
    }

    // Without confirmations only the two questions about all computers remain.
    preferences.Confirmations = TConfirmations{cfNone};
    EXPECT_EQ(resolver.Plan(TCommandAction::ProjectSel, ckSuspend, Row("alpha"), All()).questions,
              Questions{"You have selected all computers. Do you want to run the command at all computers?"});
    EXPECT_TRUE(resolver.Plan(TCommandAction::Project, ckSuspend, Row("alpha"), All()).questions.empty());
    // Excluding the suspend-project confirmation from an otherwise full set also removes the
    // question.
    preferences.Confirmations = TConfirmations::AllButNone();
    preferences.Confirmations.Exclude(cfSuspendProject);
    EXPECT_TRUE(resolver.Plan(TCommandAction::Project, ckSuspend, Row("alpha"), All()).questions.empty());
}

TEST_F(CommandPlan, ComputerCommandsFollowThePanelThenTheFocusedRow)
{
    struct Case
    {
        TCommandRow row;
        TPanelSelection selection;
        const char* question;
        Lines sent;
    };
    // An empty selection uses the row. The whole panel uses every online computer. One or more
    // picked nodes win over the row, as when alpha is focused but beta and gamma are sent.
    const Case cases[] = {
        {Row("beta"), TPanelSelection{}, "Run benchmark at computer beta?", {"beta: 4  -1"}},
        {Row("beta"), All(), "Run benchmark at all computers?", {"alpha: 4  -1", "beta: 4  -1", "gamma: 4  -1"}},
        {TCommandRow{}, Nodes({"gamma"}), "Run benchmark at computer gamma?", {"gamma: 4  -1"}},
        {Row("alpha"), Nodes({"beta", "gamma"}), "Run benchmark at the selected computers?",
         {"beta: 4  -1", "gamma: 4  -1"}},
    };
    for (const Case& c : cases) {
        const TCommandPlan plan = resolver.Plan(TCommandAction::RunBenchmark, ckRunBenchmark, c.row, c.selection);
        EXPECT_EQ(plan.questions, Questions{c.question});
        EXPECT_EQ(Describe(resolver.Targets(plan)), c.sent);
    }

    // Modes name the mode, and a snooze its duration.
    TCommandPlan plan = resolver.Plan(TCommandAction::SetRunMode, TCommandKind{mkNever}, Row("beta"), TPanelSelection{}, 3600);
    EXPECT_EQ(plan.questions, Questions{"Set run mode at computer beta to suspended for 1 hour?"});
    EXPECT_EQ(Describe(resolver.Targets(plan)), Lines{"beta: 6  3 for 3600"});
    plan = resolver.Plan(TCommandAction::SetNetworkMode, TCommandKind{mkAuto}, Row("beta"), TPanelSelection{});
    EXPECT_EQ(plan.questions, Questions{"Set network mode at computer beta to automatic?"});
    EXPECT_EQ(Describe(resolver.Targets(plan)), Lines{"beta: 7  2"});

    // Retrying every transfer touches only those under way.
    plan = resolver.Plan(TCommandAction::TransferAll, ckRetry, TCommandRow{}, Nodes({"alpha", "gamma"}));
    EXPECT_EQ(plan.questions, Questions{"Are you sure you want to retry all file transfers at the selected computers?"});
    EXPECT_EQ(Describe(resolver.Targets(plan)),
              (Lines{"alpha: 2 http://demo.example/ file_alpha 6", "gamma: 2 http://demo.example/ file_gamma 6"}));
}

TEST_F(CommandPlan, RowObjectsAreLookedUpAgainAfterTheQuestion)
{
    // The plan keeps names, not objects, and Targets looks the task and transfer up again.
    const TCommandPlan abort = resolver.Plan(TCommandAction::Result, ckAbort, Row("gamma"), TPanelSelection{});
    EXPECT_EQ(abort.questions, Questions{"Are you sure you want to abort task_gamma?"});
    const TCommandPlan retry = resolver.Plan(TCommandAction::Transfer, ckRetry, Row("gamma"), TPanelSelection{});
    EXPECT_EQ(retry.questions, Questions{"Are you sure you want to retry transfer of file_gamma?"});
    EXPECT_EQ(Describe(resolver.Targets(abort)), Lines{"gamma: 1 http://demo.example/ task_gamma 7"});

    // A merge drops the task and the transfer while the questions are open.
    TFakeTracker& gamma = FakeTracker(*computers.FindByName("gamma"));
    // After the lists are emptied, each plan sends nothing and logs one error naming the command
    // and the computer.
    gamma.results.Clear();
    gamma.file_transfers.Clear();
    EXPECT_TRUE(resolver.Targets(abort).empty());
    EXPECT_TRUE(resolver.Targets(retry).empty());
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Couldn't successfully execute command 'abort' on computer gamma");
    EXPECT_EQ(lines[1].text, "Couldn't successfully execute command 'retry' on computer gamma");
    EXPECT_EQ(lines[0].computer, "gamma");
    EXPECT_EQ(lines[0].level, llError);

    // And a computer removed meanwhile is skipped.
    const TCommandPlan update = resolver.Plan(TCommandAction::Project, ckUpdate, Row("beta"), TPanelSelection{});
    // A computer deleted after planning drops out of the targets.
    computers.Delete(computers.FindByName("beta"));
    EXPECT_TRUE(resolver.Targets(update).empty());
}

TEST_F(CommandPlan, GraphicsOnlyForARunningTaskOfThisComputer)
{
    TFakeTracker& alpha = FakeTracker(*computers.FindByName("alpha"));
    TResult& task = alpha.results[0];
    // Returns the plan's message when there is one. Otherwise it returns the first line that would
    // be sent.
    auto message = [&] {
        const TCommandPlan plan = resolver.Plan(TCommandAction::ShowGraphics, TCommandKind{0}, Row("alpha"), TPanelSelection{});
        return plan.message ? plan.message->text : "sent: " + Describe(resolver.Targets(plan)).at(0);
    };
    // A task with no active part is not active. A preempted one is not running. A scheduled one on
    // a remote computer still cannot show graphics.
    EXPECT_EQ(message(), "Sorry, task task_alpha is not active!");
    task.active_task.emplace();
    task.active_task->scheduler_state = ssPreempted;
    EXPECT_EQ(message(), "Sorry, task task_alpha is not running!");
    task.active_task->scheduler_state = ssScheduled;
    EXPECT_EQ(message(), "It is not possible to show graphics on a remote client.");

    // A computer reached at an address of this machine is this machine.
    TFakeTracker& gamma = FakeTracker(*computers.FindByName("gamma"));
    // A loopback peer address makes gamma count as this machine, so a question is asked instead of
    // a message.
    gamma.peerAddress = "127.0.0.1:31416";
    gamma.results[0].active_task.emplace();
    gamma.results[0].active_task->scheduler_state = ssScheduled;
    const TCommandPlan plan = resolver.Plan(TCommandAction::ShowGraphics, TCommandKind{1}, Row("gamma"), TPanelSelection{});
    EXPECT_FALSE(plan.message);
    EXPECT_EQ(plan.questions, Questions{"Do you want to open the application graphics?"});
    EXPECT_EQ(Describe(resolver.Targets(plan)), Lines{"gamma: 3 http://demo.example/ task_gamma 1"});
}

TEST_F(CommandPlan, TheProxyDialogGetsTheOneComputersSettings)
{
    TFakeTracker& beta = FakeTracker(*computers.FindByName("beta"));
    // Only beta has proxy settings. The single-target plan exposes them so the dialog can show
    // them.
    beta.proxy_info = std::make_unique<TProxyInfo>();
    beta.proxy_info->http_server_name = "proxy.example";
    TCommandPlan plan = resolver.Plan(TCommandAction::SetProxy, ckSetProxy, Row("beta"), TPanelSelection{});
    EXPECT_EQ(plan.questions, Questions{"Set proxy server at computer beta?"});
    EXPECT_EQ(plan.targetName, "beta");
    ASSERT_TRUE(plan.currentProxy);
    EXPECT_EQ(plan.currentProxy->http_server_name, "proxy.example");
    // Targets sends nothing until plan.proxy has been filled from the dialog.
    EXPECT_TRUE(resolver.Targets(plan).empty()) << "nothing without settings from the dialog";
    plan.proxy = *plan.currentProxy;
    ASSERT_EQ(resolver.Targets(plan).size(), 1u);
    EXPECT_EQ(resolver.Targets(plan)[0].requests.at(0).proxy.http_server_name, "proxy.example");

    // With two computers picked there is no single target, so no name and no current settings are
    // offered.
    plan = resolver.Plan(TCommandAction::SetProxy, ckSetProxy, Row("beta"), Nodes({"alpha", "beta"}));
    EXPECT_TRUE(plan.targetName.empty());
    EXPECT_FALSE(plan.currentProxy);
}

} // namespace
} // namespace hm::test
