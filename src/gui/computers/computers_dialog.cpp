/*
 * Edits the registry of monitored computers through a list and a form. Each list row holds its
 * computer's ID in kIdRole, and the form is reloaded from the selected computer whenever the
 * current row changes. Adding and removing change the registry at once. Apply copies the form into
 * m_checked, starts a connection check and disables editing. A 50 ms timer then polls both that
 * check and the network scan started by the host button. The two jobs can run together, and the
 * timer stops only once neither remains. Settings reach the computer, found again by ID, only
 * after the check finishes and any failure has been confirmed.
 */
#include "gui/computers/computers_dialog.h"

#include "core/computers/computers.h"
#include "core/computers/connection_check.h"
#include "core/computers/host_scan.h"
#include "core/foundation/translate.h"
#include "gui/foundation/asker.h"
#include "gui/foundation/qt_text.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace hm {

namespace {

constexpr int kIdRole = Qt::UserRole;

// Builds a seconds spin box whose upper bound is always 3600. The minimum, the starting value and
// the tooltip come from the caller.
QSpinBox* MakeSeconds(QWidget* parent, const char* name, int minimum, int value, const QString& hint)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(minimum, 3600);
    spin->setValue(value);
    spin->setSuffix(QStringLiteral(" ") + Tr("s"));
    spin->setToolTip(hint);
    return spin;
}

} // namespace

TComputersDialog::TComputersDialog(TComputers& computers, TComputer* selected, TAsker& asker, QWidget* parent)
    : QDialog(parent), m_computers(computers), m_asker(asker)
{
    setObjectName(QStringLiteral("frmComputers"));
    setWindowTitle(Tr("Computers"));
    BuildWidgets();
    m_poll = new QTimer(this);
    m_poll->setInterval(50);
    // Each tick polls both jobs, and each poll returns at once when its job is absent or still
    // running.
    connect(m_poll, &QTimer::timeout, this, [this] {
        PollCheck();
        PollScan();
    });
    // The caller's computer is preselected only if the registry still contains it, so a pointer to
    // a removed computer is never asked for its ID.
    FillList(selected != nullptr && m_computers.Contains(selected) ? selected->ID() : 0);
}

TComputersDialog::~TComputersDialog() = default;

void TComputersDialog::BuildWidgets()
{
    listComputers = new QListWidget(this);
    listComputers->setObjectName(QStringLiteral("listComputers"));
    btnAdd = new QPushButton(Tr("&Add computer"), this);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnAdd->setToolTip(Tr("Add a new computer"));
    btnDel = new QPushButton(Tr("&Remove computer"), this);
    btnDel->setObjectName(QStringLiteral("btnDel"));
    btnDel->setToolTip(Tr("Remove the selected computer"));
    auto* left = new QVBoxLayout;
    left->addWidget(listComputers, 1);
    left->addWidget(btnAdd);
    left->addWidget(btnDel);

    editName = new QLineEdit(this);
    editName->setObjectName(QStringLiteral("editName"));
    auto* nameGroup = new QGroupBox(Tr(" Name "), this);
    auto* nameLayout = new QVBoxLayout(nameGroup);
    nameLayout->addWidget(editName);

    editOpenHost = new QLineEdit(this);
    editOpenHost->setObjectName(QStringLiteral("editOpenHost"));
    editOpenHost->setToolTip(Tr("Hostname or IP address of the computer you want monitor"));
    btnOpenHost = new QToolButton(this);
    btnOpenHost->setObjectName(QStringLiteral("btnOpenHost"));
    btnOpenHost->setText(QStringLiteral("..."));
    btnOpenHost->setToolTip(Tr("Look for BOINC clients in the local network"));
    // Room for a full host name, whatever the labels beside it take in the user's language.
    editOpenHost->setMinimumWidth(editOpenHost->fontMetrics().averageCharWidth() * 26);
    auto* hostRow = new QHBoxLayout;
    hostRow->addWidget(editOpenHost, 1);
    hostRow->addWidget(btnOpenHost);

    editOpenPort = new QComboBox(this);
    editOpenPort->setObjectName(QStringLiteral("editOpenPort"));
    editOpenPort->setEditable(true);
    // The port box offers two ports and also accepts typed text, limited to five characters and to
    // the range 1 to 65535. The validator still lets unfinished text such as an empty field
    // through, and toInt turns that into 0. Apply therefore checks the range again.
    editOpenPort->addItems({QStringLiteral("31416"), QStringLiteral("1043")});
    editOpenPort->lineEdit()->setMaxLength(5);
    editOpenPort->setValidator(new QIntValidator(1, 65535, editOpenPort));
    editOpenPort->setToolTip(Tr("Port used by the client at the monitored computer, default is 31416"));

    editOpenPasswd = new QLineEdit(this);
    editOpenPasswd->setObjectName(QStringLiteral("editOpenPasswd"));
    editOpenPasswd->setEchoMode(QLineEdit::Password);
    editOpenPasswd->setToolTip(Tr("Password used by the client at the monitored computer"));

    editStartDelay = MakeSeconds(this, "editStartDelay", 0, 0,
                                 Tr("The first data update can be delayed with this setting to not start monitoring "
                                    "all computers at once"));
    editRpcInterval = MakeSeconds(this, "editRpcInterval", 1, 5, Tr("Interval between two update attempts"));
    editRpcOffInterval = MakeSeconds(this, "editRpcOffInterval", 1, 15,
                                     Tr("Interval between two update attempts when the monitored client is off-line"));

    auto* form = new QFormLayout;
    form->addRow(Tr("Hostname or IP address"), hostRow);
    form->addRow(Tr("Port number"), editOpenPort);
    form->addRow(Tr("BOINC client password"), editOpenPasswd);
    form->addRow(Tr("Maximum start delay"), editStartDelay);
    form->addRow(Tr("Interval for data updates"), editRpcInterval);
    form->addRow(Tr("Interval when off-line"), editRpcOffInterval);

    m_checkBusy = new QProgressBar(this);
    m_checkBusy->setRange(0, 0); // a busy bar while a check runs
    m_checkBusy->setTextVisible(false);
    m_checkBusy->setMaximumHeight(12);
    m_checkBusy->hide();
    m_checkText = new QLabel(this);
    m_checkText->setObjectName(QStringLiteral("lblCheck"));
    m_checkText->setWordWrap(true);
    m_localFolder = new QLabel(this);
    m_localFolder->setObjectName(QStringLiteral("lblLocalClientFolder"));
    m_localFolder->setWordWrap(true);
    m_localFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_localFolder->hide();

    auto* right = new QVBoxLayout;
    right->addWidget(nameGroup);
    right->addLayout(form);
    right->addWidget(m_checkText);
    right->addWidget(m_checkBusy);
    right->addStretch(1);
    right->addWidget(m_localFolder);

    btnApply = new QPushButton(Tr("A&pply"), this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    btnOk = new QPushButton(Tr("&Close"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnApply);
    buttons->addWidget(btnOk);

    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 2);
    columns->addLayout(right, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addLayout(buttons);
    resize(560, 340);

    connect(listComputers, &QListWidget::currentItemChanged, this, [this] { LoadSelected(); });
    connect(btnAdd, &QPushButton::clicked, this, &TComputersDialog::AddComputer);
    connect(btnDel, &QPushButton::clicked, this, &TComputersDialog::RemoveComputer);
    connect(btnApply, &QPushButton::clicked, this, &TComputersDialog::Apply);
    // Close rejects the dialog and drops unapplied edits. Computers already added or removed stay
    // so.
    connect(btnOk, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnOpenHost, &QToolButton::clicked, this, &TComputersDialog::BrowseHosts);
}

void TComputersDialog::SetLocalClientFolder(const QString& folder)
{
    m_localFolder->setText(Tr("A BOINC client started by Hivemeter keeps its data in %1").arg(folder));
    m_localFolder->setVisible(!folder.isEmpty());
}

void TComputersDialog::FillList(std::uint64_t selectId)
{
    // Signals are blocked so that clearing and refilling do not reload the form once per row;
    // LoadSelected runs once at the end instead. When no row matches selectId, there is no current
    // row and the form shows defaults with the name field disabled.
    const QSignalBlocker blocker(listComputers);
    listComputers->clear();
    for (std::size_t i = 0; i < m_computers.Count(); ++i) {
        const TComputer* computer = m_computers.Items(i);
        auto* item = new QListWidgetItem(ToQString(computer->Name()), listComputers);
        item->setData(kIdRole, QVariant::fromValue<qulonglong>(computer->ID()));
        if (computer->ID() == selectId) {
            listComputers->setCurrentItem(item);
        }
    }
    LoadSelected();
}

TComputer* TComputersDialog::Selected() const
{
    const QListWidgetItem* item = listComputers->currentItem();
    // The row is resolved by the stored ID rather than by position, so a computer gone from the
    // registry yields null.
    return item != nullptr ? m_computers.FindByID(item->data(kIdRole).toULongLong()) : nullptr;
}

void TComputersDialog::LoadSelected()
{
    const TComputer* computer = Selected();
    // Without a computer, a default TClientInit fills the form. The port is set explicitly to
    // 31416 and the start delay to 0.
    const TClientInit settings = computer != nullptr ? computer->Settings() : TClientInit{};
    editName->setText(ToQString(settings.Name));
    editName->setEnabled(computer != nullptr);
    editOpenHost->setText(ToQString(settings.Host));
    editOpenPort->setEditText(computer != nullptr ? QString::number(settings.Port) : QStringLiteral("31416"));
    editOpenPasswd->setText(ToQString(settings.Password));
    editStartDelay->setValue(computer != nullptr ? settings.StartDelay : 0);
    editRpcInterval->setValue(settings.Intervals.Online);
    editRpcOffInterval->setValue(settings.Intervals.Offline);
}

TClientInit TComputersDialog::WorkingCopy() const
{
    TClientInit settings;
    // The name and the host are trimmed; the password is kept exactly as typed. A port that is not
    // a number becomes 0.
    settings.Name = ToUtf8(editName->text().trimmed());
    settings.Host = ToUtf8(editOpenHost->text().trimmed());
    settings.Password = ToUtf8(editOpenPasswd->text());
    settings.Port = editOpenPort->currentText().toInt();
    settings.StartDelay = editStartDelay->value();
    settings.Intervals.Online = editRpcInterval->value();
    settings.Intervals.Offline = editRpcOffInterval->value();
    return settings;
}

void TComputersDialog::AddComputer()
{
    TClientInit settings;
    // The new computer gets default settings and the first free name. If Add gives null, the
    // dialog is left as it was. Selecting the whole name lets typing replace it.
    settings.Name = m_computers.FirstFreeName(_("unnamed"));
    TComputer* computer = m_computers.Add(settings);
    if (computer == nullptr) {
        return;
    }
    FillList(computer->ID());
    editName->setFocus();
    editName->selectAll();
    emit computersChanged();
}

void TComputersDialog::RemoveComputer()
{
    TComputer* computer = Selected();
    // Removal is refused while a check runs. The removing callback runs before Delete, so the tree
    // drops its node while the computer still exists.
    if (computer == nullptr || Checking()) {
        return;
    }
    if (m_removing) {
        m_removing(*computer);
    }
    // The row is taken before deletion, and the computer now at that row, or else the last one,
    // becomes current. Example: with three computers, removing row 2 gives min(2, 1) = 1, the new
    // last row.
    const int row = listComputers->currentRow();
    m_computers.Delete(computer);
    const TComputer* next =
        m_computers.Count() == 0 ? nullptr : m_computers.Items(std::min<std::size_t>(row, m_computers.Count() - 1));
    FillList(next != nullptr ? next->ID() : 0);
    emit computersChanged();
}

void TComputersDialog::SetEditing(bool enabled)
{
    // Every control except Close is disabled, and the busy bar is shown exactly while editing is
    // off.
    for (QWidget* widget : std::initializer_list<QWidget*>{listComputers, btnAdd, btnDel, editName, editOpenHost,
                                                           btnOpenHost, editOpenPort, editOpenPasswd, editStartDelay,
                                                           editRpcInterval, editRpcOffInterval, btnApply}) {
        widget->setEnabled(enabled);
    }
    m_checkBusy->setVisible(!enabled);
}

void TComputersDialog::Apply()
{
    // Only one check runs at a time.
    if (Checking()) {
        return;
    }
    TComputer* computer = Selected();
    if (computer == nullptr) {
        m_asker.Tell(TAsker::Information, Tr("You haven't selected a computer to update."));
        return;
    }
    const TClientInit settings = WorkingCopy();
    if (settings.Name.empty()) {
        m_asker.Tell(TAsker::Warning, Tr("Please enter a name for the computer."));
        return;
    }
    // A name is refused only when a different computer already has it, so a computer can keep its
    // own name.
    const TComputer* named = m_computers.FindByName(settings.Name);
    if (named != nullptr && named != computer) {
        m_asker.Tell(TAsker::Warning, Tr("There is already a computer called %1.").arg(ToQString(settings.Name)));
        return;
    }
    if (settings.Port < 1 || settings.Port > 65535) {
        m_asker.Tell(TAsker::Warning, Tr("Please enter a port number from 1 to 65535."));
        return;
    }
    // The ID and a copy of the settings are kept instead of the pointer, because the registry can
    // change while the check runs.
    m_checkedId = computer->ID();
    m_checked = settings;
    m_check = std::make_unique<TConnectionCheck>(settings.Host, settings.Port, settings.Password, m_checkTimeout);
    m_checkText->setText(Tr("Checking the connection to %1 ...").arg(ToQString(settings.Host)));
    SetEditing(false);
    m_poll->start();
}

void TComputersDialog::PollCheck()
{
    if (m_check == nullptr || !m_check->Finished()) {
        return;
    }
    FinishApply();
}

void TComputersDialog::FinishApply()
{
    // The result is read before the check is destroyed. The timer keeps running when a scan is
    // still active.
    const TConnectionCheckResult result = m_check->Result();
    m_check.reset();
    m_checkText->clear();
    SetEditing(true);
    if (m_scan == nullptr) {
        m_poll->stop();
    }
    const QString host = ToQString(m_checked.Host);
    // Failures are asked about in order: the host not found, then no client answering, then the
    // password refused. Only the first failure found is asked. Declining leaves the computer
    // unchanged and the form as edited.
    if (!result.Resolved) {
        if (!m_asker.Confirm(Tr("The host %1 couldn't be found. Use it anyway?").arg(host))) {
            return;
        }
    } else if (!result.Answered) {
        if (!m_asker.Confirm(Tr("There seems to be no BOINC client responding at port %1. Use port anyway?")
                                 .arg(editOpenPort->currentText()))) {
            return;
        }
    } else if (!result.Authorized) {
        if (!m_asker.Confirm(Tr("The BOINC client at %1 refused the password. Use it anyway?").arg(host))) {
            return;
        }
    }
    // The computer is looked up again by ID; if it is gone, nothing is applied.
    TComputer* computer = m_computers.FindByID(m_checkedId);
    if (computer == nullptr) {
        return;
    }
    // The computer is deactivated while it is renamed and reconfigured, then activated
    // unconditionally. It is therefore monitored after a confirmed Apply even if it was inactive
    // before.
    computer->SetActive(false);
    if (computer->Name() != m_checked.Name && !m_computers.Rename(*computer, m_checked.Name)) {
        // Taken by a computer added meanwhile: the other settings still apply.
        m_asker.Tell(TAsker::Warning, Tr("There is already a computer called %1.").arg(ToQString(m_checked.Name)));
    }
    computer->Reconfigure(m_checked);
    computer->SetActive(true);
    // The list is refilled so that a new name shows, with the same computer kept current.
    FillList(computer->ID());
    emit computersChanged();
}

void TComputersDialog::BrowseHosts()
{
    // Only one scan runs at a time. It uses the port typed in the box, or 31416 when that is not a
    // positive number.
    if (m_scan != nullptr) {
        return;
    }
    const int port = editOpenPort->currentText().toInt();
    m_scan = std::make_unique<THostScan>(ScanCandidates(LocalInterfaceNets()), port > 0 ? port : 31416);
    btnOpenHost->setEnabled(false);
    m_checkText->setText(Tr("Looking for BOINC clients in the local network ..."));
    m_checkBusy->show();
    m_poll->start();
}

void TComputersDialog::PollScan()
{
    if (m_scan == nullptr || !m_scan->Finished()) {
        return;
    }
    // The found addresses are copied before the scan is destroyed. The busy display and the host
    // button are restored here only when no check is running; otherwise FinishApply restores them
    // through SetEditing(true).
    const std::vector<std::string> found = m_scan->Found();
    m_scan.reset();
    if (m_check == nullptr) {
        m_poll->stop();
        m_checkBusy->hide();
        m_checkText->clear();
        btnOpenHost->setEnabled(true);
    }
    if (found.empty()) {
        m_asker.Tell(TAsker::Information, Tr("No BOINC client answered in the local network."));
        return;
    }
    // The addresses are offered in a menu just below the host button. Choosing one only fills the
    // host field, and nothing is applied until Apply.
    QMenu menu(this);
    for (const std::string& address : found) {
        menu.addAction(ToQString(address));
    }
    if (const QAction* chosen = menu.exec(btnOpenHost->mapToGlobal(QPoint(0, btnOpenHost->height())))) {
        editOpenHost->setText(chosen->text());
    }
}

} // namespace hm
