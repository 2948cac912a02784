/*
 * Paints each cell in layers from the row record the view's model holds: the background, the
 * selection, a progress bar for percent cells, then the text shortened to fit. Column 0 gets the
 * indicator instead. Colours and metrics come from the view, and the text comes from DisplayText
 * with the model's number format, so a cell shows the same text as the model's display role.
 */
#include "gui/grid/grid_delegate.h"

#include "gui/grid/grid_format.h"
#include "gui/grid/hivemeter_vst.h"

#include <QHeaderView>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include <qdrawutil.h>

namespace hm {

TGridDelegate::TGridDelegate(THivemeterVST* view) : QStyledItemDelegate(view), m_view(view)
{}

// The option is ignored: each cell is as wide as its header section and as tall as the view's row
// height, so all rows share one height.
QSize TGridDelegate::sizeHint(const QStyleOptionViewItem& /*option*/, const QModelIndex& index) const
{
    return QSize(m_view->header()->sectionSize(index.column()), m_view->RowHeight());
}

TColor TGridDelegate::RowBackground(const TData& row, int position) const
{
    const TSystemColors& system = m_view->Colors().SystemColors();
    const double shade = m_view->RowShadeFactor();
    // Parity comes from the row's position in the grid, not from its record, so the stripes stay
    // regular after sorting; position 3, for example, is odd and gets shaded.
    const bool odd = position % 2 != 0;
    TColor background = odd ? Shade(clWindow, shade, system) : clWindow;
    const TDesignsList* designs = m_view->Designs();
    if (designs == nullptr) {
        return background;
    }
    if (const TDesign* design = m_view->DesignOf(row)) {
        background = designs->NoBackground ? designs->NormalBackground() : design->Background;
        // Only normal rows (design 0), or lists with NoBackground, get the stripe, so a coloured
        // design keeps its own background on odd rows.
        if (odd && (row.Design == 0 || designs->NoBackground)) {
            background = Shade(background, shade, system);
        }
    }
    return background;
}

void TGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const TGridModel& grid = m_view->Model();
    const TData* row = grid.GetRowAt(index.row());
    if (row == nullptr) {
        return;
    }
    const int column = index.column();
    // The focused row is the view's current index, and every cell of that row counts as focused,
    // whichever column is current.
    const bool focused = m_view->currentIndex().isValid() && m_view->currentIndex().row() == index.row();
    // Both return paths below restore this save, so the clip, pen and font set for one cell do not
    // carry into the next.
    painter->save();
    painter->setClipRect(option.rect);
    if (column == 0) {
        PaintIndicator(painter, option, focused);
        painter->restore();
        return;
    }

    const TColorCodec& colors = m_view->Colors();
    const TDesign* design = m_view->DesignOf(*row);
    const TColor background = RowBackground(*row, index.row());
    const QRect rect = option.rect;
    painter->fillRect(rect, colors.ToQColor(background, option.palette.color(QPalette::Base)));

    const bool highlighted = focused || option.state.testFlag(QStyle::State_Selected);
    if (highlighted) {
        PaintSelection(painter, rect, column, background);
    }
    const TDataType type = row->DataTypes(column);
    if (type == dtPercent) {
        PaintProgress(painter, rect, row->Floats(column), design != nullptr ? design->Progress : kProgressColor);
    }

    // The text.
    const TSystemColors& system = colors.SystemColors();
    const TColor fontColor = design != nullptr ? design->Font.Color : clWindowText;
    TColor textColor = fontColor;
    // The text colour on a highlighted cell is chosen in this order: the view's own selection text
    // colour when one is set (neither clNone nor clDefault), then the highlight text colour for
    // classic selection, otherwise the font colour blended toward the selection colour.
    if (highlighted) {
        if (m_view->SelectionTextColor() != clNone && m_view->SelectionTextColor() != clDefault) {
            textColor = m_view->SelectionTextColor();
        } else if (m_view->ClassicSelection()) {
            textColor = clHighlightText;
        } else {
            textColor = Blend(m_view->FocusedSelectionColor(), fontColor, m_view->SelectionBlendFactor(), 0, system);
        }
    }
    painter->setFont(design != nullptr ? ToQFont(design->Font) : option.font);
    painter->setPen(colors.ToQColor(textColor, option.palette.color(QPalette::Text)));
    const QRect textRect =
        rect.adjusted(THivemeterVST::kMargin, THivemeterVST::kMargin, -THivemeterVST::kMargin, -THivemeterVST::kMargin);
    // FitText shortens the text to the area inside the margins before drawing, so it can be drawn
    // with TextDontClip.
    const QString text =
        FitText(painter->fontMetrics(), textRect.width(), DisplayText(*row, column, grid.NumberFormat()));
    const Qt::Alignment alignment = (grid.Column(column).alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
    painter->setClipRect(rect);
    painter->drawText(textRect, static_cast<int>(alignment) | Qt::TextSingleLine | Qt::TextDontClip, text);
    painter->restore();
}

void TGridDelegate::PaintSelection(QPainter* painter, const QRect& rect, int column, TColor background) const
{
    const TColorCodec& colors = m_view->Colors();
    const TSystemColors& system = colors.SystemColors();
    if (m_view->ClassicSelection()) {
        const int radius = m_view->SelectionCurveRadius();
        painter->setPen(colors.ToQColor(m_view->FocusedSelectionBorderColor()));
        painter->setBrush(colors.ToQColor(m_view->FocusedSelectionColor()));
        painter->drawRoundedRect(rect.adjusted(0, 0, -1, -1), radius, radius);
        painter->setBrush(Qt::NoBrush);
        return;
    }
    const TColor blended =
        Blend(background, m_view->FocusedSelectionColor(), m_view->SelectionBlendFactor(), 0, system);
    // The fill reaches 2 pixels past the cell, and the clip to the cell cuts that back. Frame
    // lines run along the top and bottom of every cell, close at the left on the first data column
    // and at the right on the last visible one, so a selected row reads as one framed band.
    painter->fillRect(rect.adjusted(-2, -2, 2, 2), colors.ToQColor(blended));
    painter->setPen(QPen(colors.ToQColor(Shade(kProgressColor, 0.8, system)), 1));
    painter->drawLine(rect.topLeft(), rect.topRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    if (column == m_view->FirstDataColumn()) {
        painter->drawLine(rect.topLeft(), rect.bottomLeft());
    }
    if (column == m_view->LastVisibleColumn()) {
        painter->drawLine(rect.topRight(), rect.bottomRight());
    }
}

void TGridDelegate::PaintProgress(QPainter* painter, const QRect& rect, double value, TColor color) const
{
    // The negated test also rejects NaN, so such a value draws no bar.
    if (!(value >= 0)) {
        return;
    }
    const TColorCodec& colors = m_view->Colors();
    const QRect bar = rect.adjusted(2, 2, -2, -2);
    painter->setPen(QPen(colors.ToQColor(Shade(color, 0.9, colors.SystemColors())), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(bar.adjusted(0, 0, -1, -1));
    const int penWidth = 1;
    const double capped = std::min(value, 100.0);
    // The fill width is the value's share of the cell width less pen and padding. A 100 pixel cell
    // at 50 gives lround(96 * 50 / 100) = 48 pixels, and values above 100 are capped to a full
    // bar.
    const int width = static_cast<int>(std::lround((rect.width() - 2 * penWidth - 2) * capped / 100.0));
    if (width > 0) {
        painter->fillRect(QRect(bar.left(), bar.top(), width, bar.height()), colors.ToQColor(color));
    }
}

void TGridDelegate::PaintIndicator(QPainter* painter, const QStyleOptionViewItem& option, bool focused) const
{
    const QRect rect = option.rect;
    // Column 0 is a button-coloured shaded panel, and on the focused row it also gets a small
    // triangle pointing right.
    qDrawShadePanel(painter, rect, option.palette, false, 1, &option.palette.brush(QPalette::Button));
    if (focused) {
        const QPoint origin = rect.topLeft();
        const QPoint corners[] = {origin + QPoint(2, 4), origin + QPoint(7, 9), origin + QPoint(2, 14)};
        painter->setPen(QColor(160, 160, 164));
        painter->setBrush(QColor(128, 128, 128));
        painter->drawPolygon(corners, 3);
    }
}

} // namespace hm
