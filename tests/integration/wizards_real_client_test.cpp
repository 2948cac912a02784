// The wizards' runs against real clients: two clients attach to a project that a loopback HTTP
// server plays, and account-manager runs end as a real client lets them.
#include "core/computers/computers.h"
#include "core/foundation/digest.h"
#include "core/jobs/thread_pool.h"
#include "core/jobs/thread_queue.h"
#include "core/model/status_texts.h"
#include "core/program/client_tracker.h"
#include "core/rpc/command_requests.h"
#include "core/settings/preferences.h"
#include "core/state/state_container.h"
#include "core/wizards/acct_mgr_run.h"
#include "core/wizards/attach_run.h"
#include "core/wizards/computer_lists.h"
#include "core/wizards/project_choice.h"
#include "core/wizards/website_check.h"
#include "core/wizards/wizard_texts.h"
#include "peer/boinc_peer.h"
#include "support/http_test_server.h"
#include "support/sandbox.h"
#include "support/wait.h"

#include <memory>

#include <gtest/gtest.h>

namespace hm::test {
namespace {

using namespace std::chrono_literals;
using TLines = std::vector<std::string>;

// The peers listen on loopback, so each computer is added with this address and its own peer's
// port.
constexpr const char* kLocal = "127.0.0.1";
constexpr const char* kProjectName = "Loopback Test";

// Each test builds a fresh registry of computers whose config file and system root lie inside the
// sandbox, so no test sees another's computers.
class WizardsOnRealClients : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TComputersOptions options;
        options.ConfigFile = sandbox.File("computers.ini");
        options.SystemRoot = sandbox.File("root");
        options.MakeTracker = ClientTrackerFactory();
        computers = std::make_unique<TComputers>(preferences, std::move(options));
    }

    // `count` private clients as active computers "peer0", "peer1", ..., ready for requests.
    void AddPeers(int count)
    {
        // Each peer gets its own password, and the computer is registered with that same one;
        // Start reports its failure text through error.
        for (int i = 0; i < count; ++i) {
            TBoincPeerOptions options;
            options.password = "peer-pw-" + std::to_string(i);
            peers.push_back(std::make_unique<TBoincPeer>(options));
            std::string error;
            ASSERT_TRUE(peers.back()->Start(error)) << error;
            // The computer is named after its index, so Name(i) finds it again in every helper and
            // test.
            TComputer* computer = computers->Add({Name(i), kLocal, options.password, peers.back()->Port(), {}, 0});
            ASSERT_NE(computer, nullptr);
            computer->SetActive(true);
        }
        // Walks the registry's ready computers from first to last and waits until exactly count
        // are ready, so requests sent right after reach every peer.
        ASSERT_TRUE(TickUntil(*computers, [&] {
            int ready = 0;
            for (TComputer* c = computers->FirstReady(-1); c != nullptr; c = computers->NextReady(-1, c)) {
                ++ready;
            }
            return ready == count;
        }));
    }
    static std::string Name(int i) { return "peer" + std::to_string(i); }

    // False as long as the computer holds no state yet, so callers wait for it with TickUntil
    // rather than testing it once.
    bool HasProject(int i, const std::string& url)
    {
        const TStateContainer* state = computers->FindByName(Name(i))->State();
        return state != nullptr && state->projects.FindByUrl(url) != nullptr;
    }

    // Ticks the registry as the desktop's timer does while the run goes on.
    template <class Run> bool TickRun(Run& run, std::chrono::milliseconds limit = 60s)
    {
        // The run is ticked inside the predicate, so it advances once per registry tick and stops
        // as soon as Finished holds; false means the limit passed first.
        return TickUntil(
            *computers,
            [&] {
                run.Tick();
                return run.Finished();
            },
            limit);
    }

    // Declared first, so it is destroyed last, after every member that may still use its files.
    TSandbox sandbox;
    THMPreferences preferences;
    std::vector<std::unique_ptr<TBoincPeer>> peers;
    std::unique_ptr<TComputers> computers;
    TThreadQueue queue; // after the computers, so that it is stopped first
};

TEST_F(WizardsOnRealClients, AttachTwoClientsToALoopbackProjectThenDetach)
{
    AddPeers(2);
    // The server answers three routes: the configuration naming the project and its master url, an
    // account lookup handing out a fixed authenticator, and the home page whose title carries the
    // name.
    THttpTestServer project;
    const std::string url = project.Url("/loop/");
    project.Route("/loop/get_project_config.php",
                  HttpBody(std::string("<project_config>\n<name>") + kProjectName +
                           "</name>\n<min_passwd_length>6</min_passwd_length>\n<master_url>" + url +
                           "</master_url>\n</project_config>\n"));
    project.Route("/loop/lookup_account.php",
                  HttpBody("<account_out>\n<authenticator>loop_key_1</authenticator>\n</account_out>\n"));
    project.Route("/loop/", HttpBody("<html><head><title>" + std::string(kProjectName) +
                                     "</title></head><body>A project on loopback.</body></html>\n"));

    // A client that never fetched the list of known projects answers, with none.
    auto reply = std::make_shared<std::string>();
    TThreadPool fetch;
    // The reply string is shared with the job, which fills it; a message under the job's id in the
    // queue is taken as the sign that the job ended.
    const TJobID fetchJob = fetch.AddJob(queue, computers->FindByName(Name(0))->JobTarget(), ProjectListJob({}, reply));
    ASSERT_TRUE(WaitUntil([&] { return queue.FindMessage(fetchJob).has_value(); }, 20s));
    EXPECT_NE(reply->find("<boinc_gui_rpc_reply>"), std::string::npos);
    TProjectChoice choice;
    // The text is a well-formed RPC reply, yet the choice reports Missing, as the client has no
    // project list to give.
    EXPECT_EQ(choice.LoadReply(*reply), TProjectChoice::TLoad::Missing);

    TWebsiteCheck check(queue);
    ASSERT_TRUE(check.Start(*computers, url));
    // With no computer named, the check goes through the first peer.
    EXPECT_EQ(check.Computer(), Name(0));
    std::optional<TWebsiteOutcome> website;
    ASSERT_TRUE(TickUntil(
        *computers, [&] { return (website = check.Collect()).has_value(); }, 30s));
    // An empty error text means the website was taken and its configuration accepted.
    EXPECT_EQ(ProjectWebsiteError(website->Taken, website->Config), "");
    EXPECT_EQ(website->Config.name, kProjectName);
    // Both peers are offered, as neither is attached to the project yet.
    EXPECT_EQ(AttachCandidates(*computers, website->Config.name), (TLines{Name(0), Name(1)}));

    TAttachRun run(*computers, queue);
    TAttachRunInput input;
    input.Account.url = url;
    input.Account.email_addr = "Me@Example.org";
    input.Account.passwd = "loop-secret";
    input.Computers = {Name(0), Name(1)};
    run.Start(input);
    ASSERT_TRUE(TickRun(run));
    // One lookup, one verification line, then one attach line for each computer in the input's
    // order, then the closing line.
    EXPECT_EQ(run.Lines(), (TLines{"Looking up project account", "The account could be verified.", "Attaching at peer0",
                                   "Attaching at peer1", "done."}));
    EXPECT_EQ(run.Authenticator(), "loop_key_1");

    // The client asked the project with the hash of the password and the lower-cased address.
    bool lookedUp = false;
    for (const THttpRequestRecord& request : project.Requests()) {
        if (request.Target.rfind("/loop/lookup_account.php?", 0) == 0) {
            lookedUp = true;
            // The password comes first and the address follows it with no separator before
            // hashing.
            EXPECT_NE(request.Target.find("passwd_hash=" + Md5Hex("loop-secretme@example.org")), std::string::npos)
                << request.Target;
        }
    }
    EXPECT_TRUE(lookedUp);
    // The run can finish before the refreshed states list the project, so the test waits for both.
    EXPECT_TRUE(TickUntil(*computers, [&] { return HasProject(0, url) && HasProject(1, url); }));

    for (int i = 0; i < 2; ++i) {
        std::shared_ptr<TRpcClient> rpc = computers->FindByName(Name(i))->rpc();
        ASSERT_TRUE(rpc);
        // Detaching goes through each client's RPC connection directly, not through a wizard.
        EXPECT_TRUE(ProjectOperation(*rpc, url, ckDetach));
        computers->FindByName(Name(i))->ForceRefresh(); // as the program's own commands do
    }
    // Both states must drop the project within 30 seconds.
    EXPECT_TRUE(TickUntil(
        *computers, [&] { return !HasProject(0, url) && !HasProject(1, url); }, 30s));
}

TEST_F(WizardsOnRealClients, AccountManagerRunsEndAsTheClientLetsThem)
{
    AddPeers(1);
    TWizardIo io;
    io.Interval = 100ms;

    // Nobody answers at the manager's address: the client says "in progress" for ever, and the
    // job ends at its poll limit.
    {
        TAcctMgrRun run(*computers, queue, io, {}, 4);
        run.Start(TAcctMgrMode::Attach, {"http://127.0.0.1:1/manager/", "me", "pw"}, {Name(0)});
        ASSERT_TRUE(TickRun(run));
        // Both forms are checked: the helper's text for this exit code with no message, and the
        // sentence it is expected to build.
        EXPECT_EQ(run.Status(0), AcctMgrAttachResult(-204, {}));
        EXPECT_EQ(run.Status(0), "An error, " + ExitStatusText(-204) + ", occured while attaching");
    }

    // A manager on loopback that refuses the password: the client sent the hash the manager
    // expects, never the password.
    THttpTestServer manager;
    // The account_manager element marks the site as a manager; the website check below then
    // reports no error for it.
    manager.Route("/am/get_project_config.php",
                  HttpBody("<project_config>\n<name>Loop Manager</name>\n<account_manager/>\n</project_config>\n"));
    // Every RPC gets this refusal; the status checked below differs from the message sent, so the
    // run builds its own text from the reply.
    manager.Route("/am/rpc.php", HttpBody("<acct_mgr_reply>\n<error_num>-206</error_num>\n"
                                          "<error_msg>Wrong password</error_msg>\n</acct_mgr_reply>\n"));
    TWebsiteCheck check(queue, io);
    ASSERT_TRUE(check.Start(*computers, manager.Url("/am/")));
    std::optional<TWebsiteOutcome> website;
    ASSERT_TRUE(TickUntil(
        *computers, [&] { return (website = check.Collect()).has_value(); }, 30s));
    EXPECT_EQ(AcctMgrWebsiteError(website->Taken, website->Config), "");
    EXPECT_EQ(website->Config.name, "Loop Manager");
    EXPECT_EQ(AcctMgrCandidates(*computers, false), TLines{Name(0)});

    TAcctMgrRun run(*computers, queue, io);
    run.Start(TAcctMgrMode::Attach, {manager.Url("/am/"), "Me", "manager-pw"}, {Name(0)});
    ASSERT_TRUE(TickRun(run));
    EXPECT_EQ(run.Status(0), "The password is wrong");
    bool posted = false;
    for (const THttpRequestRecord& request : manager.Requests()) {
        if (request.Target == "/am/rpc.php") {
            posted = true;
            // The name is lowered and appended to the password before hashing: Me becomes me,
            // which gives manager-pwme.
            EXPECT_NE(request.Body.find("<password_hash>" + Md5Hex("manager-pwme") + "</password_hash>"),
                      std::string::npos);
            EXPECT_EQ(request.Body.find("manager-pw"), std::string::npos);
        }
    }
    EXPECT_TRUE(posted);

    // Nothing stored to update with; leaving works on a client without a manager too.
    run.Start(TAcctMgrMode::Update, {}, {Name(0)});
    ASSERT_TRUE(TickRun(run));
    EXPECT_EQ(run.Status(0), "done");
    // The same run object serves a third mode after the Update run finished.
    run.Start(TAcctMgrMode::Detach, {}, {Name(0)});
    ASSERT_TRUE(TickRun(run));
    EXPECT_EQ(run.Status(0), "done");
}

} // namespace
} // namespace hm::test
