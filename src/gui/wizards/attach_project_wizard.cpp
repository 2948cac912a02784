/*
 * Builds the five pages of the project-attach wizard and drives them through the base class's page
 * entries and 100 ms ticks. The project page's list comes from a TProjectChoice, loaded from the
 * list files named in the preferences or, when those are missing, from a reply fetched by a
 * thread-pool job. Picking a row copies that project's address into the website page, and the
 * check there supplies the Config that the computers, login and finish pages read. Once the finish
 * page shows, the login fields and the checked computers go into TAttachRun, and each tick copies
 * the run's new lines and positions into the memo and bars.
 */
#include "gui/wizards/attach_project_wizard.h"

#include "core/computers/computers.h"
#include "core/foundation/translate.h"
#include "core/jobs/thread_pool.h"
#include "core/jobs/thread_queue.h"
#include "core/log/log.h"
#include "core/wizards/computer_lists.h"
#include "core/wizards/login_check.h"
#include "core/wizards/wizard_texts.h"
#include "gui/foundation/qt_text.h"

#include <QAbstractButton>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace hm {

namespace {

// Both helpers create a child of parent and give it an object name from a Latin-1 string;
// NamedEdit also masks the input when password is true.
QLabel* NamedLabel(const char* name, QWidget* parent, const QString& text = {})
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QLineEdit* NamedEdit(const char* name, QWidget* parent, bool password = false)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    if (password) {
        edit->setEchoMode(QLineEdit::Password);
    }
    return edit;
}

} // namespace

// The website page is built in the initializer list so AddPage can register it. Its busyChanged
// signal feeds SetBusy, so Back, Next and Finish stay off while an address is being checked.
// setStartId makes the project page first, whatever order the ids have.
TAttachProjectWizard::TAttachProjectWizard(TComputers& computers, TThreadQueue& queue,
                                           const THMPreferences& preferences, QWidget* parent, TWizardIo io)
    : TWizardBase("TfrmAttachProjectWizard", N_("Attach a project"), parent), m_computers(computers), m_queue(queue),
      m_preferences(preferences), m_io(io),
      m_website(new TWebsitePage(computers, queue, "editProjectUrl", N_("Enter the project website"),
                                 N_("You may find a list of available projects at the BOINC website."),
                                 ProjectWebsiteError, io, this)),
      m_run(computers, queue, io)
{
    AddPage(pageProject, MakeProjectPage());
    AddPage(pageWebsite, m_website);
    AddPage(pageLocations, MakeLocationsPage());
    AddPage(pageLogin, MakeLoginPage());
    AddPage(pageFinish, MakeFinishPage());
    connect(m_website, &TWebsitePage::busyChanged, this, [this](bool busy) { SetBusy(busy); });
    setStartId(pageProject);
}

// Stops the website check, the run and the list fetch before the members they report into are
// destroyed.
TAttachProjectWizard::~TAttachProjectWizard()
{
    CancelAll();
}

TWizardPage* TAttachProjectWizard::MakeProjectPage()
{
    auto* page = new TWizardPage("pageProject", N_("Project"), N_("Choose a project to attach"), this);
    m_projectList = new QListWidget(page);
    m_projectList->setObjectName(QStringLiteral("vtProjects"));
    QFont bold = m_projectList->font();
    bold.setBold(true);
    bold.setPointSize(10);
    m_projectList->setFont(bold);
    m_projectList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_projectName = NamedLabel("lblProjectName", page);
    QFont nameFont = m_projectName->font();
    nameFont.setBold(true);
    m_projectName->setFont(nameFont);
    m_projectHome = NamedLabel("lblProjectHome", page);
    // A project's description runs to several paragraphs at times: it scrolls.
    auto* goalArea = new QScrollArea(page);
    goalArea->setFrameShape(QFrame::NoFrame);
    goalArea->setWidgetResizable(true);
    m_projectGoal = NamedLabel("lblProjectGoal", goalArea);
    m_projectGoal->setWordWrap(true);
    m_projectGoal->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    goalArea->setWidget(m_projectGoal);
    // With an Ignored horizontal policy a long address cannot widen the page; TElidedLabel cuts it
    // with an ellipsis instead.
    m_projectUrl = new TElidedLabel(page);
    m_projectUrl->setObjectName(QStringLiteral("lblProjectUrl"));
    m_projectUrl->setAlignment(Qt::AlignCenter);
    m_projectUrl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* details = new QVBoxLayout;
    details->addWidget(m_projectName);
    details->addWidget(m_projectHome);
    details->addWidget(goalArea, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(m_projectList, 2);
    top->addLayout(details, 3);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top, 1);
    layout->addWidget(m_projectUrl);

    connect(m_projectList, &QListWidget::currentRowChanged, this, [this](int row) { ShowProject(row); });
    // Copies the shown project's address into the website page only when a project is shown, so an
    // address the user typed there survives an empty selection. It always returns true, so this
    // page never blocks Next.
    page->Validate = [this] {
        if (!m_projectUrl->text().isEmpty()) {
            m_website->UrlEdit().setText(m_projectUrl->text());
        }
        return true;
    };
    return page;
}

TWizardPage* TAttachProjectWizard::MakeLocationsPage()
{
    auto* page = new TWizardPage("pageLocations", N_("Computers"), N_("Select computers"), this);
    m_locationsInfo = NamedLabel("lblLocationsInfo", page);
    m_locationsInfo->setWordWrap(true);
    m_locations = ComputerCheckList("listLocations", page);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_locationsInfo);
    layout->addWidget(m_locations, 1);
    // Next is refused until at least one computer is checked.
    page->Validate = [this] { return !CheckedNames(*m_locations).empty(); };
    return page;
}

TWizardPage* TAttachProjectWizard::MakeLoginPage()
{
    auto* page = new TWizardPage("pageLogin", N_("Login"), N_("Enter user information"), this);
    m_question = NamedLabel("lblExistingAccount", page, Tr("Do you already have an account?"));
    m_existing = new QRadioButton(Tr("Yes, use existing account"), page);
    m_existing->setObjectName(QStringLiteral("radioAttach"));
    m_create = new QRadioButton(Tr("No, create an account"), page);
    m_create->setObjectName(QStringLiteral("radioCreate"));
    m_userLabel = NamedLabel("lblUsername", page, Tr("Username:"));
    m_user = NamedEdit("editUsername", page);
    m_addressLabel = NamedLabel("lblEmailAddress", page, Tr("Email address:"));
    m_address = NamedEdit("editEmailAddress", page);
    auto* passwordLabel = NamedLabel("lblPassword", page, Tr("Password:"));
    m_password = NamedEdit("editPassword", page, true);
    m_confirmLabel = NamedLabel("lblPasswordConfirm", page, Tr("Confirm password:"));
    m_confirm = NamedEdit("editPasswordConfirm", page, true);
    m_loginError = NamedLabel("txtLoginError", page);
    m_loginError->setWordWrap(true);

    auto* layout = new QFormLayout(page);
    layout->addRow(m_question);
    layout->addRow(m_existing);
    layout->addRow(m_create);
    layout->addRow(m_userLabel, m_user);
    layout->addRow(m_addressLabel, m_address);
    layout->addRow(passwordLabel, m_password);
    layout->addRow(m_confirmLabel, m_confirm);
    layout->addRow(m_loginError);

    // Each radio button switches the form between looking up an existing account and creating one;
    // SetCreating shows or hides the fields to match.
    connect(m_existing, &QRadioButton::clicked, this, [this] { SetCreating(false); });
    connect(m_create, &QRadioButton::clicked, this, [this] { SetCreating(true); });
    page->Validate = [this] { return CheckLogin(); };
    return page;
}

TWizardPage* TAttachProjectWizard::MakeFinishPage()
{
    auto* page = new TWizardPage("pageFinish", N_("Process"), N_("Attaching"), this);
    m_memo = new QPlainTextEdit(page);
    m_memo->setObjectName(QStringLiteral("memoProgress"));
    m_memo->setReadOnly(true);
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_overall = new QProgressBar(page);
    m_overall->setObjectName(QStringLiteral("barProgressOverall"));
    m_overall->setTextVisible(false);
    m_task = new QProgressBar(page);
    m_task->setObjectName(QStringLiteral("barProgressTask"));
    m_task->setTextVisible(false);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_memo, 1);
    layout->addWidget(m_overall);
    layout->addWidget(m_task);
    // Finish counts as complete only once the run has finished; TickRun's SetBusy(false) makes the
    // wizard ask this again at that moment.
    page->Complete = [this] { return m_run.Finished(); };
    return page;
}

void TAttachProjectWizard::EnterPage(int id)
{
    // Reset on every entry, because TickRun hides Cancel at the end of a run and the login page
    // renames Next to Attach.
    setOption(QWizard::NoCancelButton, false);
    SetNextCaption(Tr("&Next >"));
    switch (id) {
    case pageProject:
        EnterProjectPage();
        break;
    case pageLocations: {
        const std::string& name = m_website->Config().name;
        // FillCheckList clears the list first, so coming back here with Back rebuilds the
        // candidates for the checked project with every box unchecked.
        FillCheckList(*m_locations, AttachCandidates(m_computers, name));
        m_locationsInfo->setText(
            Tr("This is a list of all computers where the project is not attached to the client."));
        Page(pageLocations)
            .setSubTitle(ToQString(TranslatedFormat(N_("Select computers for attaching %s"), name.c_str())));
        break;
    }
    case pageLogin:
        EnterLoginPage();
        SetNextCaption(Tr("&Attach"));
        break;
    case pageFinish:
        Page(pageFinish)
            .setSubTitle(ToQString(TranslatedFormat(N_("Attaching project %s"), m_website->Config().name.c_str())));
        m_memo->clear();
        m_shownLines = 0;
        // Buttons go off at once, before the deferred start below runs.
        SetBusy(true);
        // The run starts once the page shows.
        QTimer::singleShot(0, this, [this] { StartRun(); });
        break;
    default:
        break;
    }
}

void TAttachProjectWizard::EnterProjectPage()
{
    // The choice is made and loaded only on the first entry; a fetch from a client starts only
    // when the list files are missing. Later entries just refill the list widget.
    if (!m_projects) {
        m_projects = std::make_unique<TProjectChoice>();
        if (m_projects->LoadFiles(ProjectListFiles(m_preferences)) == TProjectChoice::TLoad::Missing) {
            FetchProjectList();
        }
    }
    FillProjects();
}

void TAttachProjectWizard::FillProjects()
{
    // Blocks currentRowChanged while the list is rebuilt and the focused row is set, so
    // ShowProject runs once, explicitly, for that row.
    const QSignalBlocker blocker(m_projectList);
    m_projectList->clear();
    for (std::size_t i = 0; i < m_projects->EntryCount(); ++i) {
        m_projectList->addItem(ToQString(m_projects->EntryText(i)));
    }
    const int focused = static_cast<int>(m_projects->EntryOfUrl(ToUtf8(m_website->UrlEdit().text())));
    m_projectList->setCurrentRow(focused);
    ShowProject(focused);
}

void TAttachProjectWizard::ShowProject(int entry)
{
    // A negative row, such as the -1 reported when the list is empty, or a missing choice leaves
    // the labels as they are.
    if (!m_projects || entry < 0) {
        return;
    }
    const TProjectLabels labels = m_projects->Labels(static_cast<std::size_t>(entry));
    m_projectName->setText(ToQString(labels.Name));
    m_projectHome->setText(ToQString(labels.Home));
    m_projectGoal->setText(ToQString(labels.Goal));
    m_projectUrl->setText(ToQString(labels.Url));
    // While the list fetch is still pending, the first entry's description is replaced by a
    // waiting note; TickProjectList drops the job before refilling, which removes the note.
    if (entry == 0 && m_listJob) {
        m_projectGoal->setText(Tr("The list of projects is being fetched from a client ..."));
    }
}

void TAttachProjectWizard::FetchProjectList()
{
    const TComputer* computer = m_computers.FirstReady(-1);
    // With no computer ready, no fetch starts, m_listJob stays empty and the list keeps what the
    // files gave.
    if (computer == nullptr) {
        return;
    }
    m_listFetch = std::make_unique<TThreadPool>();
    // The reply string is handed to the job by shared pointer; TickProjectList reads it only after
    // the queue holds a message for this job.
    m_listReply = std::make_shared<std::string>();
    m_listJob = m_listFetch->AddJob(m_queue, computer->JobTarget(), ProjectListJob(m_io, m_listReply));
}

void TAttachProjectWizard::TickProjectList()
{
    // Polled every tick; nothing happens until the queue has a message for the pending job.
    if (!m_listJob || !m_queue.FindMessage(*m_listJob)) {
        return;
    }
    m_listJob.reset();
    // Refills when the reply yielded a list, or when the project page is showing, so its waiting
    // note is replaced even on a missing reply; otherwise the next entry to the page refills it.
    if (m_projects->LoadReply(*m_listReply) != TProjectChoice::TLoad::Missing || currentId() == pageProject) {
        FillProjects();
    }
}

void TAttachProjectWizard::EnterLoginPage()
{
    const TLoginForm form = LoginForm(m_website->Config(), false);
    m_question->setText(ToQString(form.Question));
    m_create->setEnabled(form.CreationAllowed);
    // click() emits clicked, so every entry selects the existing-account mode and also runs
    // SetCreating(false).
    m_existing->click();
}

void TAttachProjectWizard::SetCreating(bool creating)
{
    const TLoginForm form = LoginForm(m_website->Config(), creating);
    m_userLabel->setVisible(form.ShowUserName);
    m_user->setVisible(form.ShowUserName);
    m_confirmLabel->setVisible(form.ShowConfirmation);
    m_confirm->setVisible(form.ShowConfirmation);
    m_addressLabel->setText(ToQString(form.AddressLabel));
    // The logon user name is filled in only when the field is empty, so a typed name survives
    // switching modes.
    if (m_user->text().isEmpty()) {
        m_user->setText(ToQString(LogonUserName()));
    }
}

bool TAttachProjectWizard::CheckLogin()
{
    TLoginInput input;
    input.Creating = m_create->isChecked();
    input.Address = ToUtf8(m_address->text());
    input.UserName = ToUtf8(m_user->text());
    input.Password = ToUtf8(m_password->text());
    input.Confirmation = ToUtf8(m_confirm->text());
    // Qualified with hm:: to call the free checking function rather than this member of the same
    // name.
    const TLoginVerdict verdict = hm::CheckLogin(input, m_website->Config());
    m_loginError->setText(ToQString(verdict.Error));
    if (verdict.ClearPasswords) {
        m_password->clear();
        m_confirm->clear();
    }
    // Its answer is the login page's Validate result, so a failing check keeps the wizard on the
    // login page with the error shown.
    return verdict.Passed();
}

void TAttachProjectWizard::StartRun()
{
    // The call is deferred to the event loop, so by the time it runs the finish page may no longer
    // be current; then no run starts.
    if (currentId() != pageFinish) {
        return;
    }
    TAttachRunInput input;
    input.Creating = m_create->isChecked();
    input.Account.url = ToUtf8(m_website->UrlEdit().text());
    input.Account.email_addr = ToUtf8(m_address->text());
    // A user name is sent only when an account is being created; for an existing account it stays
    // empty.
    input.Account.user_name = input.Creating ? ToUtf8(m_user->text()) : std::string();
    input.Account.passwd = ToUtf8(m_password->text());
    input.Computers = CheckedNames(*m_locations);
    m_run.Start(std::move(input));
    m_overall->setRange(0, m_run.OverallMaximum());
    // Ticks once at once so the first lines and positions show without waiting for the timer.
    TickRun();
}

void TAttachProjectWizard::TickRun()
{
    // m_shownLines counts the lines already in the memo, so only new ones are appended; entering
    // the finish page clears both.
    for (; m_shownLines < m_run.Lines().size(); ++m_shownLines) {
        m_memo->appendPlainText(ToQString(m_run.Lines()[m_shownLines]));
    }
    m_overall->setValue(m_run.OverallPosition());
    m_task->setRange(0, m_run.TaskMaximum());
    m_task->setValue(m_run.TaskPosition());
    // Busy() makes this happen once per run: SetBusy(false) re-checks completeness to enable
    // Finish, and Cancel is hidden because nothing is left to cancel.
    if (m_run.Finished() && Busy()) {
        SetBusy(false);
        setOption(QWizard::NoCancelButton, true);
    }
}

void TAttachProjectWizard::Tick()
{
    // The website page is ticked only while its check runs; the list fetch and the run each check
    // their own state.
    if (m_website->Checking()) {
        m_website->Tick();
    }
    TickProjectList();
    if (m_run.Running()) {
        m_run.Tick();
        TickRun();
    }
}

void TAttachProjectWizard::CancelAll()
{
    m_website->Cancel();
    m_run.Cancel();
    if (m_listFetch) {
        m_listFetch->Cancel();
    }
    // Dropping the job id stops TickProjectList from waiting for its message and removes the
    // waiting note from the project page.
    m_listJob.reset();
}

} // namespace hm
