/*
 * A status bar of three labels: a summary on the left, a status text that takes the stretch, and a
 * filter image kept at the right as a permanent widget. The summary and filter setters return
 * early when the value is unchanged. The filter state is mirrored in a flag, so Filtered answers
 * without reading the label.
 */
#include "gui/mainwindow/main_status_bar.h"

#include "gui/foundation/qt_text.h"

#include <QLabel>
#include <QStyle>

namespace hm {

TMainStatusBar::TMainStatusBar(QWidget* parent)
    : QStatusBar(parent), m_itemSummary(new QLabel(this)), m_itemStatus(new QLabel(this)),
      m_itemFilter(new QLabel(this))
{
    setObjectName(QStringLiteral("mainStatus"));
    m_itemSummary->setObjectName(QStringLiteral("itemSummary"));
    m_itemStatus->setObjectName(QStringLiteral("itemStatus"));
    m_itemFilter->setObjectName(QStringLiteral("itemFilter"));
    addWidget(m_itemSummary);
    addWidget(m_itemStatus, 1);
    addPermanentWidget(m_itemFilter);
}

void TMainStatusBar::SetSummary(const QString& text)
{
    if (text == m_itemSummary->text()) {
        return;
    }
    // Only a minimum width is set, recomputed for each new text, so the label can still grow while
    // the stretched status label takes the remaining room.
    m_itemSummary->setMinimumWidth(m_itemSummary->fontMetrics().horizontalAdvance(text + QStringLiteral("WW")));
    m_itemSummary->setText(text);
}

QString TMainStatusBar::Summary() const
{
    return m_itemSummary->text();
}

void TMainStatusBar::SetStatusText(const QString& text)
{
    m_itemStatus->setText(text);
}

QString TMainStatusBar::StatusText() const
{
    return m_itemStatus->text();
}

void TMainStatusBar::SetFiltered(bool filtered)
{
    if (filtered == m_filtered) {
        return;
    }
    m_filtered = filtered;
    if (filtered) {
        m_itemFilter->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(16, 16));
        m_itemFilter->setToolTip(Tr("The informations are currently filtered"));
    } else {
        // An empty pixmap clears the image, while the label keeps its place in the bar.
        m_itemFilter->setPixmap(QPixmap());
        m_itemFilter->setToolTip(QString());
    }
}

} // namespace hm
