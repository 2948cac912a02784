// The wizards' steps and runs over a scripted sender: how many polls each step sends and waits,
// what it reports, and the runs on the real job queue (the jobs connect to silent servers; the
// scripted sender answers in their place).
#include "core/computers/computers.h"
#include "core/jobs/thread_queue.h"
#include "core/settings/preferences.h"
#include "core/wizards/acct_mgr_run.h"
#include "core/wizards/attach_run.h"
#include "core/wizards/computer_lists.h"
#include "core/wizards/website_check.h"
#include "core/wizards/wizard_texts.h"
#include "support/fake_rpc_server.h"
#include "support/fake_tracker.h"
#include "support/sandbox.h"
#include "support/scripted_wizard_requests.h"
#include "support/wait.h"

#include <gtest/gtest.h>

namespace hm::test {
namespace {

using namespace std::chrono_literals;
using TLines = std::vector<std::string>;

// The fixture routes every request through the scripted sender and every wait through the counting
// sleeper. The io holds shared pointers to both, so changes the test makes to the script after
// construction reach the steps.
struct Steps : ::testing::Test
{
    Steps()
    {
        io.Requests = requests;
        io.Sleeper = sleeper;
    }

    std::shared_ptr<TScriptedRequests> requests = std::make_shared<TScriptedRequests>();
    std::shared_ptr<TCountingSleeper> sleeper = std::make_shared<TCountingSleeper>();
    TWizardIo io;
    // The port 7 is the "7:" prefix of each recorded call.
    TRpcClient rpc{"", 7, "", false, 1000, 1000}; // never opened: the scripted sender answers
    // Once request_stop is called, every token taken from this source is stopped, so it is the
    // last thing a test does with it.
    std::stop_source stop;
};

TEST_F(Steps, WebsiteCheckPollsThirtyTimesAtMost)
{
    // inProgress -1 keeps the client "in progress" for ever. The step gives up after 30 polls with
    // error_num -204, sleeping 500 ms between polls but not after the last, so 29 sleeps. The
    // progress callback gets 1 to 30.
    requests->config.inProgress = -1;
    std::vector<int> progress;
    TWebsiteOutcome outcome =
        CheckWebsite(io, rpc, "http://loop/", stop.get_token(), [&](int polls) { progress.push_back(polls); });
    EXPECT_TRUE(outcome.Taken);
    EXPECT_EQ(outcome.Config.error_num, -204);
    EXPECT_EQ(requests->Calls(), (TLines{"7: get_project_config http://loop/", "7: get_project_config_poll x30"}));
    EXPECT_EQ(progress.size(), 30u);
    EXPECT_EQ(progress.back(), 30);
    EXPECT_EQ(sleeper->Sleeps(), 29);
    EXPECT_EQ(sleeper->Total(), 29 * 500ms);
    EXPECT_EQ(ProjectWebsiteError(outcome.Taken, outcome.Config), "An error occured, please check the URL.");

    // inProgress 2 gives two in-progress answers and then the final one: 2 + 1 = 3 polls.
    requests->config.inProgress = 2;
    requests->config.final.name = "Loop";
    requests->config.final.error_num = 0;
    outcome = CheckWebsite(io, rpc, "http://loop/", stop.get_token());
    EXPECT_EQ(outcome.Config.error_num, 0);
    EXPECT_EQ(outcome.Config.name, "Loop");
    EXPECT_EQ(requests->Calls().back(), "7: get_project_config_poll x3");

    // A client that refuses the first request is never polled.
    requests->config.taken = false;
    outcome = CheckWebsite(io, rpc, "http://loop/", stop.get_token());
    EXPECT_FALSE(outcome.Taken);
    EXPECT_EQ(requests->Calls().back(), "7: get_project_config http://loop/");

    // A stop before the first poll sends none.
    requests->config.taken = true;
    // The request is still sent, but the stopped token ends the step before its first poll.
    stop.request_stop();
    CheckWebsite(io, rpc, "http://stopped/", stop.get_token());
    EXPECT_EQ(requests->Calls().back(), "7: get_project_config http://stopped/");
}

TEST_F(Steps, AccountAndAttachStepsPollSixtyTimesAtMost)
{
    TAccountIn account;
    account.url = "http://loop/";
    account.email_addr = "Me@Example.org";
    account.user_name = "me";
    account.passwd = "secret";

    // The account step's limit is 60 polls with 59 sleeps, after which the account counts as not
    // verified and no authenticator is kept.
    requests->create.inProgress = -1;
    TAccountStepResult result = AccountStep(io, rpc, account, true, stop.get_token());
    EXPECT_EQ(result.Lines, TLines{"The account couldn't be verified."});
    EXPECT_EQ(result.Authenticator, "");
    EXPECT_EQ(requests->Calls(),
              (TLines{"7: create_account http://loop/ Me@Example.org me", "7: create_account_poll x60"}));
    EXPECT_EQ(sleeper->Sleeps(), 59);

    // The look-up carries the hash of password and lower-cased address; the authenticator is kept
    // only with error_num 0.
    requests->lookup.inProgress = 1;
    requests->lookup.final.error_num = 0;
    requests->lookup.final.authenticator = "key";
    result = AccountStep(io, rpc, account, false, stop.get_token());
    EXPECT_EQ(result.Lines, TLines{"The account could be verified."});
    EXPECT_EQ(result.Authenticator, "key");
    // Index 2 follows the create_account call and its 60 polls; the password is sent only as its
    // hash.
    EXPECT_EQ(requests->Calls()[2], "7: lookup_account http://loop/ Me@Example.org " + account.passwd_hash());
    // Any error_num other than 0 drops the authenticator, even though the client answered.
    requests->lookup.final.error_num = -206;
    EXPECT_EQ(AccountStep(io, rpc, account, false, stop.get_token()).Authenticator, "");

    // The attach step also stops at 60 polls. It returns no lines and reports -204 through
    // errorNum.
    requests->attach.inProgress = -1;
    std::int32_t errorNum = 0;
    EXPECT_EQ(AttachStep(io, rpc, "http://loop/", "key", stop.get_token(), errorNum), TLines{});
    EXPECT_EQ(errorNum, -204);
    EXPECT_EQ(requests->Calls().back(), "7: project_attach_poll x60");
}

TEST_F(Steps, AccountManagerJobBodies)
{
    // Attach: nothing is sent without all three values; the password travels as its hash; a
    // client that stays "in progress" ends at the poll limit.
    EXPECT_TRUE(AcctMgrAttachBody(io, rpc, {"http://manager/", "Me", ""}, stop.get_token()).Success);
    EXPECT_TRUE(requests->Calls().empty());
    requests->manager.inProgress = -1;
    TJobOutcome outcome = AcctMgrAttachBody(io, rpc, {"http://manager/", "Me", "clearpw"}, stop.get_token());
    EXPECT_FALSE(outcome.Success);
    EXPECT_EQ(outcome.Text, AcctMgrAttachResult(-204, {}));
    EXPECT_EQ(requests->Calls(), (TLines{"7: acct_mgr_rpc http://manager/ Me hash:3a1a8e1aa618ec990e3dd9a22ceb01b4",
                                         "7: acct_mgr_rpc_poll x60"}));

    // Update: without stored credentials only the information is asked for.
    requests->manager.inProgress = 0;
    requests->manager.final.error_num = 0;
    requests->manager.final.messages = {"Synchronised", "2 projects"};
    outcome = AcctMgrUpdateBody(io, rpc, stop.get_token());
    EXPECT_TRUE(outcome.Success);
    EXPECT_EQ(outcome.Text, "");
    EXPECT_EQ(requests->Calls().back(), "7: acct_mgr_info");
    requests->managerInfo.acct_mgr_url = "http://manager/";
    requests->managerInfo.have_credentials = true;
    outcome = AcctMgrUpdateBody(io, rpc, stop.get_token());
    // With credentials the update runs on the client's own configuration, and the messages are
    // joined by newlines.
    EXPECT_EQ(outcome.Text, "Synchronised\n2 projects");
    requests->manager.inProgress = -1;
    outcome = AcctMgrUpdateBody(io, rpc, stop.get_token());
    EXPECT_EQ(outcome.Text, AcctMgrUpdateResult(-204, {}));
    const TLines calls = requests->Calls();
    // The update's poll limit is 10, lower than attach's 60.
    EXPECT_EQ(TLines(calls.end() - 3, calls.end()),
              (TLines{"7: acct_mgr_info", "7: acct_mgr_rpc use_config_file", "7: acct_mgr_rpc_poll x10"}));

    // Detach: one request, no poll; a refusal is a failure.
    outcome = AcctMgrDetachBody(io, rpc);
    EXPECT_TRUE(outcome.Success);
    // Detach sends acct_mgr_rpc with empty url, name and password, hence the three trailing
    // spaces.
    EXPECT_EQ(requests->Calls().back(), "7: acct_mgr_rpc   ");
    requests->manager.taken = false;
    outcome = AcctMgrDetachBody(io, rpc);
    EXPECT_FALSE(outcome.Success);
    EXPECT_EQ(outcome.Text, AcctMgrDetachFailure());
}

// A registry of computers whose trackers answer as online 7.20 clients would; each computer's
// address is a silent server of its own, which the jobs connect to.
struct Runs : Steps
{
    // Each computer gets a silent server of its own whose port it takes, and it is registered
    // active. Its port is what tells the recorded calls apart.
    TComputer& Add(const std::string& name)
    {
        servers.push_back(std::make_unique<TFakeRpcServer>(fake::Silent()));
        TComputer* computer = computers->Add({name, "127.0.0.1", "", servers.back()->Port(), {}, 0});
        computer->SetActive(true);
        return *computer;
    }
    // The name must be registered, since the result of FindByName is used unchecked.
    int PortOf(const std::string& name) { return computers->FindByName(name)->port(); }

    TSandbox sandbox;
    THMPreferences preferences;
    std::vector<std::unique_ptr<TFakeRpcServer>> servers;
    // Built from preferences and sandbox, which are declared before it. The queue is declared
    // last, so it is destroyed first, before the computers and servers its jobs use.
    std::unique_ptr<TComputers> computers =
        std::make_unique<TComputers>(preferences, HeldStateOptions(sandbox.File("computers.ini")));
    TThreadQueue queue;
};

TEST_F(Runs, ComputerListsOfBothWizards)
{
    // Attach candidates leave out computers already on the project, the 4.45 client, the offline
    // one and the inactive one, and they are sorted without case. Manager candidates split on
    // whether a manager url is set: false lists those with none and true those with one.
    TFakeTracker& attached = FakeTracker(Add("b-attached"));
    attached.projects.Add().project_name = "Loop";
    attached.acct_mgr_info = std::make_unique<TAccountMgrInfo>();
    attached.acct_mgr_info->acct_mgr_url = "http://manager/";
    FakeTracker(Add("a-free")).acct_mgr_info = std::make_unique<TAccountMgrInfo>();
    FakeTracker(Add("C-other")).projects.Add().project_name = "Other";
    FakeTracker(Add("old")).version = 4.45;
    FakeTracker(Add("offline")).online = false;
    Add("inactive").SetActive(false);

    EXPECT_EQ(AttachCandidates(*computers, "Loop"), (TLines{"a-free", "C-other"}));
    EXPECT_EQ(AttachCandidates(*computers, "Other"), (TLines{"a-free", "b-attached"}));
    EXPECT_EQ(AcctMgrCandidates(*computers, false), (TLines{"a-free", "C-other"}));
    EXPECT_EQ(AcctMgrCandidates(*computers, true), TLines{"b-attached"});
}

// Tick drives the run on the test thread; the wait ends once the run stops or after 20 s.
bool RunUntilDone(TAttachRun& run)
{
    return WaitUntil(
        [&] {
            run.Tick();
            return !run.Running();
        },
        20s);
}

TEST_F(Runs, AttachRunMemo)
{
    Add("alpha");
    Add("beta");
    FakeTracker(Add("old")).version = 4.45;
    requests->lookup.inProgress = 2;
    requests->lookup.final.error_num = 0;
    requests->lookup.final.authenticator = "key";
    // attachAt answers by port, so only beta's attach returns -130 with its message, shown
    // indented under its line.
    requests->attachAt[PortOf("beta")].final.error_num = -130;
    requests->attachAt[PortOf("beta")].final.messages = {"Already attached to project"};

    TAttachRun run(*computers, queue, io);
    TAttachRunInput input;
    input.Account.url = "http://loop/";
    input.Account.email_addr = "me@example.org";
    input.Account.passwd = "secret";
    // "gone" matches no computer and is skipped without a line. The account step runs once, on
    // alpha, and each found computer then gets one attach and one poll.
    input.Computers = {"alpha", "gone", "beta"};
    run.Start(input);
    // The maximum is known right after Start, and the position reaches it at the end even with
    // "gone" among the names.
    EXPECT_EQ(run.OverallMaximum(), 4);
    ASSERT_TRUE(RunUntilDone(run));
    EXPECT_TRUE(run.Finished());
    EXPECT_EQ(run.Lines(), (TLines{"Looking up project account", "The account could be verified.", "Attaching at alpha",
                                   "Attaching at beta", "  Already attached to project", "done."}));
    EXPECT_EQ(run.OverallPosition(), 4);
    EXPECT_EQ(run.TaskPosition(), run.TaskMaximum());
    const std::string alpha = std::to_string(PortOf("alpha"));
    const std::string beta = std::to_string(PortOf("beta"));
    EXPECT_EQ(requests->Calls(),
              (TLines{alpha + ": lookup_account http://loop/ me@example.org " + input.Account.passwd_hash(),
                      alpha + ": lookup_account_poll x3", alpha + ": project_attach http://loop/ key",
                      alpha + ": project_attach_poll", beta + ": project_attach http://loop/ key",
                      beta + ": project_attach_poll"}));

    // A failed account step contacts no computer; a new start begins a fresh memo.
    requests->create.final.error_num = -207;
    input.Creating = true;
    input.Account.user_name = "me";
    run.Start(input);
    ASSERT_TRUE(RunUntilDone(run));
    EXPECT_EQ(run.Lines(), (TLines{"Creating project account", "The account already exists.", "done."}));
    EXPECT_EQ(run.Authenticator(), "");
    EXPECT_EQ(requests->Calls().back(), alpha + ": create_account_poll");
}

TEST_F(Runs, AttachRunWithoutAClientForTheAccountStep)
{
    // With no client of version 5 or later, the run finishes inside Start, without a Tick and
    // without any request.
    FakeTracker(Add("old")).version = 4.45;
    TAttachRun run(*computers, queue, io);
    TAttachRunInput input;
    input.Creating = true;
    input.Computers = {"old"};
    run.Start(input);
    EXPECT_TRUE(run.Finished());
    EXPECT_EQ(run.Lines(), (TLines{"Creating project account",
                                   "No client can create the account: there must be at least one BOINC client 5.x "
                                   "active and online.",
                                   "done."}));
    EXPECT_TRUE(requests->Calls().empty());
}

TEST_F(Runs, CancelStopsTheStepAtOnceAndSkipsTheRest)
{
    Add("alpha");
    Add("beta");
    // TStopSleeper makes each poll wait for real, so the run is still inside alpha's attach when
    // Cancel comes.
    io.Sleeper = std::make_shared<TStopSleeper>(); // a real wait, which only the cancel cuts short
    requests->lookup.final.error_num = 0;
    requests->lookup.final.authenticator = "key";
    requests->attach.inProgress = -1;
    TAttachRun run(*computers, queue, io);
    TAttachRunInput input;
    input.Computers = {"alpha", "beta"};
    run.Start(input);
    ASSERT_TRUE(WaitUntil(
        [&] {
            run.Tick();
            const TLines calls = requests->Calls();
            return !calls.empty() && calls.back().find("project_attach_poll") != std::string::npos;
        },
        20s));
    run.Cancel();
    const std::vector<std::string> calls = requests->Calls();
    // After the cancel the queue empties within 5 s. The run then is not finished, and its last
    // line stays alpha's.
    EXPECT_TRUE(WaitUntil([&] { return queue.Running() == 0; }, 5s));
    run.Tick();
    EXPECT_FALSE(run.Finished());
    EXPECT_EQ(run.Lines().back(), "Attaching at alpha");
    // At most the poll under way when the cancel came; beta is never reached.
    EXPECT_LE(requests->Calls().size(), calls.size() + 1);
    // No call after the cancel is addressed to beta's port.
    EXPECT_EQ(requests->Calls().back().find(std::to_string(PortOf("beta"))), std::string::npos);
}

TEST_F(Runs, AccountManagerRunKeepsEachResultInItsRow)
{
    Add("alpha");
    Add("beta");
    TThreadQueueOptions options;
    // The queue drops finished messages 300 ms after they end, while each run row keeps its own
    // status.
    options.Expiry = 300ms;
    TThreadQueue shortLived(options);
    requests->manager.final.error_num = -206;
    TAcctMgrRun run(*computers, shortLived, io);
    // "gone" gets no row, so two rows remain, each "in progress" right after Start; the attach
    // mode waits up to 60 s.
    run.Start(TAcctMgrMode::Attach, {"http://manager/", "me", "pw"}, {"alpha", "gone", "beta"});
    ASSERT_EQ(run.Rows().size(), 2u);
    EXPECT_EQ(run.Status(0), "in progress");
    EXPECT_EQ(run.WaitLimit(), 60s);
    ASSERT_TRUE(WaitUntil(
        [&] {
            run.Tick();
            return run.Finished();
        },
        20s));
    EXPECT_EQ(run.DoneCount(), 2);
    // Long after the queue dropped them, the rows still tell.
    ASSERT_TRUE(WaitUntil([&] { return !shortLived.FindMessage(run.Rows()[0].ID); }, 5s));
    run.Tick();
    // Error -206 is shown on both rows as the text here.
    EXPECT_EQ(run.Status(0), "The password is wrong");
    EXPECT_EQ(run.Status(1), "The password is wrong");
    EXPECT_EQ(run.Rows()[1].Computer, "beta");

    // Cancel after finishing still marks the rows "aborted".
    run.Cancel();
    EXPECT_EQ(run.Status(0), "aborted");

    // Detach of a client that refuses, update of one without credentials.
    requests->manager.taken = false;
    run.Start(TAcctMgrMode::Detach, {}, {"alpha"});
    // The loop ends when Tick returns true or the run has finished.
    ASSERT_TRUE(WaitUntil([&] { return run.Tick() || run.Finished(); }, 20s));
    EXPECT_EQ(run.Status(0), AcctMgrDetachFailure());
    run.Start(TAcctMgrMode::Update, {}, {"beta"});
    ASSERT_TRUE(WaitUntil([&] { return run.Tick() || run.Finished(); }, 20s));
    EXPECT_EQ(run.Status(0), "done");
}

TEST_F(Runs, WebsiteCheckOnTheFirstReadyComputer)
{
    // A check needs a client of version 5 or later, so with only the 4.45 client Start refuses.
    FakeTracker(Add("old")).version = 4.45;
    TWebsiteCheck check(queue, io);
    EXPECT_FALSE(check.Start(*computers, "http://loop/"));
    Add("ready");
    requests->config.inProgress = 3;
    requests->config.final.error_num = 0;
    requests->config.final.account_manager = true;
    // The first ready computer is chosen, and its fake tracker reports version 7.2005.
    ASSERT_TRUE(check.Start(*computers, "http://loop/"));
    EXPECT_EQ(check.Computer(), "ready");
    EXPECT_EQ(check.ClientVersion(), 7.2005);
    std::optional<TWebsiteOutcome> outcome;
    // Collect has no value until the job ends; inProgress 3 makes 3 + 1 = 4 polls.
    ASSERT_TRUE(WaitUntil([&] { return (outcome = check.Collect()).has_value(); }, 20s));
    EXPECT_FALSE(check.Running());
    EXPECT_EQ(AcctMgrWebsiteError(outcome->Taken, outcome->Config), "");
    EXPECT_EQ(check.Polls(), 4);
    EXPECT_EQ(requests->Calls().back(), std::to_string(PortOf("ready")) + ": get_project_config_poll x4");
}

} // namespace
} // namespace hm::test
