#pragma once

#include "core/settings/color_value.h"

#include <QStyledItemDelegate>

namespace hm {

class TData;
class TDesign;
class THivemeterVST;

// Paints the cells of a grid from its row records: the background by the row's design with odd
// rows shaded, the selection (a rounded rectangle, or the background blended toward the selection
// colour inside a frame), progress bars behind percent cells, the text in the design's font, and
// the indicator column.
class TGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // The colour of progress bars without a design, and the base of the selection frame.
    static constexpr TColor kProgressColor = RgbColor(166, 202, 240);

    explicit TGridDelegate(THivemeterVST* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The background of a row at a position before any selection: the design's background (the
    // list's normal one with NoBackground), odd rows shaded when they are normal rows or every row
    // shares the normal background; the window colour, shaded on odd rows, without a design.
    TColor RowBackground(const TData& row, int position) const;

private:
    void PaintIndicator(QPainter* painter, const QStyleOptionViewItem& option, bool focused) const;
    void PaintSelection(QPainter* painter, const QRect& rect, int column, TColor background) const;
    void PaintProgress(QPainter* painter, const QRect& rect, double value, TColor color) const;

    THivemeterVST* m_view;
};

} // namespace hm
