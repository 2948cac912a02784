/*
 * Shows every catalogue design as a sample row: its name with an enable check box, the tabs it
 * applies to, and an example percentage. Refresh copies the edited designs into m_shown with all
 * of them enabled, so each row paints in its design even when that design is switched off. The
 * check boxes read the real list instead. A click on a box, or Space on the focused row, flips
 * Enabled in the real list and repaints. Signals report the focused row's design number and the
 * hovered row's hint.
 */
#include "gui/settings/design_sample_grid.h"

#include "core/foundation/translate.h"
#include "core/settings/preferences.h"
#include "gui/foundation/qt_text.h"
#include "gui/grid/grid_builder.h"
#include "gui/grid/grid_delegate.h"
#include "gui/grid/grid_format.h"
#include "gui/settings/preference_choices.h"

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <array>
#include <random>

namespace hm {

namespace {

// The name column keys the rows (the focused row is found again after a rebuild by its name).
constexpr std::array<TGridColumn, 3> kColumns = {{
    {colResult, dtText, 170, Qt::AlignLeft},
    {colInformation, dtText, 120, Qt::AlignLeft},
    {colProgress, dtPercent, 110, Qt::AlignLeft},
}};

// Builds one row per catalogue entry in catalogue order. It reads m_example by the same running
// index, so the vector needs one value per entry, as the grid's constructor provides.
class TSampleBuilder : public TGridBuilder
{
public:
    explicit TSampleBuilder(const std::vector<double>& example) : m_example(example) {}

    void Fill(TGridModel& grid) override
    {
        std::size_t index = 0;
        for (const TDesignInfo& info : DesignCatalogue()) {
            TData& row = grid.NextRow();
            // The row's design number makes the row paint in that design, and DesignAt reads it
            // back.
            row.Design = info.number;
            // The name is painted beside its check box by the column's own delegate.
            row.SetSortText(TDesignSampleGrid::colDesignName, _(info.name));
            // The tab names are joined with ", " and null entries are skipped, so entries A, null
            // and B give "A, B".
            std::string tabs;
            for (const char* tab : info.tabs) {
                if (tab != nullptr) {
                    tabs += tabs.empty() ? "" : ", ";
                    tabs += _(tab);
                }
            }
            row.SetTexts(TDesignSampleGrid::colDesignTabs, tabs);
            row.SetFloat(TDesignSampleGrid::colDesignExample, m_example[index++]);
            row.SetHint(_(info.description));
        }
    }

    void Footer(TGridModel& grid) override { grid.SetFooterText(TDesignSampleGrid::colDesignExample, Tr("Footer")); }

private:
    const std::vector<double>& m_example;
};

// The name cell: the grid's own painting, then the check box and the name in the row's design.
class TDesignNameDelegate : public TGridDelegate
{
public:
    explicit TDesignNameDelegate(TDesignSampleGrid* grid, TDesignsList& designs)
        : TGridDelegate(grid), m_grid(grid), m_designs(designs)
    {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The base paint draws the cell's background and selection first. The check box and the
        // name are then drawn over it, clipped to the cell.
        TGridDelegate::paint(painter, option, index);
        const TData* row = m_grid->Model().GetRowAt(index.row());
        if (row == nullptr) {
            return;
        }
        painter->save();
        painter->setClipRect(option.rect);
        QRect textRect = option.rect.adjusted(THivemeterVST::kMargin, 0, -THivemeterVST::kMargin, 0);
        // A row with design 0 gets no check box, and its name starts at the margin.
        if (row->Design != 0) {
            QStyleOptionButton check;
            check.rect = m_grid->CheckRect(option.rect);
            check.state = QStyle::State_Enabled;
            const TDesign* design = m_designs.Get(row->Design);
            // A design missing from the real list is shown checked.
            check.state |= design == nullptr || design->Enabled ? QStyle::State_On : QStyle::State_Off;
            m_grid->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, m_grid);
            textRect.setLeft(check.rect.right() + 1 + THivemeterVST::kMargin);
        }
        // The font and colour come from the design the grid shows, while only the box state comes
        // from m_designs.
        const TDesign* shown = m_grid->DesignOf(*row);
        const bool highlighted = (m_grid->currentIndex().isValid() && m_grid->currentIndex().row() == index.row()) ||
                                 option.state.testFlag(QStyle::State_Selected);
        const TColorCodec& colors = m_grid->Colors();
        painter->setFont(shown != nullptr ? ToQFont(shown->Font) : option.font);
        painter->setPen(colors.ToQColor(TextColor(shown, highlighted), option.palette.color(QPalette::Text)));
        const QString name =
            FitText(painter->fontMetrics(), textRect.width(), ToQString(row->SortTexts(index.column())));
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
        painter->restore();
    }

private:
    // As the grid colours the text of its other cells.
    TColor TextColor(const TDesign* design, bool highlighted) const
    {
        // The order is: without highlight, the design's font colour; then a set selection text
        // colour; then the system highlight text for classic selection; otherwise a blend of the
        // selection colour and the font colour.
        const TColor fontColor = design != nullptr ? design->Font.Color : clWindowText;
        if (!highlighted) {
            return fontColor;
        }
        if (m_grid->SelectionTextColor() != clNone && m_grid->SelectionTextColor() != clDefault) {
            return m_grid->SelectionTextColor();
        }
        if (m_grid->ClassicSelection()) {
            return clHighlightText;
        }
        return Blend(m_grid->FocusedSelectionColor(), fontColor, m_grid->SelectionBlendFactor(), 0,
                     m_grid->Colors().SystemColors());
    }

    TDesignSampleGrid* m_grid;
    TDesignsList& m_designs;
};

} // namespace

void ApplyGridPreferences(THivemeterVST& grid, const THMPreferences& preferences)
{
    // Classic selection is always off here, whatever the preferences say.
    grid.SetClassicSelection(false);
    grid.SetWrapHeaderText(!preferences.ShortenHeader);
    grid.SetMouseWheelSelect(preferences.MouseWheelSelect);
    grid.SetShowIndicator(preferences.ShowIndicator);
    grid.SetSelectionBlendFactor(preferences.SelectionBlendFactor);
    grid.SetSelectionTextColor(preferences.SelectionTextColor);
    grid.SetFocusedSelectionColor(preferences.SelectionBackColor);
}

TDesignSampleGrid::TDesignSampleGrid(TDesignsList& designs, QWidget* parent) : THivemeterVST(parent), m_designs(designs)
{
    setObjectName(QStringLiteral("vtDesignSetup"));
    SetColumns(kColumns);
    Model().SetCaption(colDesignName, Tr("Design"));
    Model().SetCaption(colDesignTabs, Tr("Tabs"));
    Model().SetCaption(colDesignExample, Tr("Examples"));
    setItemDelegateForColumn(colDesignName, new TDesignNameDelegate(this, m_designs));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(true);

    // The example percentages are drawn once per grid, from 21 to 80. Refresh reuses them, so the
    // examples do not change on a rebuild.
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> percent(21, 80);
    for (std::size_t i = 0; i < DesignCatalogue().size(); ++i) {
        m_example.push_back(percent(random));
    }

    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (current.isValid()) {
            // This emits -1 when the focused row has no data.
            emit designFocused(DesignAt(current.row()));
        }
    });
    // The entered signal only fires with mouse tracking on, which is why it is set above.
    connect(this, &QAbstractItemView::entered, this, [this](const QModelIndex& index) {
        if (const TData* row = Model().GetRowAt(index.row())) {
            emit hintChanged(ToQString(row->Hint()));
        }
    });
    Refresh();
}

void TDesignSampleGrid::Refresh()
{
    // The copy is rebuilt from the real list each time, so edits to designs show after a Refresh.
    m_shown.Assign(m_designs);
    for (int position = 0; position < m_shown.Count(); ++position) {
        m_shown.Get(m_shown.NumberAt(position))->Enabled = true;
    }
    SetDesigns(&m_shown);
    TSampleBuilder builder(m_example);
    Rebuild(builder);
    viewport()->update();
}

int TDesignSampleGrid::DesignAt(int row) const
{
    const TData* record = Model().GetRowAt(row);
    return record != nullptr ? record->Design : -1;
}

QRect TDesignSampleGrid::CheckRect(const QRect& cell) const
{
    const int width = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
    const int height = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    // The box sits kMargin from the left and is centred vertically; a 24-pixel cell with a
    // 16-pixel indicator puts it 4 pixels down.
    return QRect(cell.left() + kMargin, cell.top() + (cell.height() - height) / 2, width, height);
}

void TDesignSampleGrid::ToggleEnabled(int row)
{
    const int number = DesignAt(row);
    // A value of -1 (no row) or 0 (no design) leaves nothing to toggle.
    if (number <= 0) {
        return;
    }
    TDesign& design = DesignFor(m_designs, number);
    design.Enabled = !design.Enabled;
    viewport()->update();
}

void TDesignSampleGrid::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index.column() == colDesignName && event->button() == Qt::LeftButton &&
        CheckRect(visualRect(index)).contains(event->position().toPoint())) {
        ToggleEnabled(index.row());
    }
    // The click still reaches the base class, so it also focuses and selects the row.
    THivemeterVST::mousePressEvent(event);
}

void TDesignSampleGrid::keyPressEvent(QKeyEvent* event)
{
    // Space toggles the focused row's box and is consumed, so the base class never sees it.
    if (event->key() == Qt::Key_Space && currentIndex().isValid()) {
        ToggleEnabled(currentIndex().row());
        event->accept();
        return;
    }
    THivemeterVST::keyPressEvent(event);
}

} // namespace hm
