#pragma once

#include "gui/views/transfers_builder.h"
#include "gui/views/view.h"

#include <QPointer>

class QAction;

namespace hm {

// The "Transfers" tab: the file transfers of the selected computers in the grid vtTransfers,
// with their sizes, times and states, and totals in the footer.
class TTransfersView final : public TView
{
public:
    explicit TTransfersView(QWidget* parent = nullptr);
    ~TTransfersView() override;
    TTransfersView(const TTransfersView&) = delete;
    TTransfersView& operator=(const TTransfersView&) = delete;

    QString Caption() const override;
    QWidget* Widget() override;
    THivemeterVST* Grid() override { return m_grid; }
    void Rebuild(const TViewContext& context) override;
    QString CountText() const override { return m_countText; }

    // The grid's context menu gets a "Transfers" submenu with these (the filter window's actions).
    void SetFilterActions(QAction* useFilter, QAction* editFilter);

private:
    void ShowContextMenu(const QPoint& position);

    THivemeterVST* m_grid; // none once the tab control freed it
    QMetaObject::Connection m_gridGone;
    TTransfersBuilder m_builder;
    QString m_countText;
    QPointer<QAction> m_useFilter;
    QPointer<QAction> m_editFilter;
};

} // namespace hm
