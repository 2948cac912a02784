#include "core/foundation/process.h"
#include "gui/grid/grid_model.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

// Rebuilding: the view writes the records, the model sorts them and tells its views what changed.
namespace hm {

namespace {

// Above this many separate runs of removed or inserted rows a rebuild moves the rows with one
// layout change instead (each run costs the views a pass over their rows).
constexpr std::size_t kMaxRuns = 32;

constexpr std::uint32_t kGone = TRowIndex::kAbsent;

// Fresh blocks from this size on are faulted in ahead of the rows.
constexpr std::size_t kPrefaultFrom = std::size_t(16) << 20;

} // namespace

void TGridModel::BeginRebuild()
{
    m_rebuilding = true;
    m_appending = false;
    m_written = 0;
    m_sealFrom = 0;
    m_appendDups.clear();
    m_hashes.clear();
    m_texts.Clear();
    m_sorter.Begin(m_sort);
    m_totals.assign(m_columns.size(), TTotals{});
    m_totalsValid = false;
}

void TGridModel::Seal(std::size_t index)
{
    // Called right after the view wrote the row, while it is still in the cache.
    const TData& row = m_pool[index];
    m_hashes.push_back(row.KeyHash());
    if (!m_appending) {
        m_sorter.Add(row);
    }
    const std::span<const TGridCell> cells = row.Cells();
    const std::size_t columns = std::min(cells.size(), m_totals.size());
    for (std::size_t column = 0; column < columns; ++column) {
        TTotals& totals = m_totals[column];
        const double value = cells[column].value;
        const bool counted = value >= 0;
        totals.floats += value;
        totals.ints += cells[column].integer;
        totals.fromZero += counted ? value : 0.0;
        totals.countFromZero += counted ? 1 : 0;
    }
}

TData& TGridModel::NextRow()
{
    if (!m_rebuilding) {
        BeginRebuild();
    }
    if (m_written > m_sealFrom) {
        Seal(m_written - 1);
    }
    if (m_written == m_pool.size()) {
        AddRecord();
    } else {
        m_pool[m_written].Clear();
    }
    return m_pool[m_written++];
}

void TGridModel::ReserveRows(std::size_t rows, std::size_t textBytes)
{
    const std::size_t columns = m_columns.size();
    TFreshBlocks fresh;
    const TGridCell* cells = m_cells.data();
    ReserveFresh(m_cells, rows * columns, fresh);
    if (m_cells.data() != cells) {
        for (std::size_t i = 0; i < m_pool.size(); ++i) {
            m_pool[i].ShareCells(m_cells.data() + i * columns, static_cast<int>(columns));
        }
    }
    // The records themselves, and what the rows' sorting and publishing take per row.
    m_pool.reserve(rows, fresh);
    m_sorter.Reserve(rows, fresh);
    m_nextIndex.Reserve(rows, fresh);
    ReserveFresh(m_hashes, rows, fresh);
    ReserveFresh(m_writtenRows, rows, fresh);
    ReserveFresh(m_order, rows, fresh);
    ReserveFresh(m_newRows, rows, fresh);
    ReserveFresh(m_newIds, rows, fresh);
    ReserveFresh(m_rows, rows, fresh);
    ReserveFresh(m_ids, rows, fresh);
    const std::uint32_t textCapacity = m_texts.Capacity();
    m_texts.Reserve(textBytes);
    if (m_texts.Capacity() > textCapacity) {
        fresh.emplace_back(const_cast<char*>(m_texts.Data()) + m_texts.Size(), m_texts.Capacity() - m_texts.Size());
    }
    std::size_t bytes = 0;
    for (const auto& block : fresh) {
        bytes += block.second;
    }
    if (bytes >= kPrefaultFrom) {
        PrefaultInBackground(std::move(fresh));
    }
}

void TGridModel::PrefaultInBackground(TFreshBlocks blocks)
{
#if defined(MADV_POPULATE_WRITE)
    // A page is zeroed by the kernel when it is first written; for hundreds of megabytes of new
    // rows that costs as much as writing the rows. Faulting the pages in beforehand on the other
    // core leaves the rows' own work to the desktop's thread. The pages' contents are not
    // touched, so rows may be written into them meanwhile.
    m_prefault = std::jthread([blocks = std::move(blocks)](std::stop_token stop) {
        NameThisThread("hm-prefault");
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        constexpr std::uintptr_t kStep = std::uintptr_t(4) << 20;
        for (const auto& [data, bytes] : blocks) {
            std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
            const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
            for (; at < end && !stop.stop_requested(); at += kStep) {
                if (::madvise(reinterpret_cast<void*>(at), std::min(kStep, end - at), MADV_POPULATE_WRITE) != 0 &&
                    errno == EINVAL) {
                    return; // a kernel before 5.14
                }
            }
        }
    });
#else
    (void)blocks;
#endif
}

void TGridModel::AddRecord()
{
    // The cells of all records lie in one block, in the order the records are written.
    const std::size_t columns = m_columns.size();
    const TGridCell* before = m_cells.data();
    if (m_blankCells.size() != columns) {
        m_blankCells.assign(columns, TGridCell{});
        for (std::size_t column = 0; column < columns; ++column) {
            m_blankCells[column].type = m_columns[column].type;
            m_blankCells[column].id = m_columns[column].id;
        }
    }
    // Cleared cells of the columns' types and identities, copied in one go.
    m_cells.insert(m_cells.end(), m_blankCells.begin(), m_blankCells.end());
    if (m_cells.data() != before) {
        for (std::size_t i = 0; i < m_pool.size(); ++i) {
            m_pool[i].ShareCells(m_cells.data() + i * columns, static_cast<int>(columns));
        }
    }
    TData& row = m_pool.emplace_back();
    row.ShareTexts(&m_texts);
    row.ShareCells(m_cells.data() + (m_pool.size() - 1) * columns, static_cast<int>(columns));
}

void TGridModel::EndRebuild()
{
    if (!m_rebuilding || m_appending) {
        BeginRebuild();
    }
    m_rebuilding = false;
    const std::size_t count = m_written;
    if (count > 0) {
        Seal(count - 1);
    }
    m_writtenRows.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        m_writtenRows[i] = &m_pool[i];
    }
    m_sorter.Finish(m_writtenRows, m_order);
    m_totalsValid = true;

    // Identities of the new rows: the hash of the key text, numbered among rows with equal keys.
    constexpr std::size_t ahead = 16;
    m_newRows.resize(count);
    m_newIds.resize(count);
    m_nextIndex.Reset(count);
    for (std::size_t k = 0; k < count; ++k) {
        if (k + ahead < count) {
            m_nextIndex.Prefetch(m_hashes[m_order[k + ahead]]);
        }
        const std::uint64_t hash = m_hashes[m_order[k]];
        std::uint64_t id = hash;
        if (m_nextIndex.Insert(id, static_cast<std::uint32_t>(k)) != TRowIndex::kAbsent) {
            // Another row has this key: number it after the ones before, counted under a key of
            // their own so that many equal rows stay cheap.
            const std::uint64_t counter = TRowIndex::CounterOf(hash);
            std::uint32_t dup = m_nextIndex.Find(counter);
            dup = dup == TRowIndex::kAbsent ? 1 : dup;
            m_nextIndex.Put(counter, dup + 1);
            id = TRowIndex::Identity(hash, dup);
            m_nextIndex.Put(id, static_cast<std::uint32_t>(k));
        }
        m_newRows[k] = &m_pool[m_order[k]];
        m_newIds[k] = id;
    }

    // Rows that stay show their new record from now on; vanished ones keep theirs (still alive in
    // the pool) until they are removed.
    const std::size_t shown = m_rows.size();
    m_survivors.resize(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i + ahead < shown) {
            m_nextIndex.Prefetch(m_ids[i + ahead]);
        }
        m_survivors[i] = m_nextIndex.Find(m_ids[i]);
        if (m_survivors[i] != kGone) {
            m_rows[i] = m_newRows[m_survivors[i]];
        }
    }
    const bool hadSurvivors = std::any_of(m_survivors.begin(), m_survivors.end(), [](auto p) { return p != kGone; });

    RemoveVanishedRows();
    InsertNewRows();

    m_ids = m_newIds;
    std::swap(m_index, m_nextIndex);
    if (hadSurvivors && !m_rows.empty()) {
        emit dataChanged(index(0, 0), index(RowCount() - 1, Columns() - 1));
    }
    m_pool.shrink(count);
    m_cells.resize(count * m_columns.size());
}

void TGridModel::BeginAppend()
{
    if (m_rebuilding) {
        EndRebuild();
    }
    m_rebuilding = true;
    m_appending = true;
    m_sealFrom = m_written;
}

std::size_t TGridModel::SortedPlace(const TData& row) const
{
    if (m_sort.Column < 0 || m_sort.Column >= Columns()) {
        return m_rows.size();
    }
    const auto compare = [this](const TData& a, const TData& b) {
        int order = CompareCells(a, b, m_sort.Column);
        order = m_sort.Direction == sdDescending ? -order : order;
        if (order == 0 && m_sort.HasSecondary() && m_sort.SecondaryColumn < Columns()) {
            order = CompareCells(a, b, m_sort.SecondaryColumn);
            order = m_sort.SecondaryDirection == sdDescending ? -order : order;
        }
        return order;
    };
    const auto place = std::upper_bound(m_rows.begin(), m_rows.end(), &row,
                                        [&compare](const TData* a, const TData* b) { return compare(*a, *b) < 0; });
    return static_cast<std::size_t>(place - m_rows.begin());
}

void TGridModel::EndAppend()
{
    if (!m_appending) {
        return;
    }
    if (m_written > m_sealFrom) {
        Seal(m_written - 1);
    }
    for (std::size_t record = m_sealFrom; record < m_written; ++record) {
        // An identity no shown row has: the key's hash, numbered on when other rows share it.
        const std::uint64_t hash = m_hashes[record];
        std::uint32_t& dup = m_appendDups[hash]; // the next number to try; 0 before the first
        std::uint64_t id = dup == 0 ? hash : TRowIndex::Identity(hash, dup);
        dup = std::max<std::uint32_t>(dup, 1);
        while (m_index.Find(id) != kGone) {
            id = TRowIndex::Identity(hash, dup++);
        }
        TData* row = &m_pool[record];
        const std::size_t place = SortedPlace(*row);
        beginInsertRows(QModelIndex(), static_cast<int>(place), static_cast<int>(place));
        m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(place), row);
        m_ids.insert(m_ids.begin() + static_cast<std::ptrdiff_t>(place), id);
        m_index.Put(id, static_cast<std::uint32_t>(place));
        endInsertRows();
    }
    m_appending = false;
    m_rebuilding = false;
    m_sealFrom = 0;
    // The positions after each insertion moved.
    IndexRows();
}

void TGridModel::RemoveVanishedRows()
{
    std::size_t runs = 0;
    for (std::size_t i = 0; i < m_survivors.size(); ++i) {
        if (m_survivors[i] == kGone && (i == 0 || m_survivors[i - 1] != kGone)) {
            ++runs;
        }
    }
    if (runs == 0) {
        return;
    }
    if (runs > kMaxRuns) {
        // Gather the vanished rows at the end in one move, then cut them off at once.
        std::vector<std::uint32_t> order;
        order.reserve(m_survivors.size());
        for (std::size_t i = 0; i < m_survivors.size(); ++i) {
            if (m_survivors[i] != kGone) {
                order.push_back(static_cast<std::uint32_t>(i));
            }
        }
        const std::size_t kept = order.size();
        for (std::size_t i = 0; i < m_survivors.size(); ++i) {
            if (m_survivors[i] == kGone) {
                order.push_back(static_cast<std::uint32_t>(i));
            }
        }
        Reorder(order);
        std::vector<std::uint32_t> moved(order.size());
        for (std::size_t k = 0; k < order.size(); ++k) {
            moved[k] = m_survivors[order[k]];
        }
        m_survivors.swap(moved);
        beginRemoveRows(QModelIndex(), static_cast<int>(kept), RowCount() - 1);
        m_rows.resize(kept);
        m_ids.resize(kept);
        m_survivors.resize(kept);
        endRemoveRows();
        return;
    }
    std::size_t end = m_survivors.size();
    while (end > 0) {
        if (m_survivors[end - 1] != kGone) {
            --end;
            continue;
        }
        std::size_t first = end - 1;
        while (first > 0 && m_survivors[first - 1] == kGone) {
            --first;
        }
        beginRemoveRows(QModelIndex(), static_cast<int>(first), static_cast<int>(end - 1));
        const auto from = static_cast<std::ptrdiff_t>(first);
        const auto to = static_cast<std::ptrdiff_t>(end);
        m_rows.erase(m_rows.begin() + from, m_rows.begin() + to);
        m_ids.erase(m_ids.begin() + from, m_ids.begin() + to);
        m_survivors.erase(m_survivors.begin() + from, m_survivors.begin() + to);
        endRemoveRows();
        end = first;
    }
}

void TGridModel::InsertNewRows()
{
    const std::size_t count = m_newRows.size();
    const std::size_t kept = m_survivors.size();
    std::vector<char> stays(count, 0);
    bool ordered = true;
    for (std::size_t j = 0; j < kept; ++j) {
        stays[m_survivors[j]] = 1;
        if (j > 0 && m_survivors[j] <= m_survivors[j - 1]) {
            ordered = false;
        }
    }
    std::size_t runs = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (!stays[k] && (k == 0 || stays[k - 1])) {
            ++runs;
        }
    }

    if (ordered && runs <= kMaxRuns) {
        // Every row before k is in its final place, so each run goes in where it belongs.
        std::size_t k = 0;
        while (k < count) {
            if (stays[k]) {
                ++k;
                continue;
            }
            std::size_t end = k;
            while (end < count && !stays[end]) {
                ++end;
            }
            beginInsertRows(QModelIndex(), static_cast<int>(k), static_cast<int>(end - 1));
            const auto at = static_cast<std::ptrdiff_t>(k);
            m_rows.insert(m_rows.begin() + at, m_newRows.begin() + at,
                          m_newRows.begin() + static_cast<std::ptrdiff_t>(end));
            m_ids.insert(m_ids.begin() + at, m_newIds.begin() + at,
                         m_newIds.begin() + static_cast<std::ptrdiff_t>(end));
            endInsertRows();
            k = end;
        }
        return;
    }

    // Append the new rows in one run, then move everything into its place with one layout change.
    std::vector<std::uint32_t> order(count);
    for (std::size_t j = 0; j < kept; ++j) {
        order[m_survivors[j]] = static_cast<std::uint32_t>(j);
    }
    if (count > kept) {
        beginInsertRows(QModelIndex(), static_cast<int>(kept), static_cast<int>(count - 1));
        std::size_t next = kept;
        for (std::size_t k = 0; k < count; ++k) {
            if (!stays[k]) {
                m_rows.push_back(m_newRows[k]);
                m_ids.push_back(m_newIds[k]);
                order[k] = static_cast<std::uint32_t>(next++);
            }
        }
        endInsertRows();
    }
    bool identity = true;
    for (std::size_t k = 0; k < count && identity; ++k) {
        identity = order[k] == k;
    }
    if (!identity) {
        Reorder(order);
    }
}

void TGridModel::Reorder(const std::vector<std::uint32_t>& order)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<std::uint32_t> newPosition(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        newPosition[order[k]] = static_cast<std::uint32_t>(k);
    }
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        const bool valid = index.row() >= 0 && static_cast<std::size_t>(index.row()) < newPosition.size();
        to.append(
            valid ? createIndex(static_cast<int>(newPosition[static_cast<std::size_t>(index.row())]), index.column())
                  : QModelIndex());
    }
    std::vector<TData*> rows(order.size());
    std::vector<std::uint64_t> ids(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        rows[k] = m_rows[order[k]];
        ids[k] = m_ids[order[k]];
    }
    m_rows.swap(rows);
    m_ids.swap(ids);
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TGridModel::IndexRows()
{
    m_index.Reset(m_ids.size());
    for (std::size_t i = 0; i < m_ids.size(); ++i) {
        m_index.Put(m_ids[i], static_cast<std::uint32_t>(i));
    }
}

void TGridModel::SetSortState(const TSortState& state)
{
    m_sort = state;
    if (m_sort.SecondaryColumn == m_sort.Column) {
        m_sort.SecondaryColumn = -1;
    }
}

bool TGridModel::ClickColumn(int column)
{
    if (column >= Columns() || !m_sort.Click(column)) {
        return false;
    }
    Resort();
    return true;
}

void TGridModel::Resort()
{
    m_writtenRows.assign(m_rows.begin(), m_rows.end());
    m_sorter.Order(m_writtenRows, m_sort, m_order);
    for (std::size_t k = 0; k < m_order.size(); ++k) {
        if (m_order[k] != k) {
            Reorder(m_order);
            IndexRows();
            return;
        }
    }
}

} // namespace hm
