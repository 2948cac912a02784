/*
 * The grid's horizontal header, whose captions, alignment and sort glyphs come from the TGridModel
 * it shows. TextRect is used both for sizing and for painting, so a caption is measured in the
 * same area it is drawn in. While wrapping is on, resizing a section recomputes the header height
 * from the tallest wrapped caption.
 */
#include "gui/grid/grid_header.h"

#include "gui/grid/grid_format.h"
#include "gui/grid/grid_model.h"

#include <QPainter>
#include <QPolygon>
#include <QStyleOptionHeader>

namespace hm {

TGridHeader::TGridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSectionsMovable(true);
    // Qt's own sort indicator is off because paintSection draws the glyphs itself.
    setSortIndicatorShown(false);
    setHighlightSections(false);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignBottom);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // A wrapped caption's height depends on its width.
    connect(this, &QHeaderView::sectionResized, this, [this] {
        // Only wrapped captions change height with width; single-line captions keep one line
        // height.
        if (m_wrap) {
            updateGeometry();
        }
    });
}

void TGridHeader::SetWrapHeaderText(bool wrap)
{
    // Setting the same value again does nothing; a change asks for a new height and repaints the
    // captions.
    if (wrap != m_wrap) {
        m_wrap = wrap;
        updateGeometry();
        viewport()->update();
    }
}

const TGridModel* TGridHeader::Model() const
{
    return qobject_cast<const TGridModel*>(model());
}

bool TGridHeader::HasGlyph(int logicalIndex) const
{
    const TGridModel* grid = Model();
    // Column 0 never gets a glyph, and no section does when the header's model is not a
    // TGridModel.
    if (grid == nullptr || logicalIndex < 1) {
        return false;
    }
    const TSortState& sort = grid->SortState();
    return logicalIndex == sort.Column || (sort.HasSecondary() && logicalIndex == sort.SecondaryColumn);
}

QRect TGridHeader::TextRect(const QRect& section, int logicalIndex) const
{
    // For example, a 100 pixel section leaves 92 pixels for text, or 80 on a sort column, where
    // the glyph and one more margin come off the right.
    QRect text = section.adjusted(kMargin, 2, -kMargin, -2);
    if (HasGlyph(logicalIndex)) {
        text.setRight(text.right() - kGlyphSize - kMargin);
    }
    return text;
}

QSize TGridHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    const QFontMetrics metrics(font());
    // The minimum height is one line plus the 2 pixel top and bottom insets of TextRect.
    int height = metrics.height() + 4;
    if (m_wrap && model() != nullptr) {
        for (int logical = 0; logical < count(); ++logical) {
            if (isSectionHidden(logical)) {
                continue;
            }
            const QRect text = TextRect(QRect(0, 0, sectionSize(logical), 1), logical);
            if (text.width() <= 0) {
                continue;
            }
            const QString caption = model()->headerData(logical, Qt::Horizontal).toString();
            // The very tall box lets the wrapped text grow freely downward; only its height at the
            // section's text width is used.
            const QRect needed = metrics.boundingRect(QRect(0, 0, text.width(), 100000), Qt::TextWordWrap, caption);
            height = std::max(height, needed.height() + 4);
        }
    }
    size.setHeight(height);
    return size;
}

void TGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid()) {
        return;
    }
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = rect;
    option.section = logicalIndex;
    option.state |= QStyle::State_Raised;
    if (isEnabled()) {
        option.state |= QStyle::State_Enabled;
    }
    option.position = QStyleOptionHeader::Middle;
    style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);

    const QString caption =
        model() != nullptr ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
    const QVariant alignment =
        model() != nullptr ? model()->headerData(logicalIndex, Qt::Horizontal, Qt::TextAlignmentRole) : QVariant();
    // Captions are left-aligned when the model gives no alignment. Vertical alignment is always
    // bottom, so captions of different heights line up on their last line.
    const auto horizontal = alignment.isValid() ? Qt::Alignment(alignment.toInt()) & Qt::AlignHorizontal_Mask
                                                : Qt::Alignment(Qt::AlignLeft);
    const QRect text = TextRect(rect, logicalIndex);
    painter->save();
    painter->setPen(palette().color(QPalette::ButtonText));
    painter->setClipRect(rect);
    if (m_wrap) {
        painter->drawText(text, static_cast<int>(horizontal | Qt::AlignBottom) | Qt::TextWordWrap, caption);
    } else {
        painter->drawText(text, static_cast<int>(horizontal | Qt::AlignBottom) | Qt::TextSingleLine,
                          FitText(painter->fontMetrics(), text.width(), caption));
    }
    // The primary sort column gets a glyph filled with the highlight brush and the secondary one
    // an outlined glyph; a column that is both shows only the filled glyph.
    if (const TGridModel* grid = Model(); grid != nullptr && logicalIndex >= 1) {
        const TSortState& sort = grid->SortState();
        if (logicalIndex == sort.Column) {
            PaintGlyph(painter, rect, sort.Direction == sdDescending, true);
        } else if (sort.HasSecondary() && logicalIndex == sort.SecondaryColumn) {
            PaintGlyph(painter, rect, sort.SecondaryDirection == sdDescending, false);
        }
    }
    painter->restore();
}

void TGridHeader::PaintGlyph(QPainter* painter, const QRect& rect, bool descending, bool filled) const
{
    const int r = rect.right();
    const int t = rect.top();
    const int m = kMargin;
    QPolygon glyph;
    // Both triangles are 8 pixels wide and tall, in the top-right corner inset by kMargin; the
    // descending one points down and the ascending one points up.
    if (descending) {
        glyph << QPoint(r - m - 8, t + m) << QPoint(r - m, t + m) << QPoint(r - m - 4, t + m + 8);
    } else {
        glyph << QPoint(r - m - 4, t + m) << QPoint(r - m - 8, t + m + 8) << QPoint(r - m, t + m + 8);
    }
    painter->setPen(palette().color(QPalette::Disabled, QPalette::ButtonText));
    painter->setBrush(filled ? palette().brush(QPalette::Highlight) : Qt::NoBrush);
    painter->drawPolygon(glyph);
}

} // namespace hm
