#pragma once

#include "gui/views/completed_builder.h"
#include "gui/views/view.h"

#include <functional>

class QLabel;
class QMenu;
class QProgressBar;

namespace hm {

class TCompletedHistory;

// The "Completed" tab: the finished tasks the result logs of the last days record, in the grid
// vtCompleted, restricted to the selected computers and to the conditions chosen in its context
// menu. It is drawn again only when the history was loaded anew, the conditions changed or the
// user asked; the history loads in the background while a bar under the grid says so.
class TCompletedView final : public TView
{
public:
    explicit TCompletedView(QWidget* parent = nullptr);
    ~TCompletedView() override;
    TCompletedView(const TCompletedView&) = delete;
    TCompletedView& operator=(const TCompletedView&) = delete;

    QString Caption() const override;
    QWidget* Widget() override { return m_page; }
    THivemeterVST* Grid() override { return m_grid; }
    bool Poll(const TViewContext& context) override;
    void Rebuild(const TViewContext& context) override;
    QString CountText() const override { return m_countText; }
    bool FilterInUse() const override;

    // Called when a condition was chosen in the context menu: the window rebuilds the view soon.
    void SetRebuildAsked(std::function<void()> asked) { m_rebuildAsked = std::move(asked); }
    // The context menu as it would be shown (for tests): "No filter", then a submenu per field.
    void FillFilterMenu(QMenu& menu);
    // What a click on a value item of the menu does ("field;value"), and "No filter" (empty).
    void ChooseFilter(const QString& fieldAndValue);

private:
    void ShowContextMenu(const QPoint& position);
    void FillValues(QMenu& submenu, const char* field);
    void ShowLoading(bool loading);
    void RequestLoad(const TViewContext& context);

    QWidget* m_page; // none once the tab control freed it
    THivemeterVST* m_grid = nullptr;
    QWidget* m_loadingBar = nullptr;
    QMetaObject::Connection m_pageGone;
    TCompletedBuilder m_builder;
    QString m_countText;
    TCompletedHistory* m_history = nullptr;
    bool m_pending = false; // the history changed and the rows do not show it yet
    std::function<void()> m_rebuildAsked;
};

} // namespace hm
