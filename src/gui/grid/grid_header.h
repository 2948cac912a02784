#pragma once

#include <QHeaderView>

namespace hm {

class TGridModel;

// The header of a grid: captions drawn bottom-aligned, wrapped over several lines or shortened
// with an ellipsis, and the glyphs of the sort column (filled) and the secondary sort column
// (outlined). Its height follows the tallest caption.
class TGridHeader : public QHeaderView
{
    Q_OBJECT

public:
    static constexpr int kMargin = 4;
    static constexpr int kGlyphSize = 8;

    explicit TGridHeader(QWidget* parent = nullptr);

    bool WrapHeaderText() const { return m_wrap; }
    void SetWrapHeaderText(bool wrap);

    QSize sizeHint() const override;

    // The text area of a section inside its rectangle (the glyph's corner left out for the sort
    // columns).
    QRect TextRect(const QRect& section, int logicalIndex) const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    const TGridModel* Model() const;
    bool HasGlyph(int logicalIndex) const;
    void PaintGlyph(QPainter* painter, const QRect& rect, bool descending, bool filled) const;

    bool m_wrap = true;
};

} // namespace hm
