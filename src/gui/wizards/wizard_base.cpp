/*
 * Holds the machinery both wizards share. TWizardBase puts a route-map list beside the pages,
 * calls the subclass's EnterPage on each page change and runs Tick from a 100 ms timer; done stops
 * the timer and cancels the workers. TWizardPage lets each owner plug in Validate and Complete
 * callbacks. TWebsitePage turns Next into a two-pass gate: the first press starts a TWebsiteCheck
 * and returns false, Tick follows the check, and on success it marks the page passed and presses
 * Next itself so the second validatePage lets the wizard through. The check-list helpers keep each
 * computer's exact name in UserRole.
 */
#include "gui/wizards/wizard_base.h"

#include "core/foundation/text_utils.h"
#include "core/foundation/translate.h"
#include "core/wizards/wizard_texts.h"
#include "gui/foundation/qt_text.h"

#include <QAbstractButton>
#include <QAction>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace hm {

namespace {

constexpr int kTickMs = 100;

} // namespace

// Paints the text in the label's own colour and alignment, cut at the right with an ellipsis to
// the width of the contents rectangle.
void TElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(area, static_cast<int>(alignment()),
                     fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

TWizardPage::TWizardPage(const char* name, const char* title, const char* subTitle, QWidget* parent)
    : QWizardPage(parent)
{
    setObjectName(QString::fromLatin1(name));
    setTitle(Tr(title));
    // An empty subtitle is not passed to Tr; the page then has no subtitle.
    setSubTitle(*subTitle != 0 ? Tr(subTitle) : QString());
}

QListWidget* ComputerCheckList(const char* name, QWidget* parent)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    // Two columns: the entries flow down and wrap into the next column.
    list->setFlow(QListView::TopToBottom);
    list->setWrapping(true);
    list->setResizeMode(QListView::Adjust);
    // The grid cell of 240 by 22 pixels sets the column width and row height used by the wrapping
    // flow.
    list->setGridSize(QSize(240, 22));
    // Makes the two actions added below the list's right-click menu.
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
    const auto checkAll = [list](Qt::CheckState state) {
        for (int i = 0; i < list->count(); ++i) {
            list->item(i)->setCheckState(state);
        }
    };
    auto* selectAll = new QAction(Tr("&Select all"), list);
    QObject::connect(selectAll, &QAction::triggered, list, [checkAll] { checkAll(Qt::Checked); });
    auto* unselectAll = new QAction(Tr("&Unselect all"), list);
    QObject::connect(unselectAll, &QAction::triggered, list, [checkAll] { checkAll(Qt::Unchecked); });
    list->addAction(selectAll);
    list->addAction(unselectAll);
    return list;
}

void FillCheckList(QListWidget& list, const std::vector<std::string>& names)
{
    list.clear();
    for (const std::string& name : names) {
        auto* item = new QListWidgetItem(ToQString(name), &list);
        // The raw bytes of the name are kept as item data, so CheckedNames returns exactly the
        // string given here, whatever the displayed text became.
        item->setData(Qt::UserRole, QByteArray::fromStdString(name));
        // Without ItemIsSelectable a click only toggles the check box.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

std::vector<std::string> CheckedNames(const QListWidget& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.count(); ++i) {
        if (list.item(i)->checkState() == Qt::Checked) {
            names.push_back(list.item(i)->data(Qt::UserRole).toByteArray().toStdString());
        }
    }
    return names;
}

TWebsitePage::TWebsitePage(TComputers& computers, TThreadQueue& queue, const char* editName, const char* subTitle,
                           const char* hint, TErrorText errorText, TWizardIo io, QWidget* parent)
    : TWizardPage("pageWebsite", N_("Website"), subTitle, parent), m_computers(computers),
      m_check(queue, std::move(io)), m_errorText(std::move(errorText)),
      m_url(new QLineEdit(QStringLiteral("http://"), this)), m_bar(new QProgressBar(this)), m_error(new QLabel(this))
{
    m_url->setObjectName(QString::fromLatin1(editName));
    m_bar->setObjectName(QStringLiteral("barWebsitePoll"));
    m_bar->setRange(0, kWebsitePolls);
    m_bar->setFormat(Tr("Please wait ..."));
    m_bar->hide();
    m_error->setObjectName(QStringLiteral("txtWebsiteError"));
    m_error->setWordWrap(true);
    auto* layout = new QFormLayout(this);
    layout->addRow(Tr("URL:"), m_url);
    layout->addRow(m_bar);
    auto* hintLabel = new QLabel(Tr(hint), this);
    hintLabel->setWordWrap(true);
    layout->addRow(hintLabel);
    layout->addRow(m_error);
}

// Two passes: after a successful check Tick sets m_passed and calls next(), which lands here
// again; that second call clears the flag and lets the wizard leave.
bool TWebsitePage::validatePage()
{
    if (m_passed) {
        m_passed = false;
        return true;
    }
    // While a check runs, further presses of Next are ignored.
    if (m_check.Running()) {
        return false;
    }
    const std::string url = CanonicalUrl(ToUtf8(m_url->text()));
    m_url->setText(ToQString(url));
    if (url.size() <= 7) {
        return false;
    }
    // When no client can run the check, its text is shown and the page stays.
    if (!m_check.Start(m_computers, url)) {
        m_error->setText(ToQString(NoVerifierText()));
        return false;
    }
    m_error->setText(ToQString(VerifierText(m_check.Computer(), m_check.ClientVersion())));
    m_bar->setValue(0);
    m_bar->show();
    // Returning false after starting keeps the page; Tick later decides whether it is left.
    emit busyChanged(true);
    return false;
}

bool TWebsitePage::Tick()
{
    if (!m_check.Running()) {
        return false;
    }
    m_bar->setValue(m_check.Polls());
    // An empty outcome means the check is still pending, so the page keeps ticking.
    std::optional<TWebsiteOutcome> outcome = m_check.Collect();
    if (!outcome) {
        return true;
    }
    m_bar->hide();
    // The owning wizard's error function decides; an empty text means the address passed, and only
    // then is the Config kept.
    const std::string error = m_errorText(outcome->Taken, outcome->Config);
    m_error->setText(ToQString(error));
    emit busyChanged(false);
    if (error.empty()) {
        m_config = outcome->Config;
        m_passed = true;
        wizard()->next();
    }
    return false;
}

TWizardBase::TWizardBase(const char* name, const char* caption, QWidget* parent)
    : QWizard(parent), m_routeMap(new QListWidget(this)), m_timer(new QTimer(this))
{
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(Tr(caption));
    setWizardStyle(QWizard::ModernStyle);
    setOption(QWizard::NoBackButtonOnStartPage, true);
    setButtonText(QWizard::BackButton, Tr("< &Back"));
    setButtonText(QWizard::NextButton, Tr("&Next >"));
    setButtonText(QWizard::FinishButton, Tr("&Finish"));
    setButtonText(QWizard::CancelButton, Tr("Cancel"));
    m_routeMap->setObjectName(QStringLiteral("routeMap"));
    m_routeMap->setSelectionMode(QAbstractItemView::NoSelection);
    m_routeMap->setFocusPolicy(Qt::NoFocus);
    m_routeMap->setFixedWidth(130);
    m_routeMap->setFrameShape(QFrame::NoFrame);
    m_routeMap->setStyleSheet(QStringLiteral("background: transparent"));
    setSideWidget(m_routeMap);
    resize(720, 470);
    // Ids below zero are skipped. EnterPage runs first so the route map and the disabled buttons
    // reflect what it changed; ApplyBusy applies the busy state again after the page change.
    connect(this, &QWizard::currentIdChanged, this, [this](int id) {
        if (id >= 0) {
            EnterPage(id);
            UpdateRouteMap();
            ApplyBusy();
        }
    });
    connect(m_timer, &QTimer::timeout, this, [this] { Tick(); });
    m_timer->start(kTickMs);
}

void TWizardBase::AddPage(int id, TWizardPage* page)
{
    setPage(id, page);
    // One route-map entry per page, in the order of AddPage, with the page id in UserRole; no
    // flags, so it can be neither selected nor clicked.
    auto* item = new QListWidgetItem(page->title(), m_routeMap);
    item->setFlags(Qt::NoItemFlags);
    item->setData(Qt::UserRole, id);
}

TWizardPage& TWizardBase::Page(int id) const
{
    // Assumes the page with that id was added through AddPage, and so is a TWizardPage.
    return *static_cast<TWizardPage*>(page(id));
}

void TWizardBase::UpdateRouteMap()
{
    for (int i = 0; i < m_routeMap->count(); ++i) {
        QListWidgetItem* item = m_routeMap->item(i);
        const int id = item->data(Qt::UserRole).toInt();
        QFont font = m_routeMap->font();
        font.setBold(id == currentId());
        item->setFont(font);
        // The current page is bold; a page that OnRoute rejects is drawn in the disabled text
        // colour.
        item->setForeground(palette().color(OnRoute(id) ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    }
}

void TWizardBase::SetBusy(bool busy)
{
    m_busy = busy;
    if (!busy && currentPage() != nullptr) {
        // The wizard works out again what may be pressed.
        static_cast<TWizardPage*>(currentPage())->CompleteChanged();
    }
    // ApplyBusy only ever disables; buttons come back through the wizard's own completeness check
    // above.
    ApplyBusy();
}

void TWizardBase::ApplyBusy()
{
    if (m_busy) {
        for (QWizard::WizardButton which : {QWizard::BackButton, QWizard::NextButton, QWizard::FinishButton}) {
            button(which)->setEnabled(false);
        }
    }
}

void TWizardBase::done(int result)
{
    // The timer stops before CancelAll so no Tick runs while or after the workers are cancelled.
    m_timer->stop();
    CancelAll();
    QWizard::done(result);
}

} // namespace hm
