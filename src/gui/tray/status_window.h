#pragma once

#include "gui/tray/status_rows.h"

#include <QTimer>
#include <QWidget>
#include <functional>

class QTreeWidget;

namespace hm {

class TComputers;
class THMPreferences;

// The small window beside the notification area that lists the tasks that move or have just
// failed on every watched computer. Without a frame, above the other windows; it refreshes every
// second and closes by itself a few seconds after the mouse has left it.
class TStatusWindow : public QWidget
{
    Q_OBJECT

public:
    TStatusWindow(const TComputers& computers, const THMPreferences& preferences, QWidget* parent = nullptr);

    // Placed at the bottom right of the screen's work area, filled and counting down.
    void Popup();
    // Shown: closes; hidden: pops up.
    void Toggle();
    // One second: the countdown, then the list.
    void Tick();
    void Refresh();

    const TStatusRows& Rows() const { return m_rows; }
    QTreeWidget& List() const { return *m_list; }
    const TStatusCountdown& Countdown() const { return m_countdown; }
    // Where the mouse is, for tests (default: the cursor within the window's frame).
    void SetMouseInside(std::function<bool()> inside) { m_mouseInside = std::move(inside); }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    const TComputers& m_computers;
    const THMPreferences& m_preferences;
    QTreeWidget* m_list;
    QTimer m_timer;
    TStatusRows m_rows;
    TStatusCountdown m_countdown;
    std::function<bool()> m_mouseInside;
};

} // namespace hm
