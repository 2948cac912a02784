#include "gui/mainwindow/refresh_cycle.h"

#include <algorithm>

namespace hm {

TRefreshCycle::TRefreshCycle(TRefreshTarget& target, QObject* parent) : QObject(parent), m_target(target)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TRefreshCycle::TimerTick);
}

void TRefreshCycle::Start()
{
    m_stopped = false;
    m_tickCount = 0;
    Resume();
}

void TRefreshCycle::Stop()
{
    m_stopped = true;
    m_timer.stop();
}

void TRefreshCycle::Pause()
{
    m_busy = true;
    m_timer.stop();
}

void TRefreshCycle::Resume()
{
    m_busy = false;
    // Inside a tick the timer is started once the tick is counted.
    if (!m_ticking) {
        Schedule();
    }
}

void TRefreshCycle::Schedule()
{
    m_timer.stop();
    m_passed = 0;
    if (m_stopped || m_busy) {
        return;
    }
    // A rebuild cannot happen while the window is hidden; merges left over can. (The start-up
    // runs on tick 0, which is due anyway.)
    if (!MergesPending && !(RebuildRequested && m_target.WindowVisible())) {
        m_passed = (kTicksPerSecond - m_tickCount % kTicksPerSecond) % kTicksPerSecond;
    }
    m_timer.start(kInterval * static_cast<int>(m_passed + 1));
}

void TRefreshCycle::BringForward()
{
    if (!m_timer.isActive() || m_busy || m_ticking || m_timer.remainingTime() <= kInterval ||
        !m_target.WindowVisible()) {
        return;
    }
    // The ticks that went by while waiting still count.
    const int waited = m_timer.interval() - m_timer.remainingTime();
    m_passed = static_cast<std::uint32_t>(std::max(0, waited / kInterval));
    m_timer.start(kInterval);
}

void TRefreshCycle::TimerTick()
{
    m_tickCount += m_passed;
    m_passed = 0;
    m_ticking = true;
    Tick();
    m_ticking = false;
    if (!m_busy) {
        Schedule();
    }
}

void TRefreshCycle::Tick()
{
    if (m_target.StartUpPending()) {
        m_target.StartUp();
    } else {
        if (m_tickCount % (kTicksPerSecond * 15) == 0) {
            m_target.CheckVersions();
        }
        if (m_tickCount % kTicksPerSecond == 0 || RebuildRequested || MergesPending) {
            Refresh();
        }
    }
    ++m_tickCount;
}

void TRefreshCycle::Refresh()
{
    if (m_busy) {
        return;
    }
    Pause();
    m_target.UpdateComputers();
    if (m_target.WindowVisible()) {
        m_target.ShowComputers();
        m_target.ShowActiveView();
    }
    m_target.UpdateTray();
    Resume();
}

} // namespace hm
