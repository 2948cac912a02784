// The two wizards' windows over computers that answer through a scripted sender: the pages'
// routes, Back entering a page again, the Next captions, the buttons while a step runs, and
// closing while one runs.
#include "core/computers/computers.h"
#include "core/foundation/file_io.h"
#include "core/jobs/thread_queue.h"
#include "core/settings/preferences.h"
#include "gui/wizards/account_manager_wizard.h"
#include "gui/wizards/attach_project_wizard.h"
#include "support/fake_rpc_server.h"
#include "support/fake_tracker.h"
#include "support/sandbox.h"
#include "support/scripted_wizard_requests.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <memory>

namespace hm {

using namespace std::chrono_literals;

// Each private slot is one test case that QTEST_MAIN runs in turn; each builds its own TFixture,
// so no computers, replies or queued jobs carry over from one case to the next.
class WizardsTest : public QObject
{
    Q_OBJECT

    // Computers whose trackers answer as online 7.20 clients; the jobs connect to silent servers
    // and the scripted sender answers for the clients.
    struct TFixture
    {
        // Adds "beta" before "alpha", so when the wizards show "alpha" in row 0 the lists are
        // sorted and not in the order computers were added. Each computer gets its own silent
        // server's port and is made active at once.
        TFixture()
        {
            // Points the client data folder into the sandbox; the attach test writes its project
            // list there before it builds the wizard.
            preferences.ClientData = folder.File("client");
            // Every wizard built from this io sends through the scripted sender, so a test sets
            // f.requests->config or lookup replies before the Next that starts a step.
            io.Requests = requests;
            io.Sleeper = std::make_shared<test::TCountingSleeper>();
            for (const char* name : {"beta", "alpha"}) {
                servers.push_back(std::make_unique<test::TFakeRpcServer>(test::fake::Silent()));
                computers.Add({name, "127.0.0.1", "", servers.back()->Port(), {}, 0})->SetActive(true);
            }
        }

        // Members are built in declaration order: folder and preferences must come before
        // computers, which uses both. The servers are filled only in the constructor body, after
        // computers exists. On destruction the order reverses: queue goes first, then the
        // computers, and the servers after them.
        test::TSandbox folder;
        THMPreferences preferences;
        std::vector<std::unique_ptr<test::TFakeRpcServer>> servers;
        TComputers computers{preferences, test::HeldStateOptions(folder.File("computers.ini"))};
        std::shared_ptr<test::TScriptedRequests> requests = std::make_shared<test::TScriptedRequests>();
        TWizardIo io;
        // Declared last, so it is destroyed first, before the io and computers its jobs were
        // given.
        TThreadQueue queue;
    };

    // Finds a descendant by object name. A missing name ends the whole run through qFatal instead
    // of giving a null pointer, so a renamed widget shows up here and not as a crash later on.
    template <typename Widget> static Widget* Child(const QWidget& window, const char* name)
    {
        auto* child = window.findChild<Widget*>(QString::fromLatin1(name));
        if (child == nullptr) {
            qFatal("no child %s", name);
        }
        return child;
    }
    static QString Text(const QWidget& window, const char* label) { return Child<QLabel>(window, label)->text(); }
    // The row must exist; QListWidget::item gives null for a row outside the list.
    static void Check(QListWidget& list, int row) { list.item(row)->setCheckState(Qt::Checked); }
    // A hidden button can still report enabled, and QWizard hides the buttons a page does not
    // offer, so both checks are needed for a button the user could press.
    static bool Enabled(const QWizard& wizard, QWizard::WizardButton which)
    {
        return wizard.button(which)->isVisible() && wizard.button(which)->isEnabled();
    }

private slots:
    void attachWizardPagesBackAndCaptions()
    {
        TFixture f;
        // The folder is created first because the project list file is written inside it.
        std::filesystem::create_directories(f.folder.File("client"));
        QVERIFY(WriteFileAtomic(f.folder.File("client/all_projects_list.xml"),
                                "<projects>\n<project>\n<name>Loop Test</name>\n<url>http://127.0.0.1:1/loop/</url>\n"
                                "<specific_area>Numbers</specific_area>\n<description>Counts.</description>\n"
                                "<home>Nowhere</home>\n</project>\n</projects>\n"));
        // The config check answers "in progress" here with a count of 2, while the closing test
        // uses -1 for a client that never finishes, so this check keeps polling for a while and
        // then gives its final reply.
        f.requests->config.inProgress = 2;
        f.requests->config.final.error_num = 0;
        // This name comes back later in the computers page subtitle, the login question and the
        // progress subtitle.
        f.requests->config.final.name = "Loop Test";
        // A lookup with no error and an authenticator lets the login step pass; the memo then
        // reads "The account could be verified."
        f.requests->lookup.final.error_num = 0;
        f.requests->lookup.final.authenticator = "key";
        TAttachProjectWizard wizard(f.computers, f.queue, f.preferences, nullptr, f.io);
        wizard.show();
        QCOMPARE(wizard.windowTitle(), QStringLiteral("Attach a project"));
        QCOMPARE(wizard.currentId(), int(TAttachProjectWizard::pageProject));

        // The listed project's address reaches the website page.
        auto* projects = Child<QListWidget>(wizard, "vtProjects");
        // One project from the file plus the fixed "not listed" entry in row 0 gives the two rows.
        QCOMPARE(projects->count(), 2);
        QCOMPARE(projects->item(0)->text(), QStringLiteral("- not listed project -"));
        QCOMPARE(Text(wizard, "lblProjectGoal"),
                 QStringLiteral("The URL of the project website can be entered at the next page."));
        // Row 1 is the project from the file; its <home> and <specific_area> make the label
        // "Nowhere - Numbers".
        projects->setCurrentRow(1);
        QCOMPARE(Text(wizard, "lblProjectHome"), QStringLiteral("Nowhere - Numbers"));
        wizard.next();
        QCOMPARE(wizard.currentId(), int(TAttachProjectWizard::pageWebsite));
        QCOMPARE(Child<QLineEdit>(wizard, "editProjectUrl")->text(), QStringLiteral("http://127.0.0.1:1/loop/"));

        // The check runs beside the window, with Back and Next off, and moves on by itself.
        wizard.next();
        // These are checked right after next() returns, so the check must still be running then.
        // Only Cancel stays usable while it runs.
        QVERIFY(!Enabled(wizard, QWizard::NextButton) && !Enabled(wizard, QWizard::BackButton));
        QVERIFY(Enabled(wizard, QWizard::CancelButton));
        // Either active computer may carry the check, so both openings are accepted.
        QVERIFY(Text(wizard, "txtWebsiteError").startsWith(QStringLiteral("Using computer alpha")) ||
                Text(wizard, "txtWebsiteError").startsWith(QStringLiteral("Using computer beta")));
        // QTRY keeps the event loop turning for up to 10 s while the scripted replies arrive and
        // the page moves on by itself.
        QTRY_COMPARE_WITH_TIMEOUT(wizard.currentId(), int(TAttachProjectWizard::pageLocations), 10000);
        QVERIFY(Enabled(wizard, QWizard::NextButton) && Enabled(wizard, QWizard::BackButton));
        QCOMPARE(wizard.currentPage()->subTitle(), QStringLiteral("Select computers for attaching Loop Test"));

        // Sorted names, nothing checked: Next stays.
        auto* locations = Child<QListWidget>(wizard, "listLocations");
        QCOMPARE(locations->count(), 2);
        QCOMPARE(locations->item(0)->text(), QStringLiteral("alpha"));
        // With no computer checked the wizard stays on the computers page.
        wizard.next();
        QCOMPARE(wizard.currentId(), int(TAttachProjectWizard::pageLocations));
        Check(*locations, 0);
        wizard.next();
        QCOMPARE(wizard.currentId(), int(TAttachProjectWizard::pageLogin));
        QCOMPARE(wizard.buttonText(QWizard::NextButton), QStringLiteral("&Attach"));
        QVERIFY(Child<QRadioButton>(wizard, "radioAttach")->isChecked());
        QVERIFY(!Child<QLineEdit>(wizard, "editUsername")->isVisible());
        QCOMPARE(Text(wizard, "lblExistingAccount"), QStringLiteral("Do you already have an account at Loop Test?"));

        // Back enters the computers page again: refilled, nothing checked, the caption back.
        wizard.back();
        QCOMPARE(wizard.currentId(), int(TAttachProjectWizard::pageLocations));
        QCOMPARE(wizard.buttonText(QWizard::NextButton), QStringLiteral("&Next >"));
        QCOMPARE(locations->item(0)->checkState(), Qt::Unchecked);
        Check(*locations, 1);
        wizard.next();

        // New account: the mismatch empties both password fields and holds the page.
        Child<QRadioButton>(wizard, "radioCreate")->click();
        QVERIFY(Child<QLineEdit>(wizard, "editPasswordConfirm")->isVisible());
        Child<QLineEdit>(wizard, "editEmailAddress")->setText(QStringLiteral("me@example.org"));
        Child<QLineEdit>(wizard, "editPassword")->setText(QStringLiteral("secret-1"));
        Child<QLineEdit>(wizard, "editPasswordConfirm")->setText(QStringLiteral("secret-2"));
        // The two passwords differ, so the page stays, shows the error and empties the password
        // field. The attach run below must therefore type the password again.
        wizard.next();
        QCOMPARE(wizard.currentId(), int(TAttachProjectWizard::pageLogin));
        QCOMPARE(Text(wizard, "txtLoginError"), QStringLiteral("The passwords are not identical, please re-type."));
        QVERIFY(Child<QLineEdit>(wizard, "editPassword")->text().isEmpty());

        // Existing account: the run starts once the progress page shows and ends with Finish.
        Child<QRadioButton>(wizard, "radioAttach")->click();
        Child<QLineEdit>(wizard, "editPassword")->setText(QStringLiteral("secret-1"));
        wizard.next();
        // Next goes straight to the progress page, and the run starts there.
        QCOMPARE(wizard.currentId(), int(TAttachProjectWizard::pageFinish));
        QCOMPARE(wizard.currentPage()->subTitle(), QStringLiteral("Attaching project Loop Test"));
        // Finish shows only once the run has ended. Cancel is hidden by then, while Back stays.
        QTRY_VERIFY_WITH_TIMEOUT(Enabled(wizard, QWizard::FinishButton), 10000);
        QVERIFY(Enabled(wizard, QWizard::BackButton));
        QVERIFY(!wizard.button(QWizard::CancelButton)->isVisible());
        const QString memo = Child<QPlainTextEdit>(wizard, "memoProgress")->toPlainText();
        QCOMPARE(memo, QStringLiteral(
                           "Looking up project account\nThe account could be verified.\nAttaching at beta\ndone."));

        // Back and Next again run it again.
        wizard.back();
        // Back shows Cancel again; the next Next starts a new run.
        QVERIFY(wizard.button(QWizard::CancelButton)->isVisible());
        wizard.next();
        QTRY_VERIFY_WITH_TIMEOUT(Enabled(wizard, QWizard::FinishButton), 10000);
        // The second run's memo equals the first one, not twice its text, so the memo starts empty
        // on each run.
        QCOMPARE(Child<QPlainTextEdit>(wizard, "memoProgress")->toPlainText(), memo);
    }

    void accountManagerRoutesAndCaptions()
    {
        TFixture f;
        // Giving alpha's tracker a manager URL marks it as joined. The Update route then lists
        // only alpha, and the Attach route lists only beta.
        auto* joined = &test::FakeTracker(*f.computers.FindByName("alpha"));
        joined->acct_mgr_info = std::make_unique<TAccountMgrInfo>();
        joined->acct_mgr_info->acct_mgr_url = "http://manager/";
        TAccountManagerWizard wizard(f.computers, f.queue, f.preferences, nullptr, f.io);
        wizard.show();
        QCOMPARE(wizard.windowTitle(), QStringLiteral("Account manager wizard"));
        QVERIFY(Child<QRadioButton>(wizard, "radioAttach")->isChecked());

        // Update skips the website and the login.
        Child<QRadioButton>(wizard, "radioUpdate")->click();
        wizard.next();
        QCOMPARE(wizard.currentId(), int(TAccountManagerWizard::pageLocations));
        QCOMPARE(wizard.buttonText(QWizard::NextButton), QStringLiteral("&Update"));
        auto* list = Child<QListWidget>(wizard, "listComputers");
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QStringLiteral("alpha"));
        // The list's first context action is taken to be "Select all"; it checks the one row.
        list->actions().at(0)->trigger(); // "Select all"
        QCOMPARE(list->item(0)->checkState(), Qt::Checked);
        wizard.next();
        QCOMPARE(wizard.currentId(), int(TAccountManagerWizard::pageFinish));
        QCOMPARE(wizard.currentPage()->subTitle(), QStringLiteral("Updating account manager informations"));
        QTRY_VERIFY_WITH_TIMEOUT(Enabled(wizard, QWizard::FinishButton), 10000);
        // One progress row for each updated computer; column 1 holds its state.
        auto* grid = Child<QTableWidget>(wizard, "vtProgress");
        QCOMPARE(grid->rowCount(), 1);
        QCOMPARE(grid->item(0, 1)->text(), QStringLiteral("done"));

        // Back twice reaches the action page, so the Update route skipped the website and login
        // pages going backwards too. The Update choice is kept.
        wizard.back();
        QCOMPARE(wizard.currentId(), int(TAccountManagerWizard::pageLocations));
        wizard.back();
        QCOMPARE(wizard.currentId(), int(TAccountManagerWizard::pageAction));
        QCOMPARE(wizard.buttonText(QWizard::NextButton), QStringLiteral("&Next >"));
        QVERIFY(Child<QRadioButton>(wizard, "radioUpdate")->isChecked());

        // Attach goes by the website; a project that is no account manager is refused there.
        Child<QRadioButton>(wizard, "radioAttach")->click();
        wizard.next();
        QCOMPARE(wizard.currentId(), int(TAccountManagerWizard::pageWebsite));
        Child<QLineEdit>(wizard, "editAccMgrUrl")->setText(QStringLiteral("manager.example"));
        // A clean config reply that does not set account_manager is what gets the refusal text.
        f.requests->config.final.error_num = 0;
        wizard.next();
        QCOMPARE(Child<QLineEdit>(wizard, "editAccMgrUrl")->text(), QStringLiteral("http://manager.example/"));
        QTRY_COMPARE_WITH_TIMEOUT(Text(wizard, "txtWebsiteError"),
                                  QStringLiteral("Though the website represents a BOINC project, it doesn't contain "
                                                 "an account manager."),
                                  10000);
        QCOMPARE(wizard.currentId(), int(TAccountManagerWizard::pageWebsite));
        // With account_manager set, the same Next passes; the name "Manager" returns in the login
        // subtitle.
        f.requests->config.final.account_manager = true;
        f.requests->config.final.name = "Manager";
        wizard.next();
        QTRY_COMPARE_WITH_TIMEOUT(wizard.currentId(), int(TAccountManagerWizard::pageLocations), 10000);
        QCOMPARE(Child<QListWidget>(wizard, "listComputers")->item(0)->text(), QStringLiteral("beta"));
        // In the Attach route the login page still follows, so the caption stays "&Next >" here,
        // unlike "&Update" before.
        QCOMPARE(wizard.buttonText(QWizard::NextButton), QStringLiteral("&Next >"));
        wizard.next();
        QCOMPARE(wizard.currentId(), int(TAccountManagerWizard::pageLogin));
        QCOMPARE(wizard.buttonText(QWizard::NextButton), QStringLiteral("&Attach"));
        QCOMPARE(wizard.currentPage()->subTitle(), QStringLiteral("Enter your login informations for Manager"));
    }

    // Closing while the check polls a client that never finishes stops the job at once.
    void closingCancelsTheStepUnderWay()
    {
        TFixture f;
        // The sleeper is swapped before the wizard is built from f.io.
        f.io.Sleeper = std::make_shared<TStopSleeper>();
        f.requests->config.inProgress = -1;
        auto wizard = std::make_unique<TAccountManagerWizard>(f.computers, f.queue, f.preferences, nullptr, f.io);
        wizard->show();
        // The default Attach choice leads from the action page to the website page; the second
        // Next starts the check there.
        wizard->next();
        Child<QLineEdit>(*wizard, "editAccMgrUrl")->setText(QStringLiteral("http://manager.example/"));
        wizard->next();
        // Waits until the check is running as exactly one job in the queue.
        QTRY_VERIFY_WITH_TIMEOUT(f.queue.Running() == 1, 10000);
        wizard->reject();
        // Destroying the wizard right after reject must leave no running job within 2 s, even
        // though the client never finishes.
        wizard.reset();
        QTRY_COMPARE_WITH_TIMEOUT(f.queue.Running(), 0, 2000);
    }
};

} // namespace hm

// The class is declared in this .cpp and uses Q_OBJECT, so its moc output is included at the end.
QTEST_MAIN(hm::WizardsTest)
#include "wizards_test.moc"
