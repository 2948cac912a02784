/*
 * Small controls the preference pages share. Named attaches translated hints, BoundCheck ties a
 * check box to a bool, TPathLabel shortens a folder to its width and TDaysSpinBox shows 0 as
 * "all", using the day-text helpers of preference_choices.
 */
#include "gui/settings/page_controls.h"

#include "core/foundation/text_utils.h"
#include "gui/foundation/qt_text.h"
#include "gui/settings/preference_choices.h"

#include <QCheckBox>

namespace hm {

QString TranslatedHint(const char* hint)
{
    return Tr(hint);
}

// The lambda keeps references to field and filling, so both must live as long as the connection,
// which is tied to parent.
QCheckBox* BoundCheck(const char* caption, const char* name, QWidget* parent, bool& field, const bool& filling)
{
    auto* check = Named(new QCheckBox(Tr(caption), parent), name);
    QObject::connect(check, &QCheckBox::toggled, parent, [&field, &filling](bool on) {
        if (!filling) {
            field = on;
        }
    });
    return check;
}

TPathLabel::TPathLabel(QWidget* parent) : QLabel(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setMinimumWidth(60);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TPathLabel::SetPath(const QString& path)
{
    m_path = path;
    setStatusTip(path);
    Shorten();
}

void TPathLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    Shorten();
}

// The width excludes the margins on both sides and a further 4 pixels; shortening always starts
// from the full m_path, so a label that grows again shows more.
void TPathLabel::Shorten()
{
    const int width = contentsRect().width() - 2 * margin() - 4;
    setText(ToQString(ShortenPathToWidth(ToUtf8(m_path), width, PixelWidth(fontMetrics()))));
}

TDaysSpinBox::TDaysSpinBox(QWidget* parent) : QSpinBox(parent)
{
    setRange(0, 1000);
}

QString TDaysSpinBox::textFromValue(int value) const
{
    return LastDaysText(value);
}

int TDaysSpinBox::valueFromText(const QString& text) const
{
    // Text that does not parse keeps the current value rather than becoming 0.
    return LastDaysOfText(text, maximum()).value_or(value());
}

// Partial input such as "al", or an empty field, is Intermediate, so the user can keep typing.
QValidator::State TDaysSpinBox::validate(QString& text, int& /*position*/) const
{
    if (LastDaysOfText(text, maximum())) {
        return QValidator::Acceptable;
    }
    return LastDaysIntermediate(text) ? QValidator::Intermediate : QValidator::Invalid;
}

} // namespace hm
