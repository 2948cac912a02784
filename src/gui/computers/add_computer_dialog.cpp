/*
 * Asks for a new computer's name, host, port and password. On OK, accept checks the fields through
 * NewComputerProblem; on a problem it shows a warning and keeps the dialog open. Settings reads
 * the fields into a TClientInit, trimming the name and host.
 */
#include "gui/computers/add_computer_dialog.h"

#include "core/computers/computers.h"
#include "gui/foundation/asker.h"
#include "gui/foundation/qt_text.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace hm {

// The checks run in order and return the first problem's message; an empty text means the settings
// can be added.
QString NewComputerProblem(const TComputers& computers, const TClientInit& settings)
{
    if (settings.Name.empty()) {
        return Tr("Please enter a name for the computer.");
    }
    if (computers.FindByName(settings.Name) != nullptr) {
        return Tr("There is already a computer called %1.").arg(ToQString(settings.Name));
    }
    if (settings.Host.empty()) {
        return Tr("Please enter the computer's host name or address.");
    }
    return {};
}

TAddComputerDialog::TAddComputerDialog(const TComputers& computers, TAsker& asker, QWidget* parent)
    : QDialog(parent), m_computers(computers), m_asker(asker), m_name(new QLineEdit(this)),
      m_host(new QLineEdit(this)), m_port(new QSpinBox(this)), m_password(new QLineEdit(this))
{
    setWindowTitle(Tr("Add a computer"));
    // The port must be between 1 and 65535.
    m_port->setRange(1, 65535);
    m_port->setValue(TClientInit::kDefaultPort);
    m_password->setEchoMode(QLineEdit::Password);
    auto* form = new QFormLayout;
    form->addRow(Tr("Name"), m_name);
    form->addRow(Tr("Host"), m_host);
    form->addRow(Tr("Port"), m_port);
    form->addRow(Tr("Password"), m_password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &TAddComputerDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TAddComputerDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

TClientInit TAddComputerDialog::Settings() const
{
    TClientInit settings;
    // Name and host are trimmed, so " pc1 " is checked and stored as "pc1"; the password keeps its
    // spaces.
    settings.Name = ToUtf8(m_name->text().trimmed());
    settings.Host = ToUtf8(m_host->text().trimmed());
    settings.Port = m_port->value();
    settings.Password = ToUtf8(m_password->text());
    return settings;
}

void TAddComputerDialog::accept()
{
    const QString problem = NewComputerProblem(m_computers, Settings());
    // The dialog stays open so the user can correct the field.
    if (!problem.isEmpty()) {
        m_asker.Tell(TAsker::Warning, problem);
        return;
    }
    QDialog::accept();
}

} // namespace hm
