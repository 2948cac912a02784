/*
 * Tests the view filters: checklists of projects, users, teams, debug message kinds, project
 * states and task states, saved to and loaded from "filter.ini" in a sandbox, plus on/off switches
 * for each view kept in the program's settings. The cases check the defaults of a new filter, the
 * section order and CRLF layout of the saved file, the repair of sections that do not fit,
 * reloading as an undo, and what HideTask, HideTransfer, HideProject and HideMessage decide from
 * the lists. The last test loads with a registry of fake trackers to show how names from computers
 * that answer join the lists.
 */
#include "core/filters/view_filters.h"
#include "core/foundation/file_io.h"
#include "core/foundation/time_utils.h"
#include "core/model/messages.h"
#include "core/settings/preferences.h"
#include "support/fake_tracker.h"
#include "support/sandbox.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace hm::test {
namespace {

void WriteFile(const std::string& path, const std::string& text)
{
    // Binary mode writes "\n" as it is, so these files have LF line ends, unlike the CRLF files
    // that Save writes.
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> Names(const TFilterList& list)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        names.push_back(list.Name(i));
    }
    return names;
}

class Filters : public ::testing::Test
{
protected:
    TSandbox sandbox;
    // This member is initialised after sandbox because it is declared after it.
    const std::string file = sandbox.File("filter.ini");
};

TEST_F(Filters, NewFilterWithoutFileShowsEverythingAndSavesInTheFileLayout)
{
    TViewFilters filters(file);
    filters.Load();
    // A new filter's project list holds only "---", and it is checked.
    EXPECT_EQ(Names(filters.Projects()), std::vector<std::string>{"---"});
    EXPECT_TRUE(filters.Projects().Checked(0));
    EXPECT_EQ(filters.Teams().Count(), 1u);
    ASSERT_EQ(filters.Debug().Count(), TViewFilters::DefaultDebugKinds().size());
    EXPECT_EQ(filters.Debug().Name(0), "app_msg_receive"); // sorted
    // A new filter has 12 project states and 20 task states.
    EXPECT_EQ(filters.ProjectStatus().Count(), 12u);
    EXPECT_EQ(filters.ResultStatus().Count(), 20u);
    for (const TFilterList* list : {&filters.Debug(), &filters.ProjectStatus(), &filters.ResultStatus()}) {
        for (std::size_t i = 0; i < list->Count(); ++i) {
            EXPECT_TRUE(list->Checked(i)) << list->Section() << " " << i;
        }
    }
    EXPECT_FALSE(filters.OnlyClientWarnings);
    EXPECT_EQ(filters.MessageCount, 1000);

    filters.ResultStatus().SetChecked(rsRunning, false);
    filters.Projects().Add("Einstein@Home", false);
    filters.OnlyClientWarnings = true;
    filters.MessageCount = 250;
    ASSERT_TRUE(filters.Save());

    const std::string text = ReadWholeFile(file).value_or("");
    const std::vector<std::string> order = {"[projects]",      "[debug]",        "[users]",   "[teams]",
                                            "[projectstatus]", "[resultstatus]", "[messages]"};
    std::size_t at = 0;
    for (const std::string& section : order) {
        // Each section is searched from the previous one's position, so the sections must appear
        // in this order.
        const auto found = text.find(section + "\r\n", at);
        ASSERT_NE(found, std::string::npos) << section << " in order";
        at = found;
    }
    EXPECT_NE(text.find("[projects]\r\n---=1\r\nEinstein@Home=0\r\n"), std::string::npos) << text;
    // Project states stop at key 11, so "12=1" can only be in resultstatus; the "11=0" just before
    // it is the unchecked rsRunning.
    EXPECT_NE(text.find("11=0\r\n12=1"), std::string::npos) << text;
    EXPECT_NE(text.find("[messages]\r\nonlyclientwarnings=1\r\ncount=250\r\n"), std::string::npos) << text;

    TViewFilters again(file);
    again.Load();
    EXPECT_FALSE(again.ResultStatus().Checked(rsRunning));
    EXPECT_TRUE(again.ResultStatus().Checked(rsWaitingRun));
    ASSERT_GE(again.Projects().IndexOf("Einstein@Home"), 0);
    // IndexOf returns a signed value, checked to be non-negative above, so it can be cast safely
    // to an index.
    EXPECT_FALSE(again.Projects().Checked(static_cast<std::size_t>(again.Projects().IndexOf("Einstein@Home"))));
    EXPECT_TRUE(again.OnlyClientWarnings);
    EXPECT_EQ(again.MessageCount, 250);
}

TEST_F(Filters, ReloadTakesTheFileMarksBackAndRepairsBrokenSections)
{
    // LF line ends, a resultstatus section with 2 entries, a projectstatus section with 13 entries
    // (0 to 12), and a count that is not a number.
    WriteFile(file, "[projects]\nA=1\nB=0\n[resultstatus]\n0=0\n1=0\n[projectstatus]\n"
                    "0=0\n1=1\n2=1\n3=1\n4=1\n5=1\n6=1\n7=1\n8=1\n9=1\n10=1\n11=0\n12=1\n"
                    "[messages]\ncount=lots\n");
    TViewFilters filters(file);
    filters.Load();
    // Only "1" counts as checked; the list keeps the file's order and gains "---".
    EXPECT_EQ(Names(filters.Projects()), (std::vector<std::string>{"A", "B", "---"}));
    EXPECT_FALSE(filters.Projects().Checked(1));
    // Two task states instead of twenty: not this program's section, every state shown again.
    ASSERT_EQ(filters.ResultStatus().Count(), 20u);
    EXPECT_TRUE(filters.ResultStatus().Checked(0));
    // Project states beyond the twelve are dropped; the twelve keep their marks.
    ASSERT_EQ(filters.ProjectStatus().Count(), 12u);
    EXPECT_FALSE(filters.ProjectStatus().Checked(0));
    EXPECT_FALSE(filters.ProjectStatus().Checked(11));
    // The count is not a number, so the default of 1000 stays.
    EXPECT_EQ(filters.MessageCount, 1000);

    // A change that was never saved is undone by the next load (the window's Cancel).
    filters.Projects().SetChecked(0, false);
    filters.Load();
    EXPECT_TRUE(filters.Projects().Checked(0));
    // The reload does not add "---" a second time.
    EXPECT_EQ(filters.Projects().Count(), 3u);
}

TEST_F(Filters, SwitchesLiveInTheProgramSettings)
{
    // The switches are written to and read from this INI object in memory; it is never saved to
    // disk here.
    TIniFile settings(sandbox.File("hivemeter.ini"));
    TViewFilters filters(file);
    filters.LoadSwitches(settings);
    for (int view = 0; view < kFilterViewCount; ++view) {
        EXPECT_FALSE(filters.UseFilter(static_cast<TFilterView>(view)));
    }
    filters.SetUseFilter(fvTasks, true);
    filters.SetUseFilter(fvMessages, true);
    filters.SaveSwitches(settings);
    // Each view is stored under its number in the "UseFilter" section, as "1" when on and "0" when
    // off.
    EXPECT_EQ(settings.ReadString("UseFilter", "1", ""), "1");
    EXPECT_EQ(settings.ReadString("UseFilter", "0", ""), "0");
    TViewFilters other(file);
    other.LoadSwitches(settings);
    EXPECT_TRUE(other.UseFilter(fvTasks));
    EXPECT_TRUE(other.UseFilter(fvMessages));
    EXPECT_FALSE(other.UseFilter(fvTransfers));
}

TEST_F(Filters, NameTestsOfTasksAndTransfers)
{
    TViewFilters filters(file);
    filters.Load();
    filters.Projects().Add("Hidden", false);
    filters.Projects().Add("Shown", true);
    filters.ResultStatus().SetChecked(rsWaitingRun, false);

    struct TCase
    {
        const char* project;
        TResultState state;
        bool hidden;
    };
    const TCase cases[] = {
        {"Shown", rsRunning, false},   {"Hidden", rsRunning, true},      {"Unlisted", rsRunning, false},
        {"Shown", rsWaitingRun, true}, {"Unlisted", rsWaitingRun, true}, {"", rsRunning, false},
    };
    for (const TCase& c : cases) {
        // A name that is not in the list counts as shown, and an empty project name counts as
        // "---", which is still checked here.
        EXPECT_EQ(filters.HideTask(c.project, c.state), c.hidden) << c.project << " " << int(c.state);
    }
    // Transfers are hidden by project name only, since no state is given.
    EXPECT_TRUE(filters.HideTransfer("Hidden"));
    EXPECT_FALSE(filters.HideTransfer("Unlisted"));

    // "---" stands for the empty name.
    filters.Projects().SetChecked(static_cast<std::size_t>(filters.Projects().IndexOf("---")), false);
    EXPECT_TRUE(filters.HideTask("", rsRunning));
    EXPECT_TRUE(filters.HideTransfer(""));
    EXPECT_FALSE(filters.HideTransfer("Shown"));
}

TEST_F(Filters, HideProjectByNamesAndByEachPairOfStates)
{
    TViewFilters filters(file);
    filters.Load();
    // HideProject is given the client state and a time in file seconds.
    TStateContainer state;
    state.global_prefs = std::make_unique<TGlobalPrefs>();
    const double now = NowFileSeconds();

    TProject plain;
    plain.master_url = "http://a/";
    EXPECT_FALSE(filters.HideProject(plain, state, now));

    // An empty project name is never tested; empty user and team names are "---".
    filters.Projects().SetChecked(0, false);
    // Unchecking "---" in the project list has no effect, because an empty project name is never
    // tested.
    EXPECT_FALSE(filters.HideProject(plain, state, now)) << "no project name";
    filters.Projects().CheckAll();
    filters.Users().SetChecked(0, false);
    EXPECT_TRUE(filters.HideProject(plain, state, now)) << "no user name";
    plain.user_name = "someone";
    EXPECT_FALSE(filters.HideProject(plain, state, now));
    filters.Teams().SetChecked(0, false);
    EXPECT_TRUE(filters.HideProject(plain, state, now)) << "no team name";
    plain.team_name = "a team";
    EXPECT_FALSE(filters.HideProject(plain, state, now));
    filters.Users().CheckAll();
    filters.Teams().CheckAll();

    // Each project state hides the projects it applies to when it is unchecked.
    struct TCase
    {
        const char* what;
        void (*set)(TProject&);
        int applies;
    };
    // The project states come in pairs 2k and 2k+1, and c.applies ^ 1 picks the other one of the
    // pair: 6 ^ 1 is 7 and 3 ^ 1 is 2. Both pending cases use 6.
    const TCase cases[] = {
        {"active", [](TProject&) {}, 0},
        {"suspended", [](TProject& p) { p.suspended_via_gui = true; }, 1},
        {"overworked", [](TProject& p) { p.long_term_debt = -1e6; }, 2},
        {"not overworked", [](TProject&) {}, 3},
        {"no new work", [](TProject& p) { p.dont_request_more_work = true; }, 4},
        {"work fetch on", [](TProject&) {}, 5},
        {"request pending", [](TProject& p) { p.sched_rpc_pending = 1; }, 6},
        {"trickle pending", [](TProject& p) { p.trickle_up_pending = true; }, 6},
        {"nothing pending", [](TProject&) {}, 7},
        {"master fetch", [](TProject& p) { p.master_url_fetch_pending = true; }, 8},
        {"no master fetch", [](TProject&) {}, 9},
        {"backing off", [](TProject& p) { p.min_rpc_time = NowUnixSeconds() + 3600; }, 10},
        {"not backing off", [](TProject&) {}, 11},
    };
    for (const TCase& c : cases) {
        TProject project;
        project.master_url = "http://b/";
        project.project_name = "B";
        c.set(project);
        // The list is checked in full before each step, so an earlier uncheck cannot affect the
        // next test.
        filters.ProjectStatus().CheckAll();
        EXPECT_FALSE(filters.HideProject(project, state, now)) << c.what;
        filters.ProjectStatus().SetChecked(static_cast<std::size_t>(c.applies), false);
        EXPECT_TRUE(filters.HideProject(project, state, now)) << c.what;
        filters.ProjectStatus().CheckAll();
        filters.ProjectStatus().SetChecked(static_cast<std::size_t>(c.applies ^ 1), false);
        EXPECT_FALSE(filters.HideProject(project, state, now)) << c.what << ": the other state of the pair";
    }
}

TEST_F(Filters, HideMessage)
{
    TViewFilters filters(file);
    filters.Load();
    filters.Projects().Add("Hidden", false);
    filters.Debug().SetChecked(static_cast<std::size_t>(filters.Debug().IndexOf("sched_op_debug")), false);

    const auto message = [](std::string project, int priority, std::string body) {
        TMessageDesc m;
        m.project = std::move(project);
        m.priority = priority;
        m.body = std::move(body);
        return m;
    };
    struct TCase
    {
        TMessageDesc message;
        bool hidden;
    };
    // The kind is the bracketed word at the start of the body, matched exactly: a different case
    // or a missing closing bracket does not match, and "cpu_sched" is still checked.
    const TCase cases[] = {
        {message("", 1, "Starting BOINC client"), false},
        {message("Hidden", 1, "Scheduler request completed"), true},
        {message("", 1, "[sched_op_debug] Starting scheduler request"), true},
        {message("", 1, "[Sched_op_debug] exact kinds only"), false},
        {message("", 1, "[cpu_sched] Restarting task"), false},
        {message("", 1, "[no closing bracket"), false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(filters.HideMessage(c.message), c.hidden) << c.message.body;
    }
    // Only the client's warnings and errors, whatever the lists say.
    filters.OnlyClientWarnings = true;
    EXPECT_TRUE(filters.HideMessage(message("", 1, "Starting BOINC client")));
    EXPECT_FALSE(filters.HideMessage(message("", 2, "Disk full")));
    EXPECT_FALSE(filters.HideMessage(message("", 3, "Internal error")));
    // The project list still applies: a warning from an unchecked project stays hidden.
    EXPECT_TRUE(filters.HideMessage(message("Hidden", 2, "Project warning")));
}

// The names of the projects of the computers that answer join the lists unchecked, or all checked
// for a new filter.
TEST_F(Filters, LoadingAddsTheNamesOfTheComputersThatAnswer)
{
    THMPreferences preferences;
    // The computers are added by hand below, so nothing is read from the sandbox file.
    TComputers computers(preferences, HeldStateOptions(sandbox.File("computers.ini")));
    const auto add = [&](const char* name, bool online, const char* project, const char* user, const char* team) {
        TComputer* computer = computers.Add({name, "host-" + std::string(name), "", 31416, {}, 0});
        computer->SetActive(true);
        TFakeTracker& state = FakeTracker(*computer);
        state.online = online;
        TProject& p = state.projects.Add();
        p.master_url = std::string("http://") + project + "/";
        p.project_name = project;
        p.user_name = user;
        p.team_name = team;
    };
    add("one", true, "Zeta", "ann", "");
    add("two", true, "alpha", "", "Blue");
    // This computer is offline, so "Offline", "bob" and "Red" must not join the lists.
    add("three", false, "Offline", "bob", "Red");

    TViewFilters fresh(file);
    fresh.Load(&computers);
    // "alpha" comes before "Zeta", so names are sorted regardless of case (in ASCII 'Z' sorts
    // before 'a'); an empty user or team name appears as "---".
    EXPECT_EQ(Names(fresh.Projects()), (std::vector<std::string>{"---", "alpha", "Zeta"}));
    EXPECT_EQ(Names(fresh.Users()), (std::vector<std::string>{"---", "ann"}));
    EXPECT_EQ(Names(fresh.Teams()), (std::vector<std::string>{"---", "Blue"}));
    EXPECT_TRUE(fresh.Projects().Checked(2)) << "a new filter shows everything";

    // The file already knows "---" and "alpha", so only "Zeta" is new.
    WriteFile(file, "[projects]\n---=1\nalpha=1\n");
    TViewFilters known(file);
    known.Load(&computers);
    // The new name is added after the names from the file.
    EXPECT_EQ(Names(known.Projects()), (std::vector<std::string>{"---", "alpha", "Zeta"}));
    EXPECT_TRUE(known.Projects().Checked(1));
    EXPECT_FALSE(known.Projects().Checked(2)) << "a project that turns up later starts hidden";
    // The unchecked new project hides its tasks.
    EXPECT_TRUE(known.HideTask("Zeta", rsRunning));
}

} // namespace
} // namespace hm::test
