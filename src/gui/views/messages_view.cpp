/*
 * Shows the newest messages of the selected computers. The constructor builds the grid with its
 * computer column hidden, a descending sort by ID, extended selection and the reload, select-all
 * and copy actions. Rebuild compares each computer's list against a remembered signature and
 * refills the grid only on a change, a request or the first call; around the refill it either
 * keeps the newest row focused and in view or restores the selected messages by their row keys.
 * The static ReloadMessages empties the lists so that the next refreshes fetch them again.
 */
#include "gui/views/messages_view.h"

#include "core/computers/computers.h"
#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"
#include "core/log/logging.h"
#include "core/program/client_tracker.h"
#include "core/settings/preferences.h"
#include "gui/foundation/qt_text.h"
#include "gui/foundation/tool_bar.h"
#include "gui/grid/grid_format.h"
#include "gui/grid/grid_header.h"
#include "gui/grid/hivemeter_vst.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QMenu>
#include <algorithm>
#include <chrono>

namespace hm {

namespace {

// How long a reload waits for a refresh that holds its state.
constexpr std::chrono::milliseconds kReloadWait{50};

} // namespace

TMessagesView::TMessagesView(QWidget* parent) : m_grid(new THivemeterVST(parent))
{
    m_gridGone = QObject::connect(m_grid, &QObject::destroyed, [this] { m_grid = nullptr; });
    m_grid->setObjectName(QStringLiteral("vtMessages"));
    m_grid->SetColumns(MessagesColumns());
    m_grid->Header().hideSection(mcComputer);
    m_grid->SetSortColumn(mcID);
    m_grid->SetSortAscending(false);
    m_grid->SetShowFooter(ftNone);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);

    actMsgsReload = MakeAction(m_grid, "actMsgsReload", Tr("Reload messages"), Tr("Clear and reload messages"));
    actEditSelectAll = MakeAction(m_grid, "actEditSelectAll", Tr("Select &All"));
    actEditSelectAll->setShortcut(QKeySequence::SelectAll);
    actEditCopy = MakeAction(m_grid, "actEditCopy", Tr("&Copy"));
    actEditCopy->setShortcut(QKeySequence::Copy);
    for (QAction* action : {actEditSelectAll, actEditCopy}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // Adding the actions to the grid makes their shortcuts work without the context menu ever
        // being opened.
        m_grid->addAction(action);
    }
    QObject::connect(actEditSelectAll, &QAction::triggered, m_grid, [this] { m_grid->selectAll(); });
    QObject::connect(actEditCopy, &QAction::triggered, m_grid, [this] {
        if (QClipboard* clipboard = QApplication::clipboard()) {
            clipboard->setText(SelectedText());
        }
    });

    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(m_grid, &QWidget::customContextMenuRequested, m_grid,
                     [this](const QPoint& position) { ShowContextMenu(position); });
}

TMessagesView::~TMessagesView()
{
    if (m_grid != nullptr) {
        QObject::disconnect(m_gridGone);
        delete m_grid;
    }
}

QWidget* TMessagesView::Widget()
{
    return m_grid;
}

QString TMessagesView::Caption() const
{
    return Tr("Messages");
}

bool TMessagesView::MessagesChanged(const TViewContext& context)
{
    bool changed = false;
    for (std::size_t i = 0; i < context.computers.Count(); ++i) {
        TComputer* computer = context.computers.Items(i);
        TClient* client = computer != nullptr ? ClientOf(*computer) : nullptr;
        if (client == nullptr) {
            continue;
        }
        // msgs_updated stands before the || so that it runs for every online computer, even once
        // changed is already true; with the operands swapped, short-circuiting would skip it.
        if (computer->Online()) {
            // The news comes before the merge that brings the messages: the lists themselves tell.
            changed = client->msgs_updated() || changed;
        } else if (!context.preferences.RememberState && !client->messages.Empty()) {
            // The emptier list then gives a new signature below, which reports the change.
            client->messages.Clear();
        }
        const TMessages& list = client->messages;
        TSignature signature;
        if (!list.Empty()) {
            // Count, newest sequence number and time, and oldest sequence number together change
            // when messages are appended, trimmed or replaced; an empty list keeps the default
            // signature.
            signature = {list.Count(), list.Back().seqno, list.Back().time, list.Front().seqno};
        }
        // operator[] creates a default entry for a computer met for the first time, so a new
        // computer with an empty list reports no change.
        TSignature& seen = m_seen[computer->ID()];
        if (!(seen == signature)) {
            seen = signature;
            changed = true;
        }
    }
    return changed;
}

void TMessagesView::Rebuild(const TViewContext& context)
{
    if (m_grid == nullptr) {
        return;
    }
    const bool changed = MessagesChanged(context);
    // Not while the user draws a selection rectangle.
    if (QApplication::mouseButtons() != Qt::NoButton && m_grid->viewport()->underMouse()) {
        return;
    }
    // The first call always builds; after that, a rebuild needs changed messages or a request from
    // the context.
    if (m_built && !changed && !context.requested) {
        return;
    }
    m_built = true;
    if (m_grid->Designs() != &context.preferences.Designs) {
        m_grid->SetDesigns(&context.preferences.Designs);
    }

    TGridModel& model = m_grid->Model();
    QItemSelectionModel* selection = m_grid->selectionModel();
    // Follow mode: the newest message (the last row in the order of time) has the focus or is
    // selected, or nothing is shown yet.
    const int newest = NewestRow();
    const bool follow =
        newest < 0 || m_grid->FocusedIndex() == newest || selection->isRowSelected(newest, QModelIndex());
    std::vector<TDigest> keys;
    if (!follow) {
        // Row indexes change when the grid refills, so the selected rows are saved by key and the
        // selection cleared; the keys find the same messages again afterwards.
        for (const QModelIndex& index : selection->selectedRows()) {
            keys.push_back(model.GetRowKey(index.row()));
        }
        selection->clearSelection();
    }

    m_builder.SetInput(TMessagesInput::From(context));
    m_grid->Rebuild(m_builder);

    if (follow) {
        const int row = NewestRow();
        if (row >= 0) {
            const int first = m_grid->FirstDataColumn();
            // Column 0 is the indicator column, so focus goes to the first data column, or to
            // column 1 when none is reported; NoUpdate moves the focus without touching the
            // selection.
            const QModelIndex index = model.index(row, first > 0 ? first : 1);
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            m_grid->scrollTo(index, QAbstractItemView::EnsureVisible);
        }
        return;
    }
    for (const TDigest& key : keys) {
        // A saved message that left the newest set has no row any more and is skipped.
        const int row = model.FindRowByKey(key);
        if (row >= 0) {
            selection->select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
}

int TMessagesView::NewestRow() const
{
    const TGridModel& model = m_grid->Model();
    // Rows are matched by record pointer alone, and the loop ends at once when the builder has no
    // newest row.
    for (int i = 0; m_builder.Newest() != nullptr && i < model.RowCount(); ++i) {
        if (model.GetRowAt(i) == m_builder.Newest()) {
            return i;
        }
    }
    return -1;
}

QString TMessagesView::SelectedText() const
{
    if (m_grid == nullptr) {
        return {};
    }
    const TGridModel& model = m_grid->Model();
    std::vector<int> columns;
    const TGridHeader& header = m_grid->Header();
    for (int visual = 0; visual < header.count(); ++visual) {
        const int column = header.logicalIndex(visual);
        // Column 0, the indicator, is skipped, and so is any hidden column, such as the computer
        // column.
        if (column > 0 && !header.isSectionHidden(column)) {
            columns.push_back(column);
        }
    }
    std::vector<int> rows;
    for (const QModelIndex& index : m_grid->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    // Sorting gives the lines in grid order rather than in the order the rows were selected.
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (const int row : rows) {
        const TData* data = model.GetRowAt(row);
        if (data == nullptr) {
            continue;
        }
        QStringList cells;
        for (const int column : columns) {
            cells << DisplayText(*data, column, model.NumberFormat());
        }
        lines << cells.join(QLatin1Char('\t'));
    }
    // Every line ends with a newline, so two rows give "a\tb\nc\td\n"; with no rows the result is
    // empty.
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void TMessagesView::ReloadMessages(const TComputers& computers)
{
    for (std::size_t i = 0; i < computers.Count(); ++i) {
        TComputer* computer = computers.Items(i);
        TClient* client = computer != nullptr ? ClientOf(*computer) : nullptr;
        if (client == nullptr) {
            continue;
        }
        client->messages.Clear();
        if (TRpcState* refresh = client->RefreshState()) {
            // The refresh keeps its own list, cleared only under its lock, which is awaited for at
            // most 50 ms; when the lock stays busy the failure is logged and that computer is not
            // forced to refresh, although its client list was already cleared.
            TStateLock lock = refresh->TryLockFor(kReloadWait);
            if (!lock) {
                LogAdd(computer->Name(), _("Couldn't reload the messages: the refresh is busy"));
                continue;
            }
            refresh->messages.Clear();
        }
        computer->ForceRefresh();
    }
}

void TMessagesView::SetFilterActions(QAction* useFilter, QAction* editFilter)
{
    m_useFilter = useFilter;
    m_editFilter = editFilter;
}

void TMessagesView::ShowContextMenu(const QPoint& position)
{
    QMenu menu(m_grid);
    menu.addActions(m_commandActions);
    // The separator appears only when command actions precede the Messages submenu.
    if (!menu.isEmpty()) {
        menu.addSeparator();
    }
    QMenu* messages = menu.addMenu(Tr("Messages"));
    messages->addAction(actMsgsReload);
    messages->addSeparator();
    messages->addAction(actEditSelectAll);
    messages->addAction(actEditCopy);
    if (m_useFilter != nullptr || m_editFilter != nullptr) {
        messages->addSeparator();
        // The filter actions are held through QPointer, so one that was deleted reads as null and
        // is left out.
        for (QAction* action : {m_useFilter.data(), m_editFilter.data()}) {
            if (action != nullptr) {
                messages->addAction(action);
            }
        }
    }
    menu.exec(m_grid->viewport()->mapToGlobal(position));
}

} // namespace hm
