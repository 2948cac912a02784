#pragma once

#include "core/settings/preference_types.h"
#include "gui/grid/data.h"
#include "gui/grid/grid_format.h"
#include "gui/grid/grid_sort.h"
#include "gui/grid/record_pool.h"
#include "gui/grid/row_index.h"

#include <QAbstractTableModel>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

namespace hm {

// A header column as a view designs it.
struct TGridColumn
{
    TColumnID id = colIndicator;
    TDataType type = dtText;
    int width = 80;
    Qt::Alignment alignment = Qt::AlignLeft;
};

// Where a row stands for a view that wants it back after a rebuild: its key and the hash of its
// key text (which finds the candidates without digesting every row).
struct TRowFocus
{
    TDigest key{};
    std::uint64_t hash = 0;
};

// The rows of one grid. A view rebuilds them by writing records from the first on (BeginRebuild,
// NextRow, EndRebuild); the model then sorts them and tells its views what changed by row
// identity in as few signals as it can: rows removed and inserted in contiguous runs, a layout
// change when the order moved, one dataChanged over the rest. Texts are formatted when asked for.
class TGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum TRole
    {
        DesignRole = Qt::UserRole + 1, // the row's design number
        ValueRole,                     // the cell's number
    };

    explicit TGridModel(QObject* parent = nullptr);
    ~TGridModel() override;

    // The columns after the indicator column, which the model puts first. Drops every row.
    void SetColumns(std::span<const TGridColumn> columns);
    const TGridColumn& Column(int column) const { return m_columns[static_cast<std::size_t>(column)]; }
    int Columns() const { return static_cast<int>(m_columns.size()); }
    // A column whose content changes kind (a name or a count) moves its text; the rows stay.
    void SetColumnAlignment(int column, Qt::Alignment alignment);
    // The header captions again, from the caption table in the current language.
    void RetranslateCaptions();
    // A caption of the grid's own for a column the caption table does not name.
    void SetCaption(int column, const QString& caption);

    // Rebuilding.
    void BeginRebuild();
    // The next record to fill, cleared (its data types and column ids stay): the record under the
    // cursor, or a new one past the last. The record before it counts as complete.
    TData& NextRow();
    // Cuts the rows to those written, sorts them and publishes the change.
    void EndRebuild();
    // Makes room for about `rows` records and `textBytes` of their texts before a rebuild writes
    // them (a view that knows how many rows it may write spares the grid its growing steps).
    void ReserveRows(std::size_t rows, std::size_t textBytes);
    bool Rebuilding() const { return m_rebuilding; }

    // Appending: rows written after those of the last rebuild (with NextRow, as in a rebuild);
    // EndAppend inserts each where the sort order puts it (after the rows equal to it), without
    // sorting the rows already shown. A list that only grows, like a log, costs one insertion a
    // row instead of a rebuild.
    void BeginAppend();
    void EndAppend();

    // Sorting.
    const TSortState& SortState() const { return m_sort; }
    // Takes the sort columns (a secondary column equal to the sort column becomes -1); does not
    // sort.
    void SetSortState(const TSortState& state);
    // A header click; sorts and answers true unless the click is ignored.
    bool ClickColumn(int column);
    void Resort();

    // The rows in their shown order. The totals are those of the rows as the last rebuild wrote them.
    int RowCount() const { return static_cast<int>(m_rows.size()); }
    TData* GetRowAt(int index) const;
    std::string_view FindSortText(TColumnID id, int index) const;
    TObjectRef FindObject(TColumnID id, int index) const;
    double SumFloats(int column) const;
    long long SumInts(int column) const;
    double AverageFloats(int column) const;
    double AverageFloatsFrom(int column, double minimum) const;

    // Row keys: the MD5 digest of the row's key text, computed on request and cached until the
    // row is rewritten; all zero for a row that does not exist.
    TDigest GetRowKey(int index) const;
    // Position of the first row with the key; -1 for none (always for an all-zero key).
    int FindRowByKey(const TDigest& key) const;
    TRowFocus FocusOf(int index) const;
    // FindRowByKey for a remembered row, without digesting every row.
    int FindRow(const TRowFocus& focus) const;

    // The footer.
    TFooterOption ShowFooter() const { return m_showFooter; }
    void SetShowFooter(TFooterOption option);
    QString FooterText(int column) const;
    // A text equal to the current one changes nothing.
    void SetFooterText(int column, const QString& text);
    void ClearFooter();

    // Cell texts.
    const TNumberFormat& NumberFormat() const { return m_numbers; }
    void SetNumberFormat(TNumberFormat format);
    QString CellText(int index, int column) const;
    // The cell's hint, else the row's hint, else the cell's text.
    QString CellHint(int index, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void footerPlacementChanged();
    void footerTextChanged(int column);

private:
    // Takes the key hash and the sort keys of a written row.
    void Seal(std::size_t index);
    // Where a row goes among the shown rows: after the last one that does not sort after it.
    std::size_t SortedPlace(const TData& row) const;
    void AddRecord();
    void PrefaultInBackground(TFreshBlocks blocks);
    // Moves the shown rows into `order` (old positions in their new order) with one layout change.
    void Reorder(const std::vector<std::uint32_t>& order);
    // The steps of publishing a rebuild (see EndRebuild).
    void RemoveVanishedRows();
    void InsertNewRows();
    void IndexRows();

    std::vector<TGridColumn> m_columns;
    std::vector<QString> m_captions;
    TTextStore m_texts;                  // the texts of all records
    std::vector<TGridCell> m_cells;      // the cells of all records
    std::vector<TGridCell> m_blankCells; // a record's cells before the view writes them
    TRecordPool m_pool;                  // records in the order the view wrote them
    std::size_t m_written = 0;
    bool m_rebuilding = false;
    bool m_appending = false;
    std::size_t m_sealFrom = 0; // the first record written since BeginRebuild or BeginAppend
    // Appended rows whose key others share: the next duplicate number to try, by key hash.
    std::unordered_map<std::uint64_t, std::uint32_t> m_appendDups;
    std::vector<TData*> m_rows;       // shown order
    std::vector<std::uint64_t> m_ids; // identity of each shown row
    TRowIndex m_index;                // identity -> shown position
    TSortState m_sort;
    TFooterOption m_showFooter = ftNone;
    std::vector<QString> m_footer;
    TNumberFormat m_numbers;

    // Scratch space kept between rebuilds.
    mutable std::string m_keyText;
    std::vector<const TData*> m_writtenRows;
    std::vector<std::uint32_t> m_order;
    std::vector<std::uint64_t> m_hashes; // key text hash per written record
    std::vector<TData*> m_newRows;
    std::vector<std::uint64_t> m_newIds;
    std::vector<std::uint32_t> m_survivors; // per shown row: its position among the new rows
    TRowIndex m_nextIndex;
    TRowSorter m_sorter;

    // Column totals gathered while the rows were written (the footers ask for them once each).
    struct TTotals
    {
        double floats = 0;
        long long ints = 0;
        double fromZero = 0; // Floats of at least 0
        std::size_t countFromZero = 0;
    };
    std::vector<TTotals> m_totals;
    bool m_totalsValid = false;

    // Faults in the pages of the blocks ReserveRows made, on a thread of its own, ahead of the
    // rows written into them. Last, so that it ends before the blocks go.
    std::jthread m_prefault;
};

} // namespace hm
