#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>

namespace hm {

// Questions and messages to the user. Windows get one handed in; the program hands out a
// TMessageBoxAsker, tests one that answers from a script.
class TAsker
{
public:
    enum TKind
    {
        Information,
        Warning,
        Error,
    };

    virtual ~TAsker() = default;

    // Asks `question` with `buttons`; answers the button chosen, or `escape` when the question is
    // dismissed.
    virtual QMessageBox::StandardButton Ask(const QString& question, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton escape) = 0;
    // Shows a message with an OK button.
    virtual void Tell(TKind kind, const QString& message) = 0;

    // A Yes/No question; true for Yes.
    bool Confirm(const QString& question);
};

// Modal message boxes over a parent window, titled with the application's name.
class TMessageBoxAsker : public TAsker
{
public:
    explicit TMessageBoxAsker(QWidget* parent = nullptr);

    QMessageBox::StandardButton Ask(const QString& question, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton escape) override;
    void Tell(TKind kind, const QString& message) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace hm
