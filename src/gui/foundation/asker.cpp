/*
 * Puts questions and messages to the user in modal message boxes titled with the application's
 * display name. Confirm asks a Yes/No question through whichever Ask the object provides.
 */
#include "gui/foundation/asker.h"

#include <QApplication>

namespace hm {

bool TAsker::Confirm(const QString& question)
{
    // No is the escape button, so closing the question counts as No and gives false.
    return Ask(question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

TMessageBoxAsker::TMessageBoxAsker(QWidget* parent) : m_parent(parent)
{}

QMessageBox::StandardButton TMessageBoxAsker::Ask(const QString& question, QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton escape)
{
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), question, buttons, m_parent);
    box.setEscapeButton(escape);
    const int answer = box.exec();
    // A result of 0 (no standard button) is reported as `escape`.
    return answer == 0 ? escape : static_cast<QMessageBox::StandardButton>(answer);
}

void TMessageBoxAsker::Tell(TKind kind, const QString& message)
{
    // Any kind other than Error or Warning shows the information icon.
    const auto icon = kind == Error     ? QMessageBox::Critical
                      : kind == Warning ? QMessageBox::Warning
                                        : QMessageBox::Information;
    QMessageBox box(icon, QApplication::applicationDisplayName(), message, QMessageBox::Ok, m_parent);
    box.exec();
}

} // namespace hm
