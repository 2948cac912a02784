/*
 * Builds the Program, Local client, Tasks, Logs and Confirmations pages, each of which writes
 * straight into the preferences it was handed. Every page has an m_filling flag: Fill sets it,
 * copies the preference values into the widgets and clears it. Handlers for signals that also fire
 * on programmatic changes (toggles, value changes, item changes) write nothing while the flag is
 * set. Text fields use textEdited, which fires only on user typing and so needs no flag. Folder
 * buttons go through the shared picker, check the chosen folder and report problems through the
 * asker. Parsing and ordering rules come from the preference_choices functions.
 */
#include "gui/settings/preferences_pages.h"

#include "core/foundation/translate.h"
#include "core/log/log.h"
#include "core/model/result_state.h"
#include "core/settings/preferences.h"
#include "gui/foundation/asker.h"
#include "gui/foundation/qt_text.h"
#include "gui/settings/preference_choices.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace hm {

namespace {

// A group of radio buttons whose ids are the values of `field`.
QButtonGroup* Choice(const char* title, std::initializer_list<const char*> captions, QVBoxLayout* into, QWidget* parent,
                     int& field, const bool& filling)
{
    // Buttons get ids 0, 1, 2… in caption order, so the field's value selects the caption at that
    // position. For example, a SortLocations of 2 is "Descending".
    auto* box = new QGroupBox(Tr(title), parent);
    auto* layout = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    int id = 0;
    for (const char* caption : captions) {
        auto* radio = new QRadioButton(Tr(caption), box);
        layout->addWidget(radio);
        group->addButton(radio, id++);
    }
    into->addWidget(box);
    // `field` and `filling` are captured by reference and read later, so they must live as long as
    // the group; the callers pass members of the page. idToggled also fires for the button being
    // switched off, hence the `on` test.
    QObject::connect(group, &QButtonGroup::idToggled, parent, [&field, &filling](int value, bool on) {
        if (on && !filling) {
            field = value;
        }
    });
    return group;
}

// A folder row: the shortened path, "..." and any further buttons.
QHBoxLayout* FolderRow(TPathLabel* label, QPushButton* browse)
{
    auto* row = new QHBoxLayout;
    row->addWidget(label, 1);
    // Not auto-default, so Return in the dialog does not press "..." instead of reaching OK.
    browse->setAutoDefault(false);
    // Narrow fixed width: the advance of four dots plus 16 px of padding.
    browse->setFixedWidth(browse->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    row->addWidget(browse);
    return row;
}

// A missing path, or a file rather than a directory, counts as not writable.
bool IsWritableFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && info.isWritable();
}

} // namespace

TProgramPage::TProgramPage(THMPreferences& preferences, QWidget* parent) : QWidget(parent), m_preferences(preferences)
{
    setObjectName(QStringLiteral("pnlProgram"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* checks = new QVBoxLayout;
    m_runAtStartup = BoundCheck(N_("Run at startup"), "checkRunAtStartup", this, m_preferences.RunAtStartup, m_filling);
    m_startMinimized =
        BoundCheck(N_("Start minimized"), "checkStartMinimized", this, m_preferences.StartMinimized, m_filling);
    m_oneInstance = BoundCheck(N_("Run only one instance of Hivemeter"), "checkRunOneInstance", this,
                               m_preferences.RunOneInstance, m_filling);
    m_closeToTray = BoundCheck(N_("Close to tray"), "checkCloseToTray", this, m_preferences.CloseToTray, m_filling);
    m_rememberState = BoundCheck(N_("Remember state of off-line computers"), "checkRememberState", this,
                                 m_preferences.RememberState, m_filling);
    for (QCheckBox* check : {m_runAtStartup, m_startMinimized, m_oneInstance, m_closeToTray, m_rememberState}) {
        checks->addWidget(check);
    }
    m_runAtStartup->setStatusTip(Tr("Start Hivemeter when you log in to the desktop"));
    m_rememberState->setStatusTip(Tr("Keep showing what an off-line computer reported last"));

    auto* language = new QGroupBox(Tr("Language"), this);
    auto* languageLayout = new QVBoxLayout(language);
    m_language = Named(new QComboBox(language), "comboLanguage",
                       N_("Choose the program language. The new language will be used after you restart the "
                          "program."));
    languageLayout->addWidget(m_language);
    checks->addWidget(language);
    checks->addStretch();
    layout->addLayout(checks, 1);

    auto* groups = new QVBoxLayout;
    // The caption order must match the stored values, because Choice turns position into value.
    m_sort = Choice(N_("Sort computers"), {N_("Unsorted"), N_("Ascending"), N_("Descending")}, groups, this,
                    m_preferences.SortLocations, m_filling);
    m_timeFormat = Choice(N_("Format of timestamps"),
                          {N_("show time in seconds (1234.56)"), N_("show time in hours (123:45:12)"),
                           N_("show time in days (1 day 23:45:12)")},
                          groups, this, m_preferences.TimeFormat, m_filling);
    groups->addStretch();
    layout->addLayout(groups, 1);

    // activated fires only for a user choice, not for setCurrentIndex in FillLanguages. Index 0
    // ("automatic") stores an empty language; any other entry stores the code in its parentheses,
    // so "Deutsch (de)" stores "de".
    connect(m_language, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        m_preferences.Language = index == 0 ? std::string() : LanguageOfEntry(ToUtf8(m_language->itemText(index)));
    });
}

// m_filling keeps the radio groups' idToggled handlers from writing while buttons are checked
// here. A stored value with no matching button (for example a sort of 5) leaves that group with no
// button checked.
void TProgramPage::Fill()
{
    m_filling = true;
    m_runAtStartup->setChecked(m_preferences.RunAtStartup);
    m_startMinimized->setChecked(m_preferences.StartMinimized);
    m_oneInstance->setChecked(m_preferences.RunOneInstance);
    m_closeToTray->setChecked(m_preferences.CloseToTray);
    m_rememberState->setChecked(m_preferences.RememberState);
    if (QAbstractButton* sort = m_sort->button(m_preferences.SortLocations)) {
        sort->setChecked(true);
    }
    if (QAbstractButton* format = m_timeFormat->button(m_preferences.TimeFormat)) {
        format->setChecked(true);
    }
    FillLanguages();
    m_filling = false;
}

// Rebuilds the entries: "automatic" first, then one per catalogue found. Then it selects the entry
// whose code matches the preference, stopping at the first match. An empty preference leaves
// "automatic" selected.
void TProgramPage::FillLanguages()
{
    m_language->clear();
    m_language->addItem(Tr("automatic"));
    for (const std::string& code : CatalogueLanguages(TranslationsDir())) {
        m_language->addItem(LanguageEntryText(code));
    }
    const std::string& current = m_preferences.Language;
    int shown = 0;
    for (int index = 1; index < m_language->count() && shown == 0 && !current.empty(); ++index) {
        if (LanguageOfEntry(ToUtf8(m_language->itemText(index))) == current) {
            shown = index;
        }
    }
    if (shown == 0 && !current.empty()) {
        // A language without a catalogue here stays the choice until the user picks another.
        m_language->addItem(LanguageEntryText(current));
        shown = m_language->count() - 1;
    }
    m_language->setCurrentIndex(shown);
}

// The port field accepts only 0 to 5 digits, so PortOfText sees digits or nothing. The data folder
// row adds a Default button that clears the stored folder.
TClientPage::TClientPage(THMPreferences& preferences, TAsker& asker, const TFolderPicker& pickFolder, QWidget* parent)
    : QWidget(parent), m_preferences(preferences), m_asker(asker), m_pickFolder(pickFolder)
{
    setObjectName(QStringLiteral("pnlClient"));
    auto* layout = new QFormLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_password = Named(new QLineEdit(this), "editClientPassword", N_("The password of the local client's GUI RPC"));
    m_password->setEchoMode(QLineEdit::Password);
    layout->addRow(Tr("Password:"), m_password);
    m_port = Named(new QLineEdit(this), "editClientPort", N_("The port the local client listens on"));
    m_port->setMaxLength(5);
    m_port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), m_port));
    m_port->setMaximumWidth(m_port->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
    layout->addRow(Tr("Port:"), m_port);
    m_load =
        BoundCheck(N_("load BOINC client at startup:"), "checkClientLoad", this, m_preferences.ClientLoad, m_filling);
    layout->addRow(m_load);
    m_clientPath = Named(new TPathLabel(this), "lblClientPath");
    auto* browsePath = Named(new QPushButton(QStringLiteral("..."), this), "btnClientPath",
                             N_("Choose the folder that holds the BOINC client (boinc)"));
    layout->addRow(Tr("Local BOINC folder"), FolderRow(m_clientPath, browsePath));
    m_parameter = Named(new QLineEdit(this), "editClientParameter");
    layout->addRow(Tr("Commandline parameter"), m_parameter);
    m_dataFolder = Named(new TPathLabel(this), "lblClientData");
    auto* browseData = Named(new QPushButton(QStringLiteral("..."), this), "btnClientData",
                             N_("Choose the folder where a client that Hivemeter starts keeps its data"));
    auto* defaultData = Named(new QPushButton(Tr("Default"), this), "btnClientDataDefault",
                              N_("The client keeps its data in Hivemeter's own folder"));
    defaultData->setAutoDefault(false);
    QHBoxLayout* dataRow = FolderRow(m_dataFolder, browseData);
    dataRow->addWidget(defaultData);
    // The long caption over its row rather than beside it, where it would squeeze every field.
    layout->addRow(new QLabel(Tr("Data folder of a client started by Hivemeter"), this));
    layout->addRow(QString(), dataRow);

    connect(m_password, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_preferences.ClientPassword = ToUtf8(text); });
    // A text that is not a port (empty, "0", "70000") leaves ClientPort unchanged, so the stored
    // port can differ from what the field shows until valid text is typed.
    connect(m_port, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const auto port = PortOfText(ToUtf8(text))) {
            m_preferences.ClientPort = *port;
        }
    });
    connect(m_parameter, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_preferences.ClientParameter = ToUtf8(text); });
    connect(browsePath, &QPushButton::clicked, this, &TClientPage::ChooseClientPath);
    connect(browseData, &QPushButton::clicked, this, &TClientPage::ChooseDataFolder);
    // An empty ClientData stands for the default; the label shows whatever ClientDataFolder()
    // gives for it.
    connect(defaultData, &QPushButton::clicked, this, [this] {
        m_preferences.ClientData.clear();
        m_dataFolder->SetPath(ToQString(m_preferences.ClientDataFolder()));
    });
}

void TClientPage::Fill()
{
    m_filling = true;
    m_password->setText(ToQString(m_preferences.ClientPassword));
    m_port->setText(QString::number(m_preferences.ClientPort));
    m_load->setChecked(m_preferences.ClientLoad);
    // An empty ClientPath is shown as /usr/bin, but the preference stays empty until a folder is
    // picked.
    m_clientPath->SetPath(ToQString(m_preferences.ClientPath.empty() ? "/usr/bin" : m_preferences.ClientPath));
    m_parameter->setText(ToQString(m_preferences.ClientParameter));
    m_dataFolder->SetPath(ToQString(m_preferences.ClientDataFolder()));
    m_filling = false;
}

// A cancelled picker returns an empty string and nothing changes. A folder without an executable
// "boinc" only brings a warning: the folder is stored anyway.
void TClientPage::ChooseClientPath()
{
    const QString folder = m_pickFolder(Tr("Local BOINC folder"), m_clientPath->Path());
    if (folder.isEmpty()) {
        return;
    }
    if (!QFileInfo(folder + QStringLiteral("/boinc")).isExecutable()) {
        m_asker.Tell(TAsker::Warning, ToQString(TranslatedFormat(N_("There is no BOINC client (\"boinc\") in %s."),
                                                                 ToUtf8(folder).c_str())));
    }
    m_preferences.ClientPath = ToUtf8(folder);
    m_clientPath->SetPath(folder);
}

// Unlike the client path, an unwritable data folder is refused: the error is shown and the
// preference is left as it was.
void TClientPage::ChooseDataFolder()
{
    const QString folder =
        m_pickFolder(Tr("Data folder of a client started by Hivemeter"), ToQString(m_preferences.ClientDataFolder()));
    if (folder.isEmpty()) {
        return;
    }
    if (!IsWritableFolder(folder)) {
        m_asker.Tell(TAsker::Error,
                     ToQString(TranslatedFormat(N_("The folder %s cannot be written to. A BOINC client needs a "
                                                   "folder it can write to for its data."),
                                                ToUtf8(folder).c_str())));
        return;
    }
    // The default folder chosen by hand stays "the default", wherever the settings move later.
    const std::string chosen = ToUtf8(folder);
    // Picking exactly Paths().ClientDataDir stores empty, the same as pressing Default; any other
    // folder is stored as typed.
    m_preferences.ClientData = chosen == m_preferences.Paths().ClientDataDir ? std::string() : chosen;
    m_dataFolder->SetPath(ToQString(m_preferences.ClientDataFolder()));
}

TTasksPage::TTasksPage(THMPreferences& preferences, QWidget* parent) : QWidget(parent), m_preferences(preferences)
{
    setObjectName(QStringLiteral("pnlTasks"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(Tr("Priority of task states (affects sorting of the status column at the Tasks tab)"));
    caption->setWordWrap(true);
    layout->addWidget(caption);
    auto* listRow = new QHBoxLayout;
    m_states = Named(new QListWidget(this), "listTaskPriority");
    listRow->addWidget(m_states, 1);
    auto* arrows = new QVBoxLayout;
    m_up = Named(new QToolButton(this), "btnTaskStateUp", N_("Move the task state up"));
    m_up->setArrowType(Qt::UpArrow);
    m_down = Named(new QToolButton(this), "btnTaskStateDown", N_("Move the task state down"));
    m_down->setArrowType(Qt::DownArrow);
    arrows->addStretch();
    arrows->addWidget(m_up);
    arrows->addWidget(m_down);
    arrows->addStretch();
    listRow->addLayout(arrows);
    layout->addLayout(listRow, 1);

    auto* form = new QFormLayout;
    m_slowProgress = Named(new QDoubleSpinBox(this), "spinSlowProgress",
                           N_("A running task whose CPU efficiency is below this value is marked as running slowly"));
    // Efficiency is a fraction from 0 to 1, edited in steps of 0.01 and shown with two decimals.
    m_slowProgress->setRange(0, 1);
    m_slowProgress->setSingleStep(0.01);
    m_slowProgress->setDecimals(2);
    form->addRow(Tr("Mark low CPU efficiency"), m_slowProgress);
    layout->addLayout(form);
    m_prettyNames = BoundCheck(N_("Show user-friendly application names"), "checkPrettyAppNames", this,
                               m_preferences.PrettyAppNames, m_filling);
    layout->addWidget(m_prettyNames);

    connect(m_up, &QToolButton::clicked, this, [this] { MoveSelected(-1); });
    connect(m_down, &QToolButton::clicked, this, [this] { MoveSelected(1); });
    connect(m_states, &QListWidget::currentRowChanged, this, &TTasksPage::UpdateArrows);
    // setValue in Fill also emits valueChanged; the flag keeps that from writing back.
    connect(m_slowProgress, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        if (!m_filling) {
            m_preferences.SlowProgress = value;
        }
    });
}

// UpdateArrows runs after m_filling is cleared, so the arrow buttons match the row left selected
// by ShowOrder.
void TTasksPage::Fill()
{
    m_filling = true;
    m_order = TaskStateOrder(m_preferences.TasksPriority);
    ShowOrder();
    m_slowProgress->setValue(m_preferences.SlowProgress);
    m_prettyNames->setChecked(m_preferences.PrettyAppNames);
    m_filling = false;
    UpdateArrows();
}

std::vector<QAbstractSpinBox*> TTasksPage::NumberEdits() const
{
    return {m_slowProgress};
}

// clear() resets the current row to -1, so the old row is saved and set again. A list that was
// empty before stays with no selection.
void TTasksPage::ShowOrder()
{
    const int current = m_states->currentRow();
    m_states->clear();
    for (const int state : m_order) {
        m_states->addItem(ResultStateText(static_cast<TResultState>(state)));
    }
    m_states->setCurrentRow(current);
}

// With no selection (row -1), or at an end of the list, MoveTaskState refuses and nothing is
// stored. After a move the whole order is written to TasksPriority, so a preference that did not
// rank all states becomes a full ranking. The selection follows the moved entry: moving row 3 up
// (step -1) leaves row 2 selected.
void TTasksPage::MoveSelected(int step)
{
    const int row = m_states->currentRow();
    if (!MoveTaskState(m_order, row, step)) {
        return;
    }
    m_preferences.TasksPriority = m_order;
    ShowOrder();
    m_states->setCurrentRow(row + step);
}

// Up needs a row above, down a row below; with no selection (-1) both are disabled.
void TTasksPage::UpdateArrows()
{
    const int row = m_states->currentRow();
    m_up->setEnabled(row > 0);
    m_down->setEnabled(row >= 0 && row < m_states->count() - 1);
}

TLogsPage::TLogsPage(THMPreferences& preferences, TAsker& asker, const TFolderPicker& pickFolder, QWidget* parent)
    : QWidget(parent), m_preferences(preferences), m_asker(asker), m_pickFolder(pickFolder)
{
    setObjectName(QStringLiteral("pnlLogging"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_results = BoundCheck(N_("log results"), "checkLogResults", this, m_preferences.LogResults, m_filling);
    m_xml = BoundCheck(N_("create XML files"), "checkLogXML", this, m_preferences.LogXML, m_filling);
    m_progress = BoundCheck(N_("log progress"), "checkLogProgress", this, m_preferences.LogProgress, m_filling);
    m_details = BoundCheck(N_("Show more details"), "checkLogDetails", this, m_preferences.LogDetails, m_filling);
    for (QCheckBox* check : {m_results, m_xml, m_progress, m_details}) {
        layout->addWidget(check);
    }
    m_results->setStatusTip(Tr("Write every finished task to the daily result log"));

    auto* form = new QFormLayout;
    m_logPath = Named(new TPathLabel(this), "lblLogPath");
    auto* browse =
        Named(new QPushButton(QStringLiteral("..."), this), "btnLogPath", N_("Choose the folder of the result logs"));
    form->addRow(Tr("Logfile folder"), FolderRow(m_logPath, browse));
    layout->addLayout(form);

    auto* completed = new QGroupBox(Tr("Completed tab"), this);
    auto* completedLayout = new QVBoxLayout(completed);
    auto* daysRow = new QHBoxLayout;
    m_lastDays = Named(new TDaysSpinBox(completed), "spinLastDays",
                       N_("How many days of finished tasks the Completed tab shows; \"all\" shows every day"));
    daysRow->addWidget(new QLabel(Tr("Show the last"), completed));
    daysRow->addWidget(m_lastDays);
    daysRow->addWidget(new QLabel(Tr("days"), completed));
    daysRow->addStretch();
    completedLayout->addLayout(daysRow);
    m_fullDays = BoundCheck(N_("a day represents 24 hours"), "checkCompleted24Hours", completed,
                            m_preferences.Completed24Hours, m_filling);
    completedLayout->addWidget(m_fullDays);
    layout->addWidget(completed);
    layout->addStretch();

    connect(browse, &QPushButton::clicked, this, &TLogsPage::ChooseLogPath);
    // Same guard as the efficiency field: Fill's setValue must not write back.
    connect(m_lastDays, &QSpinBox::valueChanged, this, [this](int days) {
        if (!m_filling) {
            m_preferences.LastDays = days;
        }
    });
}

void TLogsPage::Fill()
{
    m_filling = true;
    m_results->setChecked(m_preferences.LogResults);
    m_xml->setChecked(m_preferences.LogXML);
    m_progress->setChecked(m_preferences.LogProgress);
    m_details->setChecked(m_preferences.LogDetails);
    m_logPath->SetPath(ToQString(m_preferences.LogPath()));
    // A negative LastDays is shown as 0, the value that stands for "all".
    m_lastDays->setValue(std::max(0, m_preferences.LastDays));
    m_fullDays->setChecked(m_preferences.Completed24Hours);
    m_filling = false;
}

std::vector<QAbstractSpinBox*> TLogsPage::NumberEdits() const
{
    return {m_lastDays};
}

// An unwritable folder is refused with an error. After SetLogPath the label shows LogPath() as the
// preferences now report it, not the picked text.
void TLogsPage::ChooseLogPath()
{
    const QString folder = m_pickFolder(Tr("Logfile folder"), ToQString(m_preferences.LogPath()));
    if (folder.isEmpty()) {
        return;
    }
    if (!IsWritableFolder(folder)) {
        m_asker.Tell(TAsker::Error,
                     ToQString(TranslatedFormat(N_("The folder %s cannot be written to. The result logs need a folder "
                                                   "Hivemeter can write to."),
                                                ToUtf8(folder).c_str())));
        return;
    }
    m_preferences.SetLogPath(ToUtf8(folder));
    m_logPath->SetPath(ToQString(m_preferences.LogPath()));
}

TConfirmationsPage::TConfirmationsPage(THMPreferences& preferences, QWidget* parent)
    : QWidget(parent), m_preferences(preferences)
{
    setObjectName(QStringLiteral("pnlConfirmations"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = Named(new QListWidget(this), "listConfirmations", N_("Checked actions ask before they are carried out"));
    // Rows follow ConfirmationCaptions, which is in TConfirmation order; this is why a row number
    // can be cast straight to a TConfirmation below.
    for (const char* caption : ConfirmationCaptions()) {
        auto* item = new QListWidgetItem(Tr(caption), m_list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    }
    layout->addWidget(m_list);
    // itemChanged also fires for the setCheckState calls in Fill, so the flag must be checked
    // first. A checked item adds its kind to the set and an unchecked one removes it.
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (m_filling) {
            return;
        }
        const auto kind = static_cast<TConfirmation>(m_list->row(item));
        if (item->checkState() == Qt::Checked) {
            m_preferences.Confirmations.Include(kind);
        } else {
            m_preferences.Confirmations.Exclude(kind);
        }
    });
}

void TConfirmationsPage::Fill()
{
    m_filling = true;
    // Each row's check state comes from whether its TConfirmation is in the preference set.
    for (int row = 0; row < m_list->count(); ++row) {
        const bool on = m_preferences.Confirmations.Contains(static_cast<TConfirmation>(row));
        m_list->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    m_filling = false;
}

} // namespace hm
