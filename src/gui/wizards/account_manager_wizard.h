#pragma once

#include "core/wizards/acct_mgr_run.h"
#include "gui/wizards/wizard_base.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QRadioButton;
class QTableWidget;

namespace hm {

class THMPreferences;

// "Account manager wizard": joins the clients of the chosen computers to an account manager,
// makes them synchronise with the one they joined, or leaves it. One job per computer on the job
// queue; a grid shows each computer's outcome. The window stays responsive and cancels the jobs
// when it closes.
class TAccountManagerWizard : public TWizardBase
{
    Q_OBJECT

public:
    enum TPageId
    {
        pageAction = static_cast<int>(TAcctMgrPage::Action),
        pageWebsite = static_cast<int>(TAcctMgrPage::Website),
        pageLocations = static_cast<int>(TAcctMgrPage::Locations),
        pageLogin = static_cast<int>(TAcctMgrPage::Login),
        pageFinish = static_cast<int>(TAcctMgrPage::Finish),
    };

    TAccountManagerWizard(TComputers& computers, TThreadQueue& queue, const THMPreferences& preferences,
                          QWidget* parent = nullptr, TWizardIo io = {});
    ~TAccountManagerWizard() override;

    int nextId() const override;
    TAcctMgrMode Mode() const { return m_mode; }
    const TAcctMgrRun& Run() const { return m_run; }

protected:
    void EnterPage(int id) override;
    void Tick() override;
    void CancelAll() override;
    bool OnRoute(int id) const override;

private:
    TWizardPage* MakeActionPage();
    TWizardPage* MakeLocationsPage();
    TWizardPage* MakeLoginPage();
    TWizardPage* MakeFinishPage();
    QString ModeCaption() const;
    void StartRun();
    void ShowRun();

    TComputers& m_computers;
    TAcctMgrMode m_mode = TAcctMgrMode::Attach;
    TWebsitePage* m_website;
    TAcctMgrRun m_run;
    bool m_running = false;

    QRadioButton* m_modeButtons[3] = {};
    QLabel* m_locationsInfo = nullptr;
    QListWidget* m_locations = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QTableWidget* m_grid = nullptr;
    QProgressBar* m_overall = nullptr;
    QProgressBar* m_time = nullptr;
};

} // namespace hm
