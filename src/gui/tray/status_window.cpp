/*
 * Shows a frameless, always-on-top tool window at the bottom right of the primary screen's work
 * area and fills a five-column tree with the rows TStatusRows keeps from StatusEntries. Popup
 * fills the list, resets the countdown, shows the window and starts a one-second timer. On each
 * timeout, TStatusCountdown decides whether to close; otherwise the list is refreshed. Any hide,
 * whether from close, Toggle or the countdown, stops the timer and clears the countdown, so ticks
 * only run while the window is shown.
 */
#include "gui/tray/status_window.h"

#include "core/foundation/translate.h"
#include "gui/foundation/qt_text.h"
#include "gui/tray/tray_pictures.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace hm {

namespace {

// Column positions in m_list. scState and scProject carry only an icon and a tooltip, which is why
// their header labels are empty; the other three carry text.
enum TStatusColumn : int
{
    scState,
    scProject,
    scProgress,
    scCpuTime,
    scTimeLeft,
};

constexpr int kRightGap = 32; // from the work area's right edge

} // namespace

TStatusWindow::TStatusWindow(const TComputers& computers, const THMPreferences& preferences, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_computers(computers),
      m_preferences(preferences), m_list(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("frmStatus"));
    setWindowTitle(Tr("Status"));
    resize(318, 158);
    m_list->setObjectName(QStringLiteral("vt"));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setUniformRowHeights(true);
    m_list->setIconSize(QSize(16, 16));
    m_list->setHeaderLabels({QString(), QString(), Tr("Progress"), Tr("CPU time"), Tr("Time left")});
    QHeaderView* header = m_list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    const int widths[] = {24, 24, 56, 104, 104};
    for (int column = 0; column < 5; ++column) {
        m_list->setColumnWidth(column, widths[column]);
    }
    m_list->headerItem()->setTextAlignment(scProgress, Qt::AlignCenter);
    m_list->headerItem()->setTextAlignment(scCpuTime, Qt::AlignRight | Qt::AlignVCenter);
    m_list->headerItem()->setTextAlignment(scTimeLeft, Qt::AlignRight | Qt::AlignVCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_list);
    setStyleSheet(QStringLiteral("#frmStatus { border: 1px solid palette(dark); }"));

    m_timer.setInterval(TStatusCountdown::kTick);
    connect(&m_timer, &QTimer::timeout, this, &TStatusWindow::Tick);
    // Default mouse test, which tests replace through SetMouseInside. It compares the cursor's
    // global position with the window's frame, border included.
    m_mouseInside = [this] { return frameGeometry().contains(QCursor::pos()); };
}

void TStatusWindow::Popup()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // availableGeometry leaves out panels, and its right() and bottom() are inclusive, hence
        // the +1. With right 1919, bottom 1039 and the 318x158 size, the window goes to (1570,
        // 882). Its last column, 1887, lies kRightGap pixels inside the edge, and its last row
        // touches the bottom.
        move(area.right() - kRightGap - width() + 1, area.bottom() - height() + 1);
    }
    // Filled before show, so the window never appears empty or stale during its first second.
    Refresh();
    m_countdown.Reset();
    show();
    raise();
    m_timer.start();
}

void TStatusWindow::Toggle()
{
    if (isVisible()) {
        close();
    } else {
        Popup();
    }
}

void TStatusWindow::Tick()
{
    if (m_countdown.Tick(m_mouseInside())) {
        close();
        return;
    }
    Refresh();
}

void TStatusWindow::Refresh()
{
    m_rows.Update(StatusEntries(m_computers, m_preferences, TNumberFormat::System()));
    const std::vector<TStatusEntry>& rows = m_rows.Rows();
    // Repainting waits until every item has been written, instead of once per change.
    m_list->setUpdatesEnabled(false);
    // Items are reused by position. Surplus ones at the end are deleted, and missing ones are
    // appended with the fixed project icon and alignments; every item's texts are then rewritten
    // below.
    while (m_list->topLevelItemCount() > static_cast<int>(rows.size())) {
        delete m_list->takeTopLevelItem(m_list->topLevelItemCount() - 1);
    }
    while (m_list->topLevelItemCount() < static_cast<int>(rows.size())) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setIcon(scProject, ProjectPicture());
        item->setTextAlignment(scProgress, Qt::AlignCenter);
        item->setTextAlignment(scCpuTime, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(scTimeLeft, Qt::AlignRight | Qt::AlignVCenter);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TStatusEntry& row = rows[i];
        QTreeWidgetItem* item = m_list->topLevelItem(static_cast<int>(i));
        // The role holds the shown icon plus one. A new item's unset data reads 0, so it never
        // matches, and siRunning (0) still gets its picture. The icon is redrawn only when a row's
        // state changes.
        if (item->data(scState, Qt::UserRole).toInt() != row.icon + 1) {
            item->setIcon(scState, StatusIconPicture(row.icon));
            item->setData(scState, Qt::UserRole, row.icon + 1);
        }
        item->setToolTip(scState, ToQString(row.hint));
        item->setToolTip(scProject, ToQString(row.project));
        item->setText(scProgress, ToQString(row.progress));
        item->setText(scCpuTime, ToQString(row.cpuTime));
        item->setText(scTimeLeft, ToQString(row.timeLeft));
    }
    m_list->setUpdatesEnabled(true);
}

void TStatusWindow::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    // Left() reads 0 while the window is hidden; Popup sets it again through Reset.
    m_countdown.Clear();
    QWidget::hideEvent(event);
}

} // namespace hm
