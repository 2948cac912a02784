#pragma once

#include "core/settings/client_init.h"

#include <QDialog>
#include <QString>

class QLineEdit;
class QSpinBox;

namespace hm {

class TAsker;
class TComputers;

// Why the settings cannot be taken for a new computer (translated); empty when they can. Names
// are unique: jobs and wizards find computers by name.
QString NewComputerProblem(const TComputers& computers, const TClientInit& settings);

// Asks for the name, host, port and password of a computer to add; refuses a name in use.
class TAddComputerDialog : public QDialog
{
    Q_OBJECT

public:
    TAddComputerDialog(const TComputers& computers, TAsker& asker, QWidget* parent = nullptr);

    TClientInit Settings() const;

    void accept() override;

private:
    const TComputers& m_computers;
    TAsker& m_asker;
    QLineEdit* m_name;
    QLineEdit* m_host;
    QSpinBox* m_port;
    QLineEdit* m_password;
};

} // namespace hm
