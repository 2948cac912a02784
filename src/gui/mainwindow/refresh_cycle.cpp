#include "gui/mainwindow/refresh_cycle.h"

namespace hm {

TRefreshCycle::TRefreshCycle(TRefreshTarget& target, QObject* parent) : QObject(parent), m_target(target)
{
    m_timer.setInterval(kInterval);
    connect(&m_timer, &QTimer::timeout, this, &TRefreshCycle::Tick);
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
    m_ticksPerSecond = 1000 / m_timer.interval();
    if (!m_stopped) {
        m_timer.start();
    }
}

void TRefreshCycle::Tick()
{
    if (m_target.StartUpPending()) {
        m_target.StartUp();
    } else {
        if (m_tickCount % static_cast<std::uint32_t>(m_ticksPerSecond * 15) == 0) {
            m_target.CheckVersions();
        }
        if (m_tickCount % static_cast<std::uint32_t>(m_ticksPerSecond) == 0 || RebuildRequested || MergesPending) {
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
