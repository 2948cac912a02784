#pragma once

#include "core/jobs/job.h"
#include "core/wizards/attach_run.h"
#include "core/wizards/project_choice.h"
#include "gui/wizards/wizard_base.h"

#include <memory>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QRadioButton;

namespace hm {

class THMPreferences;
class TThreadPool;

// "Attach a project": picks a project (from the clients' list of known projects, or by its
// address), has a client check the address, takes the computers that lack the project and the
// account, looks the account up or creates it through one client and attaches every chosen
// computer with its key. Every request runs on the job queue; the window stays responsive and
// cancels them when it closes.
class TAttachProjectWizard : public TWizardBase
{
    Q_OBJECT

public:
    enum TPageId
    {
        pageProject,
        pageWebsite,
        pageLocations,
        pageLogin,
        pageFinish,
    };

    TAttachProjectWizard(TComputers& computers, TThreadQueue& queue, const THMPreferences& preferences,
                         QWidget* parent = nullptr, TWizardIo io = {});
    ~TAttachProjectWizard() override;

    const TAttachRun& Run() const { return m_run; }

protected:
    void EnterPage(int id) override;
    void Tick() override;
    void CancelAll() override;

private:
    TWizardPage* MakeProjectPage();
    TWizardPage* MakeLocationsPage();
    TWizardPage* MakeLoginPage();
    TWizardPage* MakeFinishPage();

    void EnterProjectPage();
    void FillProjects();
    void ShowProject(int entry);
    void FetchProjectList();
    void TickProjectList();
    void EnterLoginPage();
    void SetCreating(bool creating);
    bool CheckLogin();
    void StartRun();
    void TickRun();

    TComputers& m_computers;
    TThreadQueue& m_queue;
    const THMPreferences& m_preferences;
    TWizardIo m_io;
    TWebsitePage* m_website;
    TAttachRun m_run;

    std::unique_ptr<TProjectChoice> m_projects; // made on the first entry to the project page
    std::unique_ptr<TThreadPool> m_listFetch;
    std::optional<TJobID> m_listJob;
    std::shared_ptr<std::string> m_listReply;

    QListWidget* m_projectList = nullptr;
    QLabel* m_projectName = nullptr;
    QLabel* m_projectHome = nullptr;
    QLabel* m_projectGoal = nullptr;
    QLabel* m_projectUrl = nullptr;

    QLabel* m_locationsInfo = nullptr;
    QListWidget* m_locations = nullptr;

    QLabel* m_question = nullptr;
    QRadioButton* m_existing = nullptr;
    QRadioButton* m_create = nullptr;
    QLabel* m_userLabel = nullptr;
    QLineEdit* m_user = nullptr;
    QLabel* m_addressLabel = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_confirmLabel = nullptr;
    QLineEdit* m_confirm = nullptr;
    QLabel* m_loginError = nullptr;

    QPlainTextEdit* m_memo = nullptr;
    QProgressBar* m_overall = nullptr;
    QProgressBar* m_task = nullptr;
    std::size_t m_shownLines = 0;
};

} // namespace hm
