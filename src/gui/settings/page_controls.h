#pragma once

#include <QLabel>
#include <QSpinBox>
#include <QString>
#include <functional>

class QCheckBox;

// Controls the preference pages share.
namespace hm {

QString TranslatedHint(const char* hint);

// Names a control for its page (and the tests); a hint shows in the dialog's info line while the
// mouse is over it.
template <typename Widget> Widget* Named(Widget* widget, const char* name, const char* hint = nullptr)
{
    widget->setObjectName(QString::fromLatin1(name));
    if (hint != nullptr) {
        widget->setStatusTip(TranslatedHint(hint));
    }
    return widget;
}

// A check box that sets `field` as it is toggled, except while `filling`.
QCheckBox* BoundCheck(const char* caption, const char* name, QWidget* parent, bool& field, const bool& filling);

// Asks for a folder: the caption and the folder to start in; empty when the user cancels.
using TFolderPicker = std::function<QString(const QString& caption, const QString& start)>;

// A folder shortened to the label's width by dropping leading folders; the whole path in its hint.
class TPathLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TPathLabel(QWidget* parent = nullptr);

    void SetPath(const QString& path);
    const QString& Path() const { return m_path; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Shorten();

    QString m_path;
};

// "Show the last ... days": 0 reads "all", and "all" typed means 0.
class TDaysSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit TDaysSpinBox(QWidget* parent = nullptr);

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& position) const override;
};

} // namespace hm
