/*
 * Runs the client-configuration dialog: ready computers with tick boxes on the left, and the
 * template grid with its help labels and load buttons on the right. Every button mirrors a
 * QAction, so enabling or hiding the action is all a button needs. A timer runs only while the
 * dialog is shown and calls Tick, which rebuilds the computer list when the computers' change time
 * moves forward and collects the single pending load job. Loads from a file or a client and resets
 * all write into the one template and then refresh the grid. Sends to clients run as a batch of
 * write jobs behind a modal progress window.
 */
#include "gui/clientconfig/client_config_window.h"

#include "core/clientconfig/config_jobs.h"
#include "core/clientconfig/config_rows.h"
#include "core/computers/computer.h"
#include "core/computers/computers.h"
#include "core/foundation/file_io.h"
#include "core/foundation/translate.h"
#include "core/jobs/thread_pool.h"
#include "core/jobs/thread_queue.h"
#include "core/settings/ini_file.h"
#include "gui/clientconfig/config_grid.h"
#include "gui/dialogs/progress_window.h"
#include "gui/foundation/asker.h"
#include "gui/foundation/qt_text.h"
#include "gui/grid/grid_format.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>

namespace hm {

namespace {

using namespace std::chrono_literals;

// Period of m_timer: a finished load is taken in, and a new ready computer listed, at most this
// long after it happens.
constexpr auto kListInterval = 250ms;
// Settings section that holds the dialog's saved width and height.
constexpr const char* kSection = "Program";

// Default file chooser, replaceable through SetFileChooser; it returns the picked path, or an
// empty string on cancel, which the callers treat as doing nothing.
QString AskFile(QWidget* parent, bool save)
{
    const QString filters = Tr("All files (*)") + QStringLiteral(";;") + Tr("XML files (*.xml)");
    return save ? QFileDialog::getSaveFileName(parent, Tr("Save client configuration"), {}, filters)
                : QFileDialog::getOpenFileName(parent, Tr("Load client configuration"), {}, filters);
}

} // namespace

// The actions are made before the panels, because ButtonFor reads each action's state.
// LoadTemplate runs before MakeGridPanel, which hands m_template to the grid and reads
// m_haveTemplate.
TClientConfigWindow::TClientConfigWindow(TComputers& computers, TThreadQueue& queue, TIniFile& settings, TAsker& asker,
                                         std::vector<std::string> templateFolders, QWidget* parent)
    : QDialog(parent), m_computers(computers), m_queue(queue), m_settings(settings), m_asker(asker),
      m_folders(std::move(templateFolders)), m_chooseFile(&AskFile)
{
    setObjectName(QStringLiteral("TfrmClientPrefs"));
    setWindowTitle(Tr("Core client configuration"));
    setSizeGripEnabled(true);

    // No button is made for this action; it is only added to the dialog.
    m_actRefreshList = MakeAction("actRefreshList", N_("&Refresh list"), nullptr, &TClientConfigWindow::RefreshList);
    m_actLoadFromFile = MakeAction("actLoadFromFile", N_("Load from &file"), N_("Read configuration from a file"),
                                   &TClientConfigWindow::AskLoadFromFile);
    m_actLoadFromClient =
        MakeAction("actLoadFromClient", N_("&Load"), N_("Read configuration from the selected computer"),
                   &TClientConfigWindow::LoadFromClient);
    m_actSaveToFile = MakeAction("actSaveToFile", N_("Save &to file"), N_("Save client configuration to a file"),
                                 &TClientConfigWindow::AskSaveToFile);
    m_actClear = MakeAction("actClear", N_("&Reset"), N_("Reset all settings to the default values"),
                            &TClientConfigWindow::Reset);
    m_actSaveToClients =
        MakeAction("actSaveToClients", N_("&Save to computers"),
                   N_("Save client configuration at the selected computers"), &TClientConfigWindow::SaveToClients);
    m_actClearFromClients =
        MakeAction("actClearFromClients", N_("Cl&ear from computers"),
                   N_("Clear client configuration at the selected computers"), &TClientConfigWindow::ClearFromClients);
    // The button follows the action's visibility, so the clear button stays hidden as well, though
    // ClearFromClients is still connected.
    m_actClearFromClients->setVisible(false);

    LoadTemplate();
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    splitter->setChildrenCollapsible(false);
    QWidget* left = MakeComputersPanel();
    // Never narrower than its buttons, whatever their language.
    left->setMinimumWidth(left->minimumSizeHint().width());
    splitter->addWidget(left);
    splitter->addWidget(MakeGridPanel());
    // Only the grid side grows when the dialog is resized; 160 plus 440 is the starting split of
    // the default 600-pixel width.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({160, 440});

    auto* close = new QPushButton(Tr("&Close"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(bottom);

    // The size the destructor saved, or 600 x 500 when none is stored yet.
    resize(m_settings.ReadInteger(kSection, "ClientConfigWidth", 600),
           m_settings.ReadInteger(kSection, "ClientConfigHeight", 500));
    // Started and stopped by showEvent and hideEvent, not here.
    m_timer.setInterval(kListInterval);
    connect(&m_timer, &QTimer::timeout, this, &TClientConfigWindow::Tick);
}

// Saved at every destruction, so the next dialog opens at this one's last size.
TClientConfigWindow::~TClientConfigWindow()
{
    m_settings.WriteInteger(kSection, "ClientConfigWidth", width());
    m_settings.WriteInteger(kSection, "ClientConfigHeight", height());
}

// Candidate template folders in search order: for an executable in /usr/bin, the second entry lies
// under /usr/share, because cleanPath resolves the "..".
std::vector<std::string> TClientConfigWindow::DefaultTemplateFolders()
{
    const QString exe = QCoreApplication::applicationDirPath();
    return {ToUtf8(exe), ToUtf8(QDir::cleanPath(exe + QStringLiteral("/../share/hivemeter")))};
}

// Captions and hints arrive untranslated and are translated here; a null hint leaves the tool and
// status tips empty. addAction registers the action with the dialog itself.
QAction* TClientConfigWindow::MakeAction(const char* name, const char* caption, const char* hint,
                                         void (TClientConfigWindow::*slot)())
{
    auto* action = new QAction(Tr(caption), this);
    action->setObjectName(QString::fromLatin1(name));
    if (hint != nullptr) {
        action->setToolTip(Tr(hint));
        action->setStatusTip(Tr(hint));
    }
    connect(action, &QAction::triggered, this, slot);
    addAction(action);
    return action;
}

// The caption is copied once; enabled, visible and tooltip follow every QAction::changed, and a
// click triggers the action. autoDefault is off, so a focused button does not become the default
// and Enter still reaches Close.
QPushButton* TClientConfigWindow::ButtonFor(QAction* action, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(action->text(), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    const auto follow = [button, action] {
        button->setEnabled(action->isEnabled());
        button->setVisible(action->isVisible());
        button->setToolTip(action->toolTip());
    };
    // Applied once now, because changed fires only on later edits.
    follow();
    connect(action, &QAction::changed, button, follow);
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    return button;
}

QWidget* TClientConfigWindow::MakeComputersPanel()
{
    auto* panel = new QWidget(this);
    m_computerList = new QListWidget(panel);
    m_computerList->setObjectName(QStringLiteral("listComputers"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_computerList, 1);
    layout->addWidget(ButtonFor(m_actSaveToClients, "btnSaveToClients", panel));
    layout->addWidget(ButtonFor(m_actSaveToFile, "btnSaveToFile", panel));
    layout->addWidget(ButtonFor(m_actClearFromClients, "btnClearFromClients", panel));
    return panel;
}

QWidget* TClientConfigWindow::MakeGridPanel()
{
    auto* panel = new QWidget(this);
    // The grid gets the system's decimal separator for showing numbers.
    m_grid = new TConfigGrid(m_template, TNumberFormat::System().decimal, panel);
    m_descriptionHeader = new QLabel(Tr("Description"), panel);
    m_descriptionHeader->setObjectName(QStringLiteral("lblDescriptionHeader"));
    QFont bold = m_descriptionHeader->font();
    bold.setBold(true);
    m_descriptionHeader->setFont(bold);
    m_description = new QLabel(QStringLiteral("---"), panel);
    m_description->setObjectName(QStringLiteral("lblDescription"));
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for three text lines even when a description is short.
    m_description->setMinimumHeight(3 * m_description->fontMetrics().height());
    // Without a template, the description label shows the error instead of "---".
    if (!m_haveTemplate) {
        m_description->setText(Tr("Couldn't find file with template. Please make sure the file list_config.xml "
                                  "exists in the same folder as Hivemeter."));
    }
    m_combo = new QComboBox(panel);
    m_combo->setObjectName(QStringLiteral("comboComputers"));
    // Width comes from a 12-character minimum, not from the longest computer name.
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_combo->setMinimumContentsLength(12);
    // Rows without a template item send null, which ShowHelp ignores, so the last help stays
    // visible.
    connect(m_grid, &TConfigGrid::itemHovered, this, &TClientConfigWindow::ShowHelp);

    auto* loads = new QHBoxLayout;
    loads->addWidget(m_combo, 1);
    loads->addWidget(ButtonFor(m_actLoadFromClient, "btnLoad", panel));
    loads->addSpacing(12);
    loads->addWidget(ButtonFor(m_actLoadFromFile, "btnLoadFromFile", panel));
    loads->addWidget(ButtonFor(m_actClear, "btnClear", panel));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_descriptionHeader);
    layout->addWidget(m_description);
    layout->addLayout(loads);
    return panel;
}

void TClientConfigWindow::LoadTemplate()
{
    // The template for the current language is searched in the folders in order; an empty path or
    // a failed load leaves m_haveTemplate false.
    const std::string path = FindTemplateFile(m_folders, CurrentLanguage());
    m_haveTemplate = !path.empty() && m_template.LoadFromFile(path);
}

// A real show, as opposed to a restore from minimized, starts fresh. The list and the combo are
// emptied, so earlier ticks are lost. m_lastStateChange goes back to -1 so the comparison in Tick
// starts over, and the grid is rebuilt from the template.
void TClientConfigWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Restored from the task bar, the window keeps its ticks and its grid.
    if (!event->spontaneous()) {
        m_computerList->clear();
        m_combo->clear();
        m_lastStateChange = -1;
        m_grid->Build();
    }
    // Ticks once at once, so the list is filled before the first timer period ends.
    Tick();
    m_timer.start();
}

// While the dialog is hidden, a pending load is not collected; the next show does that.
void TClientConfigWindow::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QDialog::hideEvent(event);
}

// Refreshes only when the change time has grown since the last refresh, e.g. 10.5 after 10.2; an
// equal or smaller time leaves the ticks alone. The pending load is checked on every call.
void TClientConfigWindow::Tick()
{
    const TDateTime changed = m_computers.LastStateChange();
    if (changed > m_lastStateChange) {
        m_lastStateChange = changed;
        RefreshList();
    }
    TakeLoad();
}

// Ready computers of at least kMinimumClientVersion, in the order FirstReady and NextReady give
// them.
void TClientConfigWindow::RefreshList()
{
    std::vector<QString> ready;
    for (TComputer* computer = m_computers.FirstReady(kMinimumClientVersion); computer != nullptr;
         computer = m_computers.NextReady(kMinimumClientVersion, computer)) {
        ready.push_back(ToQString(computer->Name()));
    }
    // Entries keep their tick while their computer stays ready.
    for (int row = m_computerList->count() - 1; row >= 0; --row) {
        // Rows are visited from last to first so that takeItem does not shift rows still to be
        // checked. The taken item is deleted because takeItem gives up its ownership.
        if (std::find(ready.begin(), ready.end(), m_computerList->item(row)->text()) == ready.end()) {
            delete m_computerList->takeItem(row);
        }
    }
    // New ready computers are appended unchecked; the exact, case-sensitive lookup matches the
    // removal test above.
    for (const QString& name : ready) {
        if (m_computerList->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty()) {
            auto* entry = new QListWidgetItem(name, m_computerList);
            entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            entry->setCheckState(Qt::Unchecked);
        }
    }
    // The combo mirrors the list in the same order, and the earlier choice is kept by name. When
    // that name is gone, findText gives -1, which max turns into 0, the first entry. On an empty
    // combo nothing is selected.
    const QString selected = m_combo->currentText();
    m_combo->clear();
    for (int row = 0; row < m_computerList->count(); ++row) {
        m_combo->addItem(m_computerList->item(row)->text());
    }
    m_combo->setCurrentIndex(std::max(0, m_combo->findText(selected, Qt::MatchExactly | Qt::MatchCaseSensitive)));
}

// Null comes from rows without a template item; the labels then keep the last help shown.
void TClientConfigWindow::ShowHelp(const TTemplateItem* item)
{
    if (item == nullptr) {
        return;
    }
    m_descriptionHeader->setText(ToQString(hm::DescriptionHeader(*item)));
    m_description->setText(ToQString(hm::DescriptionText(*item)));
}

// Reads the configuration of the computer chosen in the combo as a queue job. Only one load runs
// at a time: while m_load is set, or when no computer has that name, the call does nothing. The
// button stays disabled until TakeLoad clears m_load.
void TClientConfigWindow::LoadFromClient()
{
    const std::string name = ToUtf8(m_combo->currentText());
    const TComputer* computer = name.empty() ? nullptr : m_computers.FindByName(name);
    if (computer == nullptr || m_load) {
        return;
    }
    TJob job;
    job.Target = computer->JobTarget();
    job.Procedure = &ReadClientConfig;
    job.Limit = kLoadConfigLimit;
    m_load = m_queue.AddJob(std::move(job));
    m_actLoadFromClient->setEnabled(false);
}

// A result message ends the load, whatever its outcome. With no message yet, any status other than
// Unknown keeps waiting for a later Tick. Unknown with no message drops the load, so the button
// comes back instead of staying disabled.
void TClientConfigWindow::TakeLoad()
{
    if (!m_load) {
        return;
    }
    if (const auto result = m_queue.FindMessage(*m_load)) {
        // A client that failed or did not answer in time leaves the values as they are.
        if (result->Success) {
            ReadConfiguration(m_template, result->Text);
            m_grid->RefreshValues();
        }
    } else if (m_queue.Status(*m_load) != TJobStatus::Unknown) {
        return;
    }
    m_load.reset();
    m_actLoadFromClient->setEnabled(true);
}

void TClientConfigWindow::AskLoadFromFile()
{
    const QString path = m_chooseFile(this, false);
    if (!path.isEmpty()) {
        LoadFromFile(path);
    }
}

// The whole file is read before the template is touched, so an unreadable file leaves every value
// as it was.
bool TClientConfigWindow::LoadFromFile(const QString& path)
{
    const auto text = ReadWholeFile(ToUtf8(path));
    if (!text) {
        m_asker.Tell(TAsker::Error, Tr("Couldn't read the file %1").arg(path));
        return false;
    }
    ReadConfiguration(m_template, *text);
    m_grid->RefreshValues();
    return true;
}

void TClientConfigWindow::AskSaveToFile()
{
    const QString path = m_chooseFile(this, true);
    if (!path.isEmpty()) {
        SaveToFile(path);
    }
}

// NothingToSave and Failed each get a message; the result is returned for callers that chose the
// path themselves.
TSaveResult TClientConfigWindow::SaveToFile(const QString& path)
{
    const TSaveResult result = SaveConfiguration(m_template, ToUtf8(path));
    if (result == TSaveResult::NothingToSave) {
        m_asker.Tell(TAsker::Information, Tr("Every setting has its default value: there is nothing to save."));
    } else if (result == TSaveResult::Failed) {
        m_asker.Tell(TAsker::Error, Tr("Couldn't write the file %1").arg(path));
    }
    return result;
}

// RefreshValues refills every row, which also redoes the bold marks of values that differ from
// their defaults.
void TClientConfigWindow::Reset()
{
    m_template.Reset();
    m_grid->RefreshValues();
}

// One document, built from the whole template, goes to every ticked computer.
void TClientConfigWindow::SaveToClients()
{
    SendToClients(ConfigurationDocument(m_template));
}

void TClientConfigWindow::ClearFromClients()
{
    // An empty cc_config document replaces the clients' configuration; the action and its button
    // are hidden.
    SendToClients("<cc_config>\n</cc_config>\n");
}

// Only ticked rows whose name still finds a computer become targets; a name that vanished since
// the last refresh is skipped silently.
void TClientConfigWindow::SendToClients(const std::string& document)
{
    std::vector<TComputer*> targets;
    for (int row = 0; row < m_computerList->count(); ++row) {
        const QListWidgetItem* entry = m_computerList->item(row);
        if (entry->checkState() == Qt::Checked) {
            if (TComputer* computer = m_computers.FindByName(ToUtf8(entry->text()))) {
                targets.push_back(computer);
            }
        }
    }
    if (targets.empty()) {
        m_asker.Tell(TAsker::Information, Tr("Tick the computers whose client configuration is to be replaced."));
        return;
    }
    // The count picks the singular or plural question, e.g. 1 gives "computer" and 3 gives
    // "computers".
    const auto count = static_cast<unsigned long>(targets.size());
    if (!m_asker.Confirm(TrPlural("Replace the client configuration of %1 computer?",
                                  "Replace the client configuration of %1 computers?", count)
                             .arg(count))) {
        return;
    }
    // The list stays as it is while the batch runs.
    m_timer.stop();
    // The pool and the progress window live only for this call. exec blocks in a nested event loop
    // until the progress window closes. After that, the timer restarts only if the dialog is still
    // shown.
    TThreadPool pool;
    std::vector<TBatchJob> jobs;
    for (TComputer* computer : targets) {
        jobs.push_back({pool.AddJob(m_queue, computer->JobTarget(), WriteClientConfig(document)), computer->Name()});
    }
    TProgressWindow progress(m_queue, std::move(jobs), this);
    progress.exec();
    if (isVisible()) {
        m_timer.start();
    }
}

} // namespace hm
