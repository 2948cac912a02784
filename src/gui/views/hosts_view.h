#pragma once

#include "gui/views/hosts_builder.h"
#include "gui/views/view.h"

namespace hm {

// The "Hosts" tab: one row per selected computer with its host's hardware, client and modes in
// the grid vtHosts, marked for old clients, suspension, slow work and empty work buffers.
class THostsView final : public TView
{
public:
    explicit THostsView(QWidget* parent = nullptr);
    ~THostsView() override;
    THostsView(const THostsView&) = delete;
    THostsView& operator=(const THostsView&) = delete;

    QString Caption() const override;
    QWidget* Widget() override;
    THivemeterVST* Grid() override { return m_grid; }
    void Rebuild(const TViewContext& context) override;
    QString CountText() const override { return m_countText; }

private:
    void ShowContextMenu(const QPoint& position);

    THivemeterVST* m_grid; // none once the tab control freed it
    QMetaObject::Connection m_gridGone;
    THostsBuilder m_builder;
    QString m_countText;
};

} // namespace hm
