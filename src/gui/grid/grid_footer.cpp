/*
 * Draws the footer band. For each header section, in visual order, it paints a header-style cell
 * at the section's scrolled position in the viewport, then that column's footer text from the
 * model on top. Hidden sections and sections outside the repainted area are skipped.
 */
#include "gui/grid/grid_footer.h"

#include "gui/grid/grid_header.h"
#include "gui/grid/hivemeter_vst.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionHeader>

namespace hm {

TGridFooter::TGridFooter(THivemeterVST* view) : QWidget(view), m_view(view)
{
    setAutoFillBackground(false);
}

void TGridFooter::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    const QHeaderView* header = m_view->header();
    const TGridModel& grid = m_view->Model();
    // Walking visual indices keeps the footer cells in the order the user dragged the columns
    // into.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical)) {
            continue;
        }
        const QRect cell(header->sectionViewportPosition(logical), 0, header->sectionSize(logical), height());
        if (!cell.intersects(event->rect())) {
            continue;
        }
        QStyleOptionHeader option;
        option.initFrom(this);
        option.rect = cell;
        option.orientation = Qt::Horizontal;
        option.position = QStyleOptionHeader::Middle;
        option.state |= QStyle::State_Raised;
        style()->drawControl(QStyle::CE_HeaderSection, &option, &painter, this);

        // The section frame is drawn even when there is no text, so the band has no gaps.
        const QString text = grid.FooterText(logical);
        if (text.isEmpty()) {
            continue;
        }
        const QRect inner = cell.adjusted(2, 2, -2, -2);
        const Qt::Alignment horizontal = grid.Column(logical).alignment & Qt::AlignHorizontal_Mask;
        // Right-aligned text keeps the header's margin on the right and left-aligned text keeps it
        // on the left; centred text only gets the 2 pixel inset.
        QRect textRect = inner;
        if (horizontal & Qt::AlignRight) {
            textRect = cell.adjusted(2, 2, -TGridHeader::kMargin, -2);
        } else if (!(horizontal & Qt::AlignHCenter)) {
            textRect = cell.adjusted(TGridHeader::kMargin, 2, -2, -2);
        }
        painter.save();
        painter.setClipRect(inner);
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(textRect, static_cast<int>(horizontal | Qt::AlignVCenter) | Qt::TextSingleLine, text);
        painter.restore();
    }
}

} // namespace hm
