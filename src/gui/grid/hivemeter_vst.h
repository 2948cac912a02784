#pragma once

#include "core/settings/designs.h"
#include "core/settings/layout_grid.h"
#include "gui/foundation/color_codec.h"
#include "gui/grid/grid_model.h"

#include <QTreeView>
#include <span>

namespace hm {

class THMConfig;
class TGridBuilder;
class TGridDelegate;
class TGridFooter;
class TGridHeader;

// The grid every list of the program is: rows from a TGridModel painted in the cell designs,
// the footer band above or below the rows, sorting by two columns, the indicator column, and a
// layout kept in the settings file.
class THivemeterVST : public QTreeView, public TLayoutGrid
{
    Q_OBJECT

public:
    static constexpr int kMargin = 4;
    static constexpr int kTextMargin = 4;
    static constexpr int kIndicatorWidth = 12;

    explicit THivemeterVST(QWidget* parent = nullptr);
    ~THivemeterVST() override;

    TGridModel& Model() { return *m_grid; }
    const TGridModel& Model() const { return *m_grid; }
    TGridHeader& Header() const { return *m_header; }

    // The header columns after the indicator column, with their design-time widths and alignments.
    void SetColumns(std::span<const TGridColumn> columns);
    // Rebuilds the rows with `builder`, keeping the focused row by its key.
    void Rebuild(TGridBuilder& builder);

    // Cell designs (not owned; may be null).
    const TDesignsList* Designs() const { return m_designs; }
    void SetDesigns(const TDesignsList* designs);
    const TColorCodec& Colors() const { return m_colors; }

    bool WrapHeaderText() const;
    void SetWrapHeaderText(bool wrap);
    bool MouseWheelSelect() const { return m_mouseWheelSelect; }
    void SetMouseWheelSelect(bool on) { m_mouseWheelSelect = on; }
    bool ClassicSelection() const { return m_classicSelection; }
    void SetClassicSelection(bool on);
    double RowShadeFactor() const { return m_rowShadeFactor; }
    void SetRowShadeFactor(double factor);
    int SelectionBlendFactor() const { return m_selectionBlendFactor; }
    void SetSelectionBlendFactor(int factor);
    // clNone: derived from the selection colour.
    TColor SelectionTextColor() const { return m_selectionTextColor; }
    void SetSelectionTextColor(TColor color);
    TColor FocusedSelectionColor() const { return m_focusedSelectionColor; }
    void SetFocusedSelectionColor(TColor color);
    TColor FocusedSelectionBorderColor() const { return m_focusedSelectionBorderColor; }
    void SetFocusedSelectionBorderColor(TColor color);
    int SelectionCurveRadius() const { return m_selectionCurveRadius; }
    bool ShowIndicator() const;
    void SetShowIndicator(bool show);
    TFooterOption ShowFooter() const { return m_grid->ShowFooter(); }
    void SetShowFooter(TFooterOption option) { m_grid->SetShowFooter(option); }
    int SecondarySortColumn() const override { return m_grid->SortState().SecondaryColumn; }
    void SetSecondarySortColumn(int column) override;
    TSortDirection SecondarySortDirection() const { return m_grid->SortState().SecondaryDirection; }
    void SetSecondarySortDirection(TSortDirection direction);

    // Position of the focused row, -1 when none.
    int FocusedIndex() const;
    // The key of the row at `index` (-1: the focused row); all zero when there is no such row.
    TDigest GetRowKeyAt(int index) const;
    // The first visible column other than column 0, -1 when none.
    int FirstDataColumn() const;
    // Scanning the visible columns from the last to the second: the first whose right edge lies
    // inside the client width; -1 when none.
    int LastFittingColumn() const;
    int LastVisibleColumn() const;
    // The height of every row: the tallest design font's text height and the margins.
    int RowHeight() const { return m_rowHeight; }
    // The font and colour of a row's text by its design (design 0 when disabled).
    const TDesign* DesignOf(const TData& row) const;

    // The grid's layout is saved in `config` under LayoutName() whenever a column is resized (as
    // soon as the resizing event is handled); nullptr: not saved.
    void SetLayoutStore(THMConfig* config) { m_layoutStore = config; }
    // The object name without its first two letters ("vtTasks" gives "Tasks").
    std::string LayoutName() const;

    // TLayoutGrid
    bool SaveHeader(std::string& bytes) const override;
    bool LoadHeader(std::string_view bytes) override;
    int HeaderColumnCount(std::string_view bytes) const override;
    int ColumnCount() const override { return m_grid->Columns(); }
    int SortColumn() const override { return m_grid->SortState().Column; }
    void SetSortColumn(int column) override;
    bool SortAscending() const override { return m_grid->SortState().Direction == sdAscending; }
    void SetSortAscending(bool ascending) override;
    bool SecondarySortAscending() const override { return SecondarySortDirection() == sdAscending; }
    void SetSecondarySortAscending(bool ascending) override;

protected:
    void updateGeometries() override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void HeaderClicked(int logicalIndex);
    void ShowHeaderMenu(const QPoint& position);
    void ColumnResized();
    void UpdateRowHeight();
    void ApplySortState(const TSortState& state);
    void FixVerticalRange();

    TGridModel* m_grid; // a child, so it outlives the view's own teardown
    TGridHeader* m_header;
    TGridDelegate* m_delegate;
    TGridFooter* m_footer;
    TColorCodec m_colors;
    const TDesignsList* m_designs = nullptr;
    THMConfig* m_layoutStore = nullptr;
    bool m_mouseWheelSelect = false;
    bool m_classicSelection = true;
    double m_rowShadeFactor = 0.95;
    int m_selectionBlendFactor = 128;
    TColor m_selectionTextColor = clNone;
    TColor m_focusedSelectionColor = clHighlight;
    TColor m_focusedSelectionBorderColor = clHighlight;
    int m_selectionCurveRadius = 0;
    int m_rowHeight = 17;
    int m_wheelDelta = 0;
    bool m_placing = false;
    bool m_loadingLayout = false;
    bool m_savePending = false;
};

} // namespace hm
