#pragma once

#include "core/model/project_config.h"
#include "core/wizards/website_check.h"

#include <QLabel>
#include <QWizard>
#include <QWizardPage>
#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QProgressBar;
class QTimer;

namespace hm {

class TComputers;
class TThreadQueue;

// A label that cuts its text with an ellipsis where it does not fit.
class TElidedLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A page whose Next check and completeness the wizard sets.
class TWizardPage : public QWizardPage
{
    Q_OBJECT

public:
    TWizardPage(const char* name, const char* title, const char* subTitle, QWidget* parent = nullptr);

    std::function<bool()> Validate; // Next leaves the page only when it answers true
    std::function<bool()> Complete; // the page's Next or Finish may be pressed

    bool validatePage() override { return !Validate || Validate(); }
    bool isComplete() const override { return !Complete || Complete(); }
    // Entries run on every change of page, Back included.
    void cleanupPage() override {}
    void CompleteChanged() { emit completeChanged(); }
};

// The check list of computers: two columns, a pop-up menu that checks or unchecks every entry.
QListWidget* ComputerCheckList(const char* name, QWidget* parent);
void FillCheckList(QListWidget& list, const std::vector<std::string>& names);
// The names of the checked entries, top to bottom.
std::vector<std::string> CheckedNames(const QListWidget& list);

// The website page of both wizards: the address, the check on a worker with its poll bar, and
// its outcome. Next starts the check; the page is left once the check has succeeded.
class TWebsitePage : public TWizardPage
{
    Q_OBJECT

public:
    using TErrorText = std::function<std::string(bool taken, const TProjectConfig&)>;

    TWebsitePage(TComputers& computers, TThreadQueue& queue, const char* editName, const char* subTitle,
                 const char* hint, TErrorText errorText, TWizardIo io, QWidget* parent = nullptr);

    bool validatePage() override;
    // Follows the check; true while it runs.
    bool Tick();
    void Cancel() { m_check.Cancel(); }
    bool Checking() const { return m_check.Running(); }
    const TProjectConfig& Config() const { return m_config; }
    QLineEdit& UrlEdit() const { return *m_url; }

signals:
    void busyChanged(bool busy);

private:
    TComputers& m_computers;
    TWebsiteCheck m_check;
    TErrorText m_errorText;
    TProjectConfig m_config;
    bool m_passed = false;
    QLineEdit* m_url;
    QProgressBar* m_bar;
    QLabel* m_error;
};

// What both wizards share: the route map on the left, Qt's buttons with the captions the pages
// set, the page entries on every change of page, the timer that follows the workers, and a close
// that cancels whatever runs.
class TWizardBase : public QWizard
{
    Q_OBJECT

public:
    TWizardBase(const char* name, const char* caption, QWidget* parent);

    void done(int result) override;

protected:
    void AddPage(int id, TWizardPage* page);
    TWizardPage& Page(int id) const;
    // Back, Next and Finish off while a step runs (Cancel stays).
    void SetBusy(bool busy);
    bool Busy() const { return m_busy; }
    void SetNextCaption(const QString& caption) { setButtonText(QWizard::NextButton, caption); }
    // Run on every change of page, Back included.
    virtual void EnterPage(int id) = 0;
    // Every 100 ms while the window is open.
    virtual void Tick() = 0;
    // Stops every step under way; nothing of it touches the window afterwards.
    virtual void CancelAll() = 0;
    // Where the route map greys a page out.
    virtual bool OnRoute(int) const { return true; }
    void UpdateRouteMap();

private:
    void ApplyBusy();

    QListWidget* m_routeMap;
    QTimer* m_timer;
    bool m_busy = false;
};

} // namespace hm
