/*
 * Shows the registry as a tree: a root node, "all computers", with one child per computer. Each
 * child stores only its computer's ID and is resolved through the registry on every use, so a node
 * whose computer was deleted maps to null. UpdateTree(true) creates the root, drops orphaned nodes
 * and adds missing ones, while UpdateTree(false) only repaints names and lamps. Renames are edited
 * in place but committed through the registry by TRenameDelegate, so a name already taken is
 * refused and the node is redrawn.
 */
#include "gui/computers/computers_tree.h"

#include "core/computers/computers.h"
#include "gui/computers/computer_image.h"
#include "gui/foundation/asker.h"
#include "gui/foundation/qt_text.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QStyledItemDelegate>

namespace hm {

namespace {

constexpr int kComputerRole = Qt::UserRole + 1; // the computer's ID
constexpr int kSequenceRole = Qt::UserRole + 2; // when the node was added
constexpr int kImageRole = Qt::UserRole + 3;    // the image shown, so that an unchanged one is not set again

// A computer node sorts by the tree's mode: the order of adding, or its name.
class TComputerNode : public QTreeWidgetItem
{
public:
    // The mode is held by reference to the tree's sort mode, so SetSortMode reorders existing
    // nodes without rebuilding them. The node must not outlive the tree that owns that mode.
    TComputerNode(QTreeWidgetItem* parent, const int& mode) : QTreeWidgetItem(parent), m_mode(mode) {}

    bool operator<(const QTreeWidgetItem& other) const override
    {
        // Mode 0 orders nodes by when they were added. Modes 1 and 2 both compare case-folded
        // names in a locale-aware way, and Sort chooses the direction.
        if (m_mode == 0) {
            return data(0, kSequenceRole).toULongLong() < other.data(0, kSequenceRole).toULongLong();
        }
        return QString::localeAwareCompare(text(0).toCaseFolded(), other.text(0).toCaseFolded()) < 0;
    }

private:
    const int& m_mode;
};

} // namespace

// Hands a finished edit to the tree instead of writing it into the node.
class TRenameDelegate : public QStyledItemDelegate
{
public:
    explicit TRenameDelegate(TComputersTree& tree) : QStyledItemDelegate(&tree), m_tree(tree) {}

    void setModelData(QWidget* editor, QAbstractItemModel* /*model*/, const QModelIndex& index) const override
    {
        // The editor's user property, the text for a line edit, is handed to the tree and never
        // written into the model. CommitRename decides what the node shows.
        const QVariant value = editor->property(editor->metaObject()->userProperty().name());
        m_tree.CommitRename(index, value.toString());
    }

private:
    TComputersTree& m_tree;
};

TComputersTree::TComputersTree(TComputers& computers, TAsker& asker, QWidget* parent)
    : QTreeWidget(parent), m_computers(computers), m_asker(asker)
{
    setObjectName(QStringLiteral("treeComputers"));
    setColumnCount(1);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // A rename starts with the edit key or a click on an already selected node. event() lets a
    // plain F2 reach the tree as a key press even when an application shortcut uses F2.
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setIconSize(QSize(16, 16));
    setItemDelegate(new TRenameDelegate(*this));
    connect(this, &QTreeWidget::currentItemChanged, this, [this] { emit focusMoved(); });
    connect(this, &QTreeWidget::itemClicked, this, [this] { emit nodeClicked(); });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this] { emit refreshAsked(); });
}

TComputer* TComputersTree::ComputerOfNode(const QTreeWidgetItem* node) const
{
    if (node == nullptr || node == m_root) {
        return nullptr;
    }
    bool ok = false;
    const std::uint64_t id = node->data(0, kComputerRole).toULongLong(&ok);
    // A missing or zero ID gives null. Otherwise the registry lookup decides, and it gives null
    // for a deleted computer.
    return ok && id != 0 ? m_computers.FindByID(id) : nullptr;
}

bool TComputersTree::IsAllComputersSelected() const
{
    return m_root != nullptr && m_root->isSelected();
}

TComputer* TComputersTree::SingleSelectedComputer() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.size() == 1 ? ComputerOfNode(selected.front()) : nullptr;
}

std::vector<TComputer*> TComputersTree::SelectedComputers() const
{
    std::vector<TComputer*> result;
    // With no tree yet, the root selected or nothing selected, every registered computer is
    // returned in registry order. Otherwise only the selected children are returned, skipping
    // orphaned nodes.
    if (m_root == nullptr || IsAllComputersSelected() || selectedItems().isEmpty()) {
        result.reserve(m_computers.Count());
        for (std::size_t i = 0; i < m_computers.Count(); ++i) {
            result.push_back(m_computers.Items(i));
        }
        return result;
    }
    for (int i = 0; i < m_root->childCount(); ++i) {
        const QTreeWidgetItem* node = m_root->child(i);
        if (node->isSelected()) {
            if (TComputer* computer = ComputerOfNode(node)) {
                result.push_back(computer);
            }
        }
    }
    return result;
}

std::int64_t TComputersTree::FocusKey() const
{
    const QTreeWidgetItem* node = currentItem();
    if (node == nullptr) {
        return kNoNode;
    }
    if (node == m_root) {
        return kRootNode;
    }
    // A computer node's key is its stored ID; no node and the root are told apart by their own
    // constants.
    return static_cast<std::int64_t>(node->data(0, kComputerRole).toULongLong());
}

QTreeWidgetItem* TComputersTree::NodeOf(const TComputer* computer) const
{
    if (m_root == nullptr || computer == nullptr) {
        return nullptr;
    }
    const QVariant id = QVariant::fromValue<qulonglong>(computer->ID());
    for (int i = 0; i < m_root->childCount(); ++i) {
        // A linear search compares each node's stored ID with the computer's.
        if (m_root->child(i)->data(0, kComputerRole) == id) {
            return m_root->child(i);
        }
    }
    return nullptr;
}

void TComputersTree::RemoveComputerNode(const TComputer* computer)
{
    // Deleting a node removes it from the tree, and deleting null does nothing.
    delete NodeOf(computer);
}

void TComputersTree::SetSortMode(int mode)
{
    // Any mode other than 1 or 2 falls back to 0.
    m_sortMode = mode == 1 || mode == 2 ? mode : 0;
    Sort();
}

void TComputersTree::Sort()
{
    if (m_root != nullptr) {
        // Only mode 2 sorts in descending order; modes 0 and 1 sort ascending.
        m_root->sortChildren(0, m_sortMode == 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
}

bool TComputersTree::UpdateTree(bool rebuild)
{
    // Repaint-only updates never report a change.
    if (!rebuild) {
        if (m_root != nullptr) {
            for (int i = 0; i < m_root->childCount(); ++i) {
                PaintNode(m_root->child(i));
            }
        }
        return false;
    }
    bool changed = false;
    // Updates are paused so that the many node changes repaint only once.
    setUpdatesEnabled(false);
    if (m_root == nullptr) {
        m_root = new QTreeWidgetItem(this);
        m_root->setText(0, Tr("all computers"));
        m_root->setToolTip(0, m_root->text(0));
        m_root->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        changed = true;
    }
    // The loop runs backwards so that deleting a node does not shift the indexes still to be
    // visited.
    for (int i = m_root->childCount() - 1; i >= 0; --i) {
        if (ComputerOfNode(m_root->child(i)) == nullptr) {
            delete m_root->child(i);
            changed = true;
        }
    }
    bool added = false;
    for (std::size_t i = 0; i < m_computers.Count(); ++i) {
        TComputer* computer = m_computers.Items(i);
        if (NodeOf(computer) != nullptr) {
            continue;
        }
        auto* node = new TComputerNode(m_root, m_sortMode);
        node->setData(0, kComputerRole, QVariant::fromValue<qulonglong>(computer->ID()));
        // The sequence only grows and is never reused, so the adding order survives removals.
        node->setData(0, kSequenceRole, QVariant::fromValue<qulonglong>(++m_nextSequence));
        node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        added = true;
    }
    if (added) {
        m_root->setExpanded(true);
        changed = true;
    }
    for (int i = 0; i < m_root->childCount(); ++i) {
        PaintNode(m_root->child(i));
    }
    // Sorting is needed when names decide the order or when new nodes were added. In mode 0,
    // existing nodes keep their relative order.
    if (m_sortMode != 0 || added) {
        Sort();
    }
    setUpdatesEnabled(true);
    return changed;
}

void TComputersTree::PaintNode(QTreeWidgetItem* node)
{
    TComputer* computer = ComputerOfNode(node);
    // "---" marks an orphaned node until the next rebuild deletes it.
    const QString text = computer != nullptr ? ToQString(computer->Name()) : QStringLiteral("---");
    if (node->text(0) != text) {
        node->setText(0, text);
        node->setToolTip(0, text);
    }
    const int image = ComputerImage(NodeStateOf(computer));
    const QVariant shown = node->data(0, kImageRole);
    // The icon is rebuilt only when the image changes, since ComputerIcon paints new pixmaps on
    // every call.
    if (!shown.isValid() || shown.toInt() != image) {
        node->setData(0, kImageRole, image);
        node->setIcon(0, ComputerIcon(static_cast<TComputerImage>(image)));
    }
}

void TComputersTree::StartRename()
{
    QTreeWidgetItem* node = currentItem();
    // Only nodes with a live computer can be renamed.
    if (node != nullptr && node != m_root && ComputerOfNode(node) != nullptr) {
        editItem(node, 0);
    }
}

void TComputersTree::CommitRename(const QModelIndex& index, const QString& text)
{
    QTreeWidgetItem* node = itemFromIndex(index);
    TComputer* computer = ComputerOfNode(node);
    if (computer == nullptr) {
        return;
    }
    const std::string name = ToUtf8(text.trimmed());
    // An empty or unchanged name only repaints the node, which restores its text. A refused rename
    // warns first and then repaints the old name.
    if (!name.empty() && name != computer->Name()) {
        if (m_computers.Rename(*computer, name)) {
            PaintNode(node);
            // The tree is sorted again because the new name may change the order.
            Sort();
            emit renamed();
            return;
        }
        m_asker.Tell(TAsker::Warning, Tr("There is already a computer called %1.").arg(text.trimmed()));
    }
    PaintNode(node);
}

bool TComputersTree::event(QEvent* event)
{
    // Accepting the override for a plain F2 keeps it from being taken as a shortcut, so it arrives
    // as a key press and starts editing.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2 &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        event->accept();
        return true;
    }
    return QTreeWidget::event(event);
}

void TComputersTree::keyPressEvent(QKeyEvent* event)
{
    // Escape clears the selection, except while editing, where the base class handles it.
    if (event->key() == Qt::Key_Escape && state() != QAbstractItemView::EditingState) {
        clearSelection();
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

} // namespace hm
