#pragma once

#include <cstdint>
#include <vector>

#include <QTreeWidget>

namespace hm {

class TAsker;
class TComputer;
class TComputers;

// The computers tree: the root "all computers" with one node per computer of the registry. A
// node holds its computer's ID, never a pointer, so a computer removed behind the tree's back
// reads as none. Its selection decides what the views show and which computers the actions
// address.
class TComputersTree : public QTreeWidget
{
    Q_OBJECT

public:
    // The focused node as a key: kNoNode, kRootNode, or the computer's ID.
    static constexpr std::int64_t kNoNode = -1;
    static constexpr std::int64_t kRootNode = 0;

    TComputersTree(TComputers& computers, TAsker& asker, QWidget* parent = nullptr);

    QTreeWidgetItem* AllComputersNode() const { return m_root; }
    // The node's computer while the registry still holds it; none for the root and missing nodes.
    TComputer* ComputerOfNode(const QTreeWidgetItem* node) const;
    bool IsAllComputersSelected() const;
    // The computer of the only selected node; none when not exactly one node is selected.
    TComputer* SingleSelectedComputer() const;
    // No node or the root selected: every computer in registry order; else the computers of the
    // selected nodes in tree order.
    std::vector<TComputer*> SelectedComputers() const;
    std::int64_t FocusKey() const;
    QTreeWidgetItem* NodeOf(const TComputer* computer) const;
    // Deletes the computer's node; the caller updates the tree afterwards.
    void RemoveComputerNode(const TComputer* computer);

    // The preference SortLocations: 0 registry order, 1 names ascending, 2 descending.
    void SetSortMode(int mode);
    int SortMode() const { return m_sortMode; }

    // With `rebuild`, nodes of computers that are gone are deleted and nodes for new computers
    // added; in any case texts and images follow the computers' states. True when nodes were
    // added or deleted (the views must be rebuilt).
    bool UpdateTree(bool rebuild);

    // Starts editing the focused computer's name.
    void StartRename();

signals:
    // The focused node changed (the views must be rebuilt).
    void focusMoved();
    // A click on a node: the active view is rebuilt at once.
    void nodeClicked();
    // Double click: refresh the selected computers.
    void refreshAsked();
    // A computer has a new name.
    void renamed();

protected:
    // F2 renames the focused computer here, before the window's shortcut of the same key.
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class TRenameDelegate;
    void CommitRename(const QModelIndex& index, const QString& text);
    void PaintNode(QTreeWidgetItem* node);
    void Sort();

    TComputers& m_computers;
    TAsker& m_asker;
    QTreeWidgetItem* m_root = nullptr;
    int m_sortMode = 0;
    std::uint64_t m_nextSequence = 0;
};

} // namespace hm
