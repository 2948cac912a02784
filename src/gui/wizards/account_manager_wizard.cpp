/*
 * Drives the account manager wizard through its pages: action, website, computers, login and
 * finish. The chosen mode decides which pages are on the route. The action page's Validate stores
 * the mode, and EnterPage prepares each page as it is shown. On the finish page, EnterPage
 * schedules StartRun, which passes the mode, login and checked computers to the run. Tick advances
 * the website check and the run, and ShowRun refreshes the table and bars until the run reports
 * finished. The destructor cancels both.
 */
#include "gui/wizards/account_manager_wizard.h"

#include "core/foundation/translate.h"
#include "core/jobs/thread_queue.h"
#include "core/log/log.h"
#include "core/wizards/computer_lists.h"
#include "core/wizards/wizard_texts.h"
#include "gui/foundation/qt_text.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace hm {

namespace {

// Ties a mode to its radio button's object name and its untranslated caption and explanation.
struct TModeText
{
    TAcctMgrMode mode;
    const char* name;
    const char* caption;
    const char* explanation;
};

// In the order the page shows them.
constexpr TModeText kModes[] = {
    {TAcctMgrMode::Attach, "radioAttach", N_("Attach to an account manager"),
     N_("This will attach an account manager to the clients.")},
    {TAcctMgrMode::Update, "radioUpdate", N_("Update the account manager"),
     N_("Here you can force the synchronization between a client and the attached account manager.")},
    {TAcctMgrMode::Detach, "radioDetach", N_("Detach the account manager"),
     N_("Detaching will remove the connection between a client and the account manager. The projects attached "
        "through the account manager will stay.")},
};

} // namespace

TAccountManagerWizard::TAccountManagerWizard(TComputers& computers, TThreadQueue& queue, const THMPreferences&,
                                             QWidget* parent, TWizardIo io)
    : TWizardBase("TfrmAccountManager", N_("Account manager wizard"), parent), m_computers(computers),
      m_website(new TWebsitePage(computers, queue, "editAccMgrUrl", N_("Enter the account manager website"),
                                 N_("You may find a list of available account managers at the BOINC website."),
                                 AcctMgrWebsiteError, io, this)),
      m_run(computers, queue, io)
{
    AddPage(pageAction, MakeActionPage());
    AddPage(pageWebsite, m_website);
    AddPage(pageLocations, MakeLocationsPage());
    AddPage(pageLogin, MakeLoginPage());
    AddPage(pageFinish, MakeFinishPage());
    // The website page's busy state becomes the wizard's busy state.
    connect(m_website, &TWebsitePage::busyChanged, this, [this](bool busy) { SetBusy(busy); });
    setStartId(pageAction);
}

TAccountManagerWizard::~TAccountManagerWizard()
{
    // Cancels any website check and any run still going when the wizard is destroyed.
    CancelAll();
}

TWizardPage* TAccountManagerWizard::MakeActionPage()
{
    auto* page = new TWizardPage("pageAction", N_("Start"), N_("What do you want to do?"), this);
    auto* layout = new QVBoxLayout(page);
    for (const TModeText& mode : kModes) {
        // The table texts are only marked with N_; they are translated here at run time with Tr.
        auto* button = new QRadioButton(Tr(mode.caption), page);
        button->setObjectName(QString::fromLatin1(mode.name));
        // Buttons are stored by the mode's integer value, so Validate and EnterPage can map
        // between mode and button by index.
        m_modeButtons[static_cast<int>(mode.mode)] = button;
        auto* explanation = new QLabel(Tr(mode.explanation), page);
        explanation->setWordWrap(true);
        explanation->setContentsMargins(24, 0, 0, 8);
        layout->addWidget(button);
        layout->addWidget(explanation);
    }
    layout->addStretch(1);
    page->Validate = [this] {
        // The first checked button sets the mode. If none is checked, validation fails and the
        // wizard stays on this page.
        for (int mode = 0; mode < 3; ++mode) {
            if (m_modeButtons[mode]->isChecked()) {
                m_mode = static_cast<TAcctMgrMode>(mode);
                // The route is recomputed whenever the mode changes, because the pages on it
                // depend on the mode.
                UpdateRouteMap();
                return true;
            }
        }
        return false;
    };
    return page;
}

TWizardPage* TAccountManagerWizard::MakeLocationsPage()
{
    auto* page = new TWizardPage("pageLocations", N_("Computers"), N_("Select the computers"), this);
    m_locationsInfo = new QLabel(page);
    m_locationsInfo->setObjectName(QStringLiteral("lblLocationsInfo"));
    m_locationsInfo->setWordWrap(true);
    m_locations = ComputerCheckList("listComputers", page);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_locationsInfo);
    layout->addWidget(m_locations, 1);
    return page;
}

TWizardPage* TAccountManagerWizard::MakeLoginPage()
{
    auto* page = new TWizardPage("pageLogin", N_("Login"), N_("Enter your account informations"), this);
    m_user = new QLineEdit(page);
    m_user->setObjectName(QStringLiteral("editUsername"));
    m_password = new QLineEdit(page);
    m_password->setObjectName(QStringLiteral("editPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    auto* layout = new QFormLayout(page);
    layout->addRow(Tr("Username:"), m_user);
    layout->addRow(Tr("Password:"), m_password);
    return page;
}

TWizardPage* TAccountManagerWizard::MakeFinishPage()
{
    auto* page = new TWizardPage("pageFinish", N_("Process"), "", this);
    m_grid = new QTableWidget(0, 2, page);
    m_grid->setObjectName(QStringLiteral("vtProgress"));
    m_grid->setHorizontalHeaderLabels({Tr("Computer"), Tr("Status")});
    m_grid->setColumnWidth(0, 100);
    m_grid->setColumnWidth(1, 289);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->verticalHeader()->hide();
    m_grid->setShowGrid(true);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setWordWrap(true);
    m_overall = new QProgressBar(page);
    m_overall->setObjectName(QStringLiteral("barProgressOverall"));
    m_overall->setTextVisible(false);
    m_time = new QProgressBar(page);
    m_time->setObjectName(QStringLiteral("barProgress"));
    m_time->setTextVisible(false);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_overall);
    layout->addWidget(m_time);
    // The finish page counts as complete only after ShowRun sees the run finish and clears
    // m_running.
    page->Complete = [this] { return !m_running; };
    return page;
}

int TAccountManagerWizard::nextId() const
{
    // The next page comes from AcctMgrNextPage, given the current page and mode.
    const TAcctMgrPage next = AcctMgrNextPage(static_cast<TAcctMgrPage>(currentId()), m_mode);
    return static_cast<int>(next);
}

bool TAccountManagerWizard::OnRoute(int id) const
{
    // Only Attach visits the website and login pages; Update and Detach skip both.
    return m_mode == TAcctMgrMode::Attach || (id != pageWebsite && id != pageLogin);
}

QString TAccountManagerWizard::ModeCaption() const
{
    switch (m_mode) {
    case TAcctMgrMode::Attach:
        return Tr("&Attach");
    case TAcctMgrMode::Detach:
        return Tr("&Detach");
    case TAcctMgrMode::Update:
        return Tr("&Update");
    }
    // Reached only for a mode value outside the three enumerators.
    return Tr("&Next >");
}

void TAccountManagerWizard::EnterPage(int id)
{
    // Each page entry re-enables Cancel and resets the Next caption, because ShowRun hides Cancel
    // once a run finishes.
    setOption(QWizard::NoCancelButton, false);
    SetNextCaption(Tr("&Next >"));
    switch (id) {
    case pageAction:
        // Returning to the action page re-checks the button of the mode last chosen.
        m_modeButtons[static_cast<int>(m_mode)]->setChecked(true);
        break;
    case pageLocations:
        // For Attach, the list holds computers not yet connected to an account manager; for the
        // other modes, those already connected.
        FillCheckList(*m_locations, AcctMgrCandidates(m_computers, m_mode != TAcctMgrMode::Attach));
        if (m_mode == TAcctMgrMode::Attach) {
            m_locationsInfo->setText(Tr("This is a list of all computers with a client not connected to an account "
                                        "manager."));
        } else {
            m_locationsInfo->setText(Tr("This is a list of all computers with a client connected to an account "
                                        "manager."));
            // For Update and Detach this is the last page before the run, so Next carries the
            // action's name.
            SetNextCaption(ModeCaption());
        }
        break;
    case pageLogin:
        Page(pageLogin).setSubTitle(
            ToQString(TranslatedFormat(N_("Enter your login informations for %s"), m_website->Config().name.c_str())));
        // For Attach, login is the last page before the run, so Next carries the action's name.
        SetNextCaption(ModeCaption());
        break;
    case pageFinish:
        Page(pageFinish).setSubTitle(ToQString(AcctMgrRunSubtitle(m_mode, m_website->Config().name)));
        m_grid->setRowCount(0);
        // m_running is set before the run starts, so the page stays incomplete and Tick starts
        // driving the run.
        m_running = true;
        SetBusy(true);
        // Starts the run through a zero timer, so the page is shown first. StartRun returns early
        // if the user has left the page by then.
        QTimer::singleShot(0, this, [this] { StartRun(); });
        break;
    default:
        break;
    }
}

void TAccountManagerWizard::StartRun()
{
    if (currentId() != pageFinish) {
        return;
    }
    TAcctMgrLogin login;
    // Only Attach sends credentials; Update and Detach pass an empty login.
    if (m_mode == TAcctMgrMode::Attach) {
        login.Url = ToUtf8(m_website->UrlEdit().text());
        login.Name = ToUtf8(m_user->text());
        login.Password = ToUtf8(m_password->text());
    }
    m_run.Start(m_mode, login, CheckedNames(*m_locations));
    m_grid->setRowCount(static_cast<int>(m_run.Rows().size()));
    for (std::size_t i = 0; i < m_run.Rows().size(); ++i) {
        m_grid->setItem(static_cast<int>(i), 0, new QTableWidgetItem(ToQString(m_run.Rows()[i].Computer)));
        // Each status cell is created empty here so that ShowRun can set its text without checking
        // for a null item.
        m_grid->setItem(static_cast<int>(i), 1, new QTableWidgetItem);
    }
    m_overall->setRange(0, static_cast<int>(m_run.Rows().size()));
    // The time bar spans the run's wait limit in that duration's own count units.
    m_time->setRange(0, static_cast<int>(m_run.WaitLimit().count()));
    ShowRun();
}

void TAccountManagerWizard::ShowRun()
{
    for (std::size_t i = 0; i < m_run.Rows().size(); ++i) {
        m_grid->item(static_cast<int>(i), 1)->setText(ToQString(m_run.Status(i)));
    }
    m_grid->resizeRowsToContents();
    m_overall->setValue(m_run.DoneCount());
    // Waited time is clamped to the limit, so the bar never passes its maximum.
    m_time->setValue(static_cast<int>(std::min(m_run.Waited(), m_run.WaitLimit()).count()));
    if (m_run.Finished()) {
        m_running = false;
        // On finish, the time bar is filled even if the wait ended early.
        m_time->setValue(m_time->maximum());
        SetBusy(false);
        setOption(QWizard::NoCancelButton, true);
    }
}

void TAccountManagerWizard::Tick()
{
    // The website page is ticked only while it is checking.
    if (m_website->Checking()) {
        m_website->Tick();
    }
    if (m_running) {
        // Polls the run and refreshes the display only while a run is in progress.
        m_run.Tick();
        ShowRun();
    }
}

void TAccountManagerWizard::CancelAll()
{
    m_website->Cancel();
    m_run.Cancel();
}

} // namespace hm
