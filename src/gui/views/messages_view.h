#pragma once

#include "gui/views/messages_builder.h"
#include "gui/views/view.h"

#include <cstdint>
#include <unordered_map>

#include <QPointer>

class QAction;

namespace hm {

class TComputers;

// The "Messages" tab: the newest client messages of the selected computers merged by time in the
// grid vtMessages. It follows the newest message while that message's row is focused or selected,
// and otherwise keeps the selected messages selected.
class TMessagesView final : public TView
{
public:
    explicit TMessagesView(QWidget* parent = nullptr);
    ~TMessagesView() override;
    TMessagesView(const TMessagesView&) = delete;
    TMessagesView& operator=(const TMessagesView&) = delete;

    QString Caption() const override;
    QWidget* Widget() override;
    THivemeterVST* Grid() override { return m_grid; }
    // Rebuilds only when some computer's messages changed, or the context asks.
    void Rebuild(const TViewContext& context) override;
    QString CountText() const override { return QStringLiteral("---"); }

    // "Reload messages", "Select All" (Ctrl+A) and "Copy" (Ctrl+C); their shortcuts work while the
    // grid has the focus. Owned by the grid.
    QAction* actMsgsReload = nullptr;
    QAction* actEditSelectAll = nullptr;
    QAction* actEditCopy = nullptr;

    // Drops every computer's messages, here and in its background refresh, and has each refresh
    // fetch them anew.
    static void ReloadMessages(const TComputers& computers);
    // The selected rows' visible columns in display order, tab-separated, one line per row.
    QString SelectedText() const;
    // The grid's context menu ends with these (the filter window's actions).
    void SetFilterActions(QAction* useFilter, QAction* editFilter);

private:
    // Reads (and clears) every computer's news of messages; drops those of offline computers
    // unless they are remembered. True when something changed since the last rebuild.
    bool MessagesChanged(const TViewContext& context);
    void ShowContextMenu(const QPoint& position);
    // The row of the newest message; -1 when none is shown.
    int NewestRow() const;

    struct TSignature
    {
        std::size_t count = 0;
        std::int32_t newest = 0;
        std::int64_t newestTime = 0;
        std::int32_t oldest = 0;
        bool operator==(const TSignature&) const = default;
    };

    THivemeterVST* m_grid; // none once the tab control freed it
    QMetaObject::Connection m_gridGone;
    TMessagesBuilder m_builder;
    std::unordered_map<std::uint64_t, TSignature> m_seen; // by computer ID
    bool m_built = false;
    QPointer<QAction> m_useFilter;
    QPointer<QAction> m_editFilter;
};

} // namespace hm
