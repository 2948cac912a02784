#pragma once

#include "gui/foundation/asker.h"

#include <deque>

namespace hm::test {

// Answers questions from a script (the escape button when the script has run out) and keeps
// every question and message it was given.
class TScriptedAsker : public TAsker
{
public:
    std::deque<QMessageBox::StandardButton> answers;
    QStringList questions;
    QStringList messages;

    QMessageBox::StandardButton Ask(const QString& question, QMessageBox::StandardButtons /*buttons*/,
                                    QMessageBox::StandardButton escape) override
    {
        questions << question;
        if (answers.empty()) {
            return escape;
        }
        const auto answer = answers.front();
        answers.pop_front();
        return answer;
    }

    void Tell(TKind /*kind*/, const QString& message) override { messages << message; }
};

} // namespace hm::test
