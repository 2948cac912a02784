// The wizards' tables: what each answer of a client reads as, the login checks, the routes of the
// account-manager wizard and the project page's list.
#include "core/foundation/file_io.h"
#include "core/model/status_texts.h"
#include "core/wizards/acct_mgr_run.h"
#include "core/wizards/login_check.h"
#include "core/wizards/project_choice.h"
#include "core/wizards/wizard_texts.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>

namespace hm::test {
namespace {

// Builds a record that differs from a default one only in the error number and the account-manager
// flag, the two fields the website cases vary.
TProjectConfig Config(std::int32_t errorNum, bool accountManager = false)
{
    TProjectConfig config;
    config.error_num = errorNum;
    config.account_manager = accountManager;
    return config;
}

// Each row gives what the project wizard and the account-manager wizard show for the same record
// after the client took the request. Redirects, 404, 502 and -113 read alike on both pages, while
// 0, -184 and -112 read differently. Codes without a text of their own, such as -204, -107 or 500,
// fall back to the generic line.
TEST(WizardTexts, WebsiteCheckOfEitherWizard)
{
    const std::string permanently = "The website moved permanently, please check the URL.";
    const std::string temporarily = "The website moved temporarily, please check the URL.";
    const std::string notFound = "The website couldn't be found, please check the URL.";
    const std::string gateway =
        "The gateway responsed with an error, please check your connection or your proxy settings.";
    const std::string unresolved = "The hostname couldn't be resolved, please check the URL or the network connection.";
    const std::string other = "An error occured, please check the URL.";
    // An empty expected string means the page has nothing to complain about. For example, 0
    // without the flag is fine for a project but rejected on the manager page; 0 with the flag
    // passes on both.
    const struct
    {
        std::int32_t errorNum;
        bool accountManager;
        std::string project;
        std::string manager;
    } cases[] = {
        {0, false, "", "Though the website represents a BOINC project, it doesn't contain an account manager."},
        {0, true, "", ""},
        {301, false, permanently, permanently},
        {302, false, temporarily, temporarily},
        {404, false, notFound, notFound},
        {502, false, gateway, gateway},
        {-113, false, unresolved, unresolved},
        {-184, false, "The website couldn't be contacted, please check the network connection.", other},
        {-112, false, "The website returned an incorrect reply, please check if it is the project website.",
         "The website returned an incorrect reply, please check if the website contains an account manager."},
        {-204, false, other, other}, // left over by the poll limit
        {-107, false, other, other},
        {500, false, other, other},
    };
    for (const auto& c : cases) {
        // The rows differ only by number, so the trace names the failing one. The first argument
        // true makes the text depend on the record.
        SCOPED_TRACE(c.errorNum);
        EXPECT_EQ(ProjectWebsiteError(true, Config(c.errorNum, c.accountManager)), c.project);
        EXPECT_EQ(AcctMgrWebsiteError(true, Config(c.errorNum, c.accountManager)), c.manager);
    }
    // A request the client did not take reads the same on both pages, whatever the record holds.
    EXPECT_EQ(ProjectWebsiteError(false, Config(0)), "The client is not able to verify the URL.");
    EXPECT_EQ(AcctMgrWebsiteError(false, Config(0, true)), "The client is not able to verify the URL.");
    // The version 7.2005 prints as 7.20.5, with the last part shown without its leading zero.
    EXPECT_EQ(VerifierText("box", 7.2005), "Using computer box with client 7.20.5 for verification process ...");
}

// True picks the create column and false the lookup column. With error 0 the authenticator
// decides: non-empty is success, empty is failure. Some codes have a fixed line in one column only
// and fall back to the message list in the other. For example, -207 reads as already existing when
// creating, and -206 the reverse. Row -107 with a key shows that a nonzero error outranks an
// authenticator.
TEST(WizardTexts, AccountStepByColumn)
{
    const TStringList messages{"first", "second"};
    // The fallback shape is one header line, then each client message indented by two spaces. The
    // header says verified in the create column too.
    const std::vector<std::string> withMessages{"The account couldn't be verified.", "  first", "  second"};
    const struct
    {
        std::int32_t errorNum;
        const char* authenticator;
        std::vector<std::string> create;
        std::vector<std::string> lookup;
    } cases[] = {
        {0, "key", {"The account was successfully created."}, {"The account could be verified."}},
        {0, "", {"The account couldn't be created."}, {"The account couldn't be verified."}},
        {404,
         "",
         {"Files required for the attach process are missing from the target server."},
         {"Files required for the attach process are missing from the target server."}},
        {500, "", {"An internal server error has occured."}, {"An internal server error has occured."}},
        {-207, "", {"The account already exists."}, withMessages},
        {-206, "", withMessages, {"The password is wrong."}},
        {-205, "", withMessages, {"The email address couldn't be found."}},
        {-161,
         "",
         {"The account doesn't exist or the password is bad."},
         {"The account doesn't exist or the password is bad."}},
        {-204, "", withMessages, withMessages},
        {-107, "key", withMessages, withMessages},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errorNum);
        EXPECT_EQ(AccountStepLines(true, c.errorNum, c.authenticator, messages), c.create);
        EXPECT_EQ(AccountStepLines(false, c.errorNum, c.authenticator, messages), c.lookup);
    }
}

// Error 0 gives no lines, 500 one fixed line, and any other code the client messages indented by
// two spaces. That is an empty list when there are no messages.
TEST(WizardTexts, AttachStepAndAccountManagerResults)
{
    const TStringList messages{"one", "two"};
    EXPECT_EQ(AttachStepLines(0, messages), std::vector<std::string>{});
    EXPECT_EQ(AttachStepLines(500, messages), std::vector<std::string>{"An internal server error has occured."});
    EXPECT_EQ(AttachStepLines(-130, messages), (std::vector<std::string>{"  one", "  two"}));
    EXPECT_EQ(AttachStepLines(-204, {}), std::vector<std::string>{});

    // A successful attach puts a newline before each message, so two messages give a leading
    // newline and none give an empty string. The row status test shows that leading newline
    // dropped.
    EXPECT_EQ(AcctMgrAttachResult(0, messages), "\none\ntwo");
    EXPECT_EQ(AcctMgrAttachResult(0, {}), "");
    EXPECT_EQ(AcctMgrAttachResult(-206, messages), "The password is wrong");
    EXPECT_EQ(AcctMgrAttachResult(-205, messages), "The email address or username is wrong");
    EXPECT_EQ(AcctMgrAttachResult(-161, messages), "The account was not found");
    // A code without a fixed attach text, here -204, embeds ExitStatusText in the generic
    // sentence.
    EXPECT_EQ(AcctMgrAttachResult(-204, messages), "An error, " + ExitStatusText(-204) + ", occured while attaching");
    // Update puts newlines only between messages. It has its own texts for -206 and -205, but
    // -161, which is fixed for attach, falls to the generic update sentence.
    EXPECT_EQ(AcctMgrUpdateResult(0, messages), "one\ntwo");
    EXPECT_EQ(AcctMgrUpdateResult(-206, messages), "The saved password is wrong");
    EXPECT_EQ(AcctMgrUpdateResult(-205, messages), "The saved email address or username is wrong");
    EXPECT_EQ(AcctMgrUpdateResult(-161, messages), "An error, " + ExitStatusText(-161) + ", occured while updating");
}

// The checks run in a fixed order and each failure overwrites the previous one, so the verdict
// carries the last failure. In the mismatch row, the short password, bad address and missing user
// name all fail. The mismatch of 1 and 2 comes last, is reported and asks to clear the passwords.
// The row with a short password and a bad address shows the address check runs after the length
// check.
TEST(LoginCheck, OrderOfChecksAndTheLastFailureWins)
{
    TProjectConfig config;
    config.name = "Loop";
    config.min_passwd_length = 8;
    // This is the same project signing in by user name: the address check is skipped while the
    // 8-character minimum still holds.
    TProjectConfig names = config;
    names.uses_username = true;
    const std::string tooShort = "The password is too short. The project demands a minimum of 8 characters";
    const std::string badAddress = "The email address is not vaild.";
    const struct
    {
        const char* what;
        const TProjectConfig& config;
        // As the rows fill it: new-account flag, address, user name, password, confirmation.
        TLoginInput input;
        std::string error;
        bool clear;
    } cases[] = {
        {"existing account passes", config, {false, "me@example.org", "", "12345678", ""}, "", false},
        {"short password", config, {false, "me@example.org", "", "1234567", ""}, tooShort, false},
        // "ü" is one character of two bytes: seven characters in eight bytes.
        {"characters, not bytes", config, {false, "me@example.org", "", "123456\xc3\xbc", ""}, tooShort, false},
        {"short and bad address: the address wins", config, {false, "me", "", "1", ""}, badAddress, false},
        {"user names skip the address check", names, {false, "me", "", "12345678", ""}, "", false},
        {"user names keep the minimum", names, {false, "me", "", "1", ""}, tooShort, false},
        {"new account without user name",
         config,
         {true, "me@example.org", "", "12345678", "12345678"},
         "Please enter an username.",
         false},
        {"mismatch wins and empties",
         config,
         {true, "bad", "", "1", "2"},
         "The passwords are not identical, please re-type.",
         true},
        {"new account passes", config, {true, "me@example.org", "me", "12345678", "12345678"}, "", false},
        {"confirmation is not looked at for an existing account",
         config,
         {false, "me@example.org", "", "12345678", "other"},
         "",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TLoginVerdict verdict = CheckLogin(c.input, c.config);
        EXPECT_EQ(verdict.Error, c.error);
        EXPECT_EQ(verdict.Passed(), c.error.empty());
        EXPECT_EQ(verdict.ClearPasswords, c.clear);
    }
}

// True asks for the new-account form, which adds the user name and confirmation fields. The
// question names the project by its configured name.
TEST(LoginCheck, FormByModeAndProject)
{
    TProjectConfig config;
    config.name = "Loop";
    TLoginForm form = LoginForm(config, false);
    EXPECT_EQ(form.Question, "Do you already have an account at Loop?");
    EXPECT_TRUE(form.CreationAllowed);
    EXPECT_EQ(form.AddressLabel, "Email address:");
    EXPECT_FALSE(form.ShowUserName || form.ShowConfirmation);
    form = LoginForm(config, true);
    EXPECT_TRUE(form.ShowUserName && form.ShowConfirmation);

    config.uses_username = true;
    // uses_username relabels the address field only for existing accounts; a new account is still
    // asked for an email address.
    EXPECT_EQ(LoginForm(config, false).AddressLabel, "Username:");
    EXPECT_EQ(LoginForm(config, true).AddressLabel, "Email address:");
    config.client_account_creation_disabled = true;
    EXPECT_FALSE(LoginForm(config, false).CreationAllowed);
    config.client_account_creation_disabled = false;
    config.account_creation_disabled = true;
    EXPECT_FALSE(LoginForm(config, false).CreationAllowed);
}

// Attach walks Action, Website, Locations, Login, Finish. Update and detach skip Website and
// Login. Back retraces the path of the mode, so Locations leads back to Website only when
// attaching. Action has no back page and Finish no next page.
TEST(AcctMgrWizard, RoutesByMode)
{
    using P = TAcctMgrPage;
    using M = TAcctMgrMode;
    const struct
    {
        P page;
        M mode;
        P next;
        P back;
    } cases[] = {
        {P::Action, M::Attach, P::Website, P::None},     {P::Action, M::Update, P::Locations, P::None},
        {P::Action, M::Detach, P::Locations, P::None},   {P::Website, M::Attach, P::Locations, P::Action},
        {P::Locations, M::Attach, P::Login, P::Website}, {P::Locations, M::Update, P::Finish, P::Action},
        {P::Locations, M::Detach, P::Finish, P::Action}, {P::Login, M::Attach, P::Finish, P::Locations},
        {P::Finish, M::Attach, P::None, P::Login},       {P::Finish, M::Detach, P::None, P::Locations},
        {P::Finish, M::Update, P::None, P::Locations},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.page) << " in mode " << static_cast<int>(c.mode));
        EXPECT_EQ(AcctMgrNextPage(c.page, c.mode), c.next);
        EXPECT_EQ(AcctMgrBackPage(c.page, c.mode), c.back);
    }
}

// A fresh row reads in progress. Once Result is assigned, even empty, it reads done or the result
// text without its leading newline. The abort flag outranks both.
TEST(AcctMgrWizard, RowStatusSubtitlesAndWait)
{
    TAcctMgrRow row;
    EXPECT_EQ(AcctMgrRowStatus(row, false), "in progress");
    EXPECT_EQ(AcctMgrRowStatus(row, true), "aborted");
    row.Result = "";
    EXPECT_EQ(AcctMgrRowStatus(row, false), "done");
    row.Result = "\nJoined the manager";
    EXPECT_EQ(AcctMgrRowStatus(row, false), "Joined the manager");
    EXPECT_EQ(AcctMgrRowStatus(row, true), "aborted");

    // Only the attach subtitle uses the manager name passed.
    EXPECT_EQ(AcctMgrRunSubtitle(TAcctMgrMode::Attach, "BAM"), "Attaching to BAM");
    EXPECT_EQ(AcctMgrRunSubtitle(TAcctMgrMode::Detach, "BAM"), "Detaching account managers");
    EXPECT_EQ(AcctMgrRunSubtitle(TAcctMgrMode::Update, "BAM"), "Updating account manager informations");

    // Five jobs, four at a time: two rounds of a minute at most.
    EXPECT_EQ(AcctMgrWaitLimit(5, 4), std::chrono::minutes(2));
    // The expected minutes fit jobs divided by the limit, rounded down, plus one: 3/4 gives 0+1,
    // 5/4 gives 1+1 and 8/4 gives 2+1. So an exact multiple still gets a spare minute.
    EXPECT_EQ(AcctMgrWaitLimit(3, 4), std::chrono::minutes(1));
    EXPECT_EQ(AcctMgrWaitLimit(8, 4), std::chrono::minutes(3));

    // What the client turns into the manager's password hash: MD5 of password and lower-cased name.
    EXPECT_EQ(AcctMgrPasswordHash("Me", "clearpw"), "hash:3a1a8e1aa618ec990e3dd9a22ceb01b4");
}

// The first project uses an entity and a padded CDATA description; the second has escaped angle
// brackets and no platforms element. The account_manager element is not a project, so loading
// gives the placeholder plus two entries.
constexpr const char* kClientList = R"(<?xml version="1.0" encoding="UTF-8" ?>
<projects>
<project>
    <name>Alpha &amp; Co</name>
    <url>http://alpha.example/</url>
    <specific_area>Physics</specific_area>
    <description><![CDATA[  Looks at particles. ]]></description>
    <home>Alpha University</home>
    <platforms><name>x86_64-pc-linux-gnu</name></platforms>
</project>
<project>
    <name>Beta</name>
    <url>https://beta.example/</url>
    <specific_area>Biology</specific_area>
    <description>Cells &lt;and&gt; more</description>
    <home>Beta Lab</home>
</project>
<account_manager><name>Manager</name><url>http://manager.example/</url></account_manager>
</projects>
)";

// Before loading, only the placeholder entry 0 exists; loaded projects follow from 1 in file
// order. LoadReply takes the list inside the RPC reply element. Labels join home and specific area
// with a dash and trim and unescape the description.
TEST(ProjectChoice, EntriesLabelsAndFocus)
{
    TProjectChoice choice;
    EXPECT_EQ(choice.EntryCount(), 1u);
    EXPECT_EQ(choice.EntryText(0), "- not listed project -");
    EXPECT_EQ(choice.Labels(0).Goal, "The URL of the project website can be entered at the next page.");
    ASSERT_EQ(choice.LoadReply(std::string("<boinc_gui_rpc_reply>\n") + kClientList + "</boinc_gui_rpc_reply>\n"),
              TProjectChoice::TLoad::Loaded);
    ASSERT_EQ(choice.EntryCount(), 3u);
    EXPECT_EQ(choice.EntryText(1), "Alpha & Co");
    EXPECT_EQ(choice.EntryText(2), "Beta");

    const TProjectLabels alpha = choice.Labels(1);
    EXPECT_EQ(alpha.Name, "Alpha & Co");
    EXPECT_EQ(alpha.Home, "Alpha University - Physics");
    EXPECT_EQ(alpha.Goal, "Looks at particles.");
    EXPECT_EQ(alpha.Url, "http://alpha.example/");
    EXPECT_EQ(choice.Labels(2).Goal, "Cells <and> more");
    const TProjectLabels none = choice.Labels(0);
    EXPECT_EQ(none.Name + none.Home + none.Url, "");

    // The focused entry follows the address field exactly.
    EXPECT_EQ(choice.EntryOfUrl("https://beta.example/"), 2u);
    // A missing trailing slash, an upper-case scheme or a bare scheme matches no project and falls
    // back to 0, the placeholder, not to an error.
    EXPECT_EQ(choice.EntryOfUrl("https://beta.example"), 0u);
    EXPECT_EQ(choice.EntryOfUrl("HTTP://alpha.example/"), 0u);
    EXPECT_EQ(choice.EntryOfUrl("http://"), 0u);
}

// LoadFiles tries its paths in order and stops at the first that gives projects. A missing file or
// an empty list passes on to the next. A file broken partway is kept as far as it was read and
// reported as Faulty.
TEST(ProjectChoice, SourcesInOrderAndFaultyLists)
{
    TSandbox sandbox;
    const std::string own = sandbox.File("own.xml");
    const std::string system = sandbox.File("system.xml");
    ASSERT_TRUE(WriteFileAtomic(system, kClientList));

    TProjectChoice choice;
    EXPECT_EQ(choice.LoadFiles({sandbox.File("none.xml"), system}), TProjectChoice::TLoad::Loaded);
    EXPECT_EQ(choice.EntryCount(), 3u);

    // An empty list counts as none; the next file serves.
    ASSERT_TRUE(WriteFileAtomic(own, "<projects/>\n"));
    TProjectChoice fallback;
    EXPECT_EQ(fallback.LoadFiles({own, system}), TProjectChoice::TLoad::Loaded);

    // A list cut off inside its second project keeps the first, and says so on entry 0.
    const std::string text = kClientList;
    // The cut falls just before the second project's name, so the file ends inside an open project
    // element.
    ASSERT_TRUE(WriteFileAtomic(own, text.substr(0, text.find("<name>Beta"))));
    TProjectChoice cut;
    // Faulty does not fall through to the complete system file: the two entries are the
    // placeholder and Alpha.
    EXPECT_EQ(cut.LoadFiles({own, system}), TProjectChoice::TLoad::Faulty);
    EXPECT_EQ(cut.EntryCount(), 2u);
    EXPECT_TRUE(cut.Faulty());
    EXPECT_EQ(cut.Labels(0).Goal, "The list of projects can not be generated due to errors in the projects file.");

    // What a 7.20 client without a list answers.
    TProjectChoice empty;
    // A reply without a projects element and a wholly empty reply both give Missing and leave no
    // projects.
    EXPECT_EQ(empty.LoadReply("<boinc_gui_rpc_reply>\n\n</boinc_gui_rpc_reply>\n"), TProjectChoice::TLoad::Missing);
    EXPECT_EQ(empty.LoadReply(""), TProjectChoice::TLoad::Missing);
    EXPECT_FALSE(empty.HasProjects());
}

} // namespace
} // namespace hm::test
