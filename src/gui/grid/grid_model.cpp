/*
 * A table model over the rows a view writes. m_pool holds the row records and m_rows points to
 * them in the order shown, while m_index maps a row key's hash to positions so the focus can be
 * found again. Column 0 is always the indicator, with the view's columns after it, and captions
 * and footer texts are kept by column index. Cell texts are formatted from the records on request,
 * with the model's number format.
 */
#include "gui/grid/grid_model.h"

#include "gui/foundation/qt_text.h"

#include <algorithm>

namespace hm {

TGridModel::TGridModel(QObject* parent) : QAbstractTableModel(parent), m_numbers(TNumberFormat::System())
{
    // Seeding the indicator column, with an empty caption and footer, keeps Columns() at least 1
    // even before SetColumns is called.
    m_columns.push_back(TGridColumn{});
    m_captions.emplace_back();
    m_footer.emplace_back();
}

TGridModel::~TGridModel() = default;

void TGridModel::SetColumns(std::span<const TGridColumn> columns)
{
    beginResetModel();
    // The indicator column is rebuilt first and the given columns follow it, so the view's column
    // i is grid column i + 1.
    m_columns.assign(1, TGridColumn{colIndicator, dtText, 12, Qt::AlignLeft});
    m_columns.insert(m_columns.end(), columns.begin(), columns.end());
    m_captions.assign(m_columns.size(), QString());
    for (std::size_t i = 1; i < m_columns.size(); ++i) {
        m_captions[i] = ColumnCaption(m_columns[i].id);
    }
    m_footer.assign(m_columns.size(), QString());
    // A new column set drops every row, text and gathered total, since the records were written
    // for the old columns.
    m_pool.clear();
    m_cells.clear();
    m_blankCells.clear();
    m_texts.Clear();
    m_written = 0;
    m_totalsValid = false;
    m_rows.clear();
    m_ids.clear();
    m_index.Reset(0);
    // Sort columns that no longer exist are cleared to -1.
    if (m_sort.Column >= Columns()) {
        m_sort.Column = -1;
    }
    if (m_sort.SecondaryColumn >= Columns()) {
        m_sort.SecondaryColumn = -1;
    }
    endResetModel();
}

void TGridModel::SetColumnAlignment(int column, Qt::Alignment alignment)
{
    // Column 0 and out-of-range columns are ignored, and an unchanged alignment emits nothing.
    if (column <= 0 || column >= Columns() || m_columns[static_cast<std::size_t>(column)].alignment == alignment) {
        return;
    }
    m_columns[static_cast<std::size_t>(column)].alignment = alignment;
    emit headerDataChanged(Qt::Horizontal, column, column);
    if (RowCount() > 0) {
        // The cells are reported changed too, because data() returns the alignment for each cell.
        emit dataChanged(index(0, column), index(RowCount() - 1, column), {Qt::TextAlignmentRole});
    }
}

void TGridModel::RetranslateCaptions()
{
    // Index 0 keeps its empty caption.
    for (std::size_t i = 1; i < m_columns.size(); ++i) {
        m_captions[i] = ColumnCaption(m_columns[i].id);
    }
    emit headerDataChanged(Qt::Horizontal, 0, Columns() - 1);
}

void TGridModel::SetCaption(int column, const QString& caption)
{
    if (column > 0 && column < Columns()) {
        m_captions[static_cast<std::size_t>(column)] = caption;
        emit headerDataChanged(Qt::Horizontal, column, column);
    }
}

TData* TGridModel::GetRowAt(int index) const
{
    return index >= 0 && index < RowCount() ? m_rows[static_cast<std::size_t>(index)] : nullptr;
}

std::string_view TGridModel::FindSortText(TColumnID id, int index) const
{
    const TData* row = GetRowAt(index);
    // The column is found by id within the row itself. No row, or no such column, gives an empty
    // text here and object 0 in FindObject.
    const int column = row != nullptr ? row->FindColumn(id) : -1;
    return column >= 0 ? row->SortTexts(column) : std::string_view();
}

TObjectRef TGridModel::FindObject(TColumnID id, int index) const
{
    const TData* row = GetRowAt(index);
    const int column = row != nullptr ? row->FindColumn(id) : -1;
    return column >= 0 ? row->Objects(column) : 0;
}

// Totals come from the figures gathered while the rows were written; otherwise they walk the
// records in the order they were written (their order in memory, and the order the gathered
// figures were added in).
double TGridModel::SumFloats(int column) const
{
    if (m_totalsValid && column >= 0 && column < Columns()) {
        return m_totals[static_cast<std::size_t>(column)].floats;
    }
    double sum = 0;
    for (const TData& row : m_pool) {
        sum += row.Floats(column);
    }
    return sum;
}

long long TGridModel::SumInts(int column) const
{
    if (m_totalsValid && column >= 0 && column < Columns()) {
        return m_totals[static_cast<std::size_t>(column)].ints;
    }
    long long sum = 0;
    for (const TData& row : m_pool) {
        sum += row.Ints(column);
    }
    return sum;
}

double TGridModel::AverageFloats(int column) const
{
    // The sum is divided by the number of rows shown, and an empty grid averages to 0.
    return m_rows.empty() ? 0.0 : SumFloats(column) / static_cast<double>(m_rows.size());
}

double TGridModel::AverageFloatsFrom(int column, double minimum) const
{
    // The gathered figures only cover a minimum of 0. Any other minimum walks the records and
    // averages the values at or above it, giving 0 when none qualify.
    if (m_totalsValid && minimum == 0 && column >= 0 && column < Columns()) {
        const TTotals& totals = m_totals[static_cast<std::size_t>(column)];
        return totals.countFromZero == 0 ? 0.0 : totals.fromZero / static_cast<double>(totals.countFromZero);
    }
    double sum = 0;
    std::size_t counted = 0;
    for (const TData& row : m_pool) {
        const double value = row.Floats(column);
        if (value >= minimum) {
            sum += value;
            ++counted;
        }
    }
    return counted == 0 ? 0.0 : sum / static_cast<double>(counted);
}

TDigest TGridModel::GetRowKey(int index) const
{
    TData* row = GetRowAt(index);
    if (row == nullptr) {
        return TDigest{};
    }
    // The key is computed once and cached in the record: the row's key text goes into a reused
    // buffer and is hashed with MD5. An empty digest means it is not computed yet.
    if (IsEmptyDigest(row->Key)) {
        m_keyText.clear();
        row->AppendKeyText(m_keyText);
        row->Key = Md5Digest(m_keyText);
    }
    return row->Key;
}

int TGridModel::FindRowByKey(const TDigest& key) const
{
    // An empty key never matches, so a rebuild with no previous focus finds no row.
    if (IsEmptyDigest(key)) {
        return -1;
    }
    for (int i = 0; i < RowCount(); ++i) {
        if (GetRowKey(i) == key) {
            return i;
        }
    }
    return -1;
}

TRowFocus TGridModel::FocusOf(int index) const
{
    const TData* row = GetRowAt(index);
    if (row == nullptr) {
        return {};
    }
    return TRowFocus{GetRowKey(index), row->KeyHash()};
}

int TGridModel::FindRow(const TRowFocus& focus) const
{
    if (IsEmptyDigest(focus.key)) {
        return -1;
    }
    int found = -1;
    // Probes the index with dup = 0, 1, 2, ... for rows that share the hash until it reports
    // kAbsent. It keeps the lowest row whose full digest matches, so a row with the same hash but
    // another key is passed over.
    for (std::uint32_t dup = 0;; ++dup) {
        const std::uint32_t position = m_index.Find(TRowIndex::Identity(focus.hash, dup));
        if (position == TRowIndex::kAbsent) {
            break;
        }
        const int row = static_cast<int>(position);
        if ((found < 0 || row < found) && GetRowKey(row) == focus.key) {
            found = row;
        }
    }
    return found;
}

void TGridModel::SetShowFooter(TFooterOption option)
{
    if (option != m_showFooter) {
        m_showFooter = option;
        emit footerPlacementChanged();
    }
}

QString TGridModel::FooterText(int column) const
{
    return column >= 0 && column < Columns() ? m_footer[static_cast<std::size_t>(column)] : QString();
}

void TGridModel::SetFooterText(int column, const QString& text)
{
    // An unchanged text emits nothing, so ClearFooter on an already empty footer sends no signals.
    if (column < 0 || column >= Columns() || m_footer[static_cast<std::size_t>(column)] == text) {
        return;
    }
    m_footer[static_cast<std::size_t>(column)] = text;
    emit footerTextChanged(column);
}

void TGridModel::ClearFooter()
{
    for (int column = 0; column < Columns(); ++column) {
        SetFooterText(column, QString());
    }
}

void TGridModel::SetNumberFormat(TNumberFormat format)
{
    m_numbers = std::move(format);
    // Every cell is reported changed, because numbers, durations and percentages are formatted
    // with these separators.
    if (!m_rows.empty()) {
        emit dataChanged(index(0, 0), index(RowCount() - 1, Columns() - 1));
    }
}

QString TGridModel::CellText(int index, int column) const
{
    const TData* row = GetRowAt(index);
    return row != nullptr ? DisplayText(*row, column, m_numbers) : QString();
}

QString TGridModel::CellHint(int index, int column) const
{
    const TData* row = GetRowAt(index);
    if (row == nullptr) {
        return {};
    }
    // A tooltip uses the cell's own hint first, then the row's hint, then the text the cell shows.
    if (!row->Hints(column).empty()) {
        return ToQString(row->Hints(column));
    }
    if (!row->Hint().empty()) {
        return ToQString(row->Hint());
    }
    return DisplayText(*row, column, m_numbers);
}

int TGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : RowCount();
}

int TGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Columns();
}

QVariant TGridModel::data(const QModelIndex& index, int role) const
{
    // checkIndex rejects indexes that are invalid, out of range or have a valid parent before
    // m_rows is indexed.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const TData* row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return DisplayText(*row, index.column(), m_numbers);
    case Qt::ToolTipRole:
        return CellHint(index.row(), index.column());
    case Qt::TextAlignmentRole:
        // Cells are centred vertically, while header captions are bottom-aligned.
        return static_cast<int>(Column(index.column()).alignment | Qt::AlignVCenter);
    case DesignRole:
        return row->Design;
    case ValueRole:
        return row->Floats(index.column());
    default:
        return {};
    }
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= Columns()) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return m_captions[static_cast<std::size_t>(section)];
    }
    if (role == Qt::TextAlignmentRole) {
        return static_cast<int>(Column(section).alignment | Qt::AlignBottom);
    }
    return {};
}

Qt::ItemFlags TGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Every valid cell is enabled and selectable, and none is editable.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace hm
