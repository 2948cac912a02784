#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>

namespace hm {

// What the refresh cycle drives; the main window.
class TRefreshTarget
{
public:
    virtual ~TRefreshTarget() = default;

    // True once: the first tick runs the start-up instead of a cycle.
    virtual bool StartUpPending() = 0;
    virtual void StartUp() = 0;
    // Every 15 seconds: the version list service looks for a new list.
    virtual void CheckVersions() = 0;
    // The registry takes in what the computers' refreshes brought.
    virtual void UpdateComputers() = 0;
    // Shown, neither hidden to the tray nor minimised: only then are the tree and views rebuilt.
    virtual bool WindowVisible() const = 0;
    virtual void ShowComputers() = 0;
    virtual void ShowActiveView() = 0;
    // Also while hidden.
    virtual void UpdateTray() = 0;
};

// The 100 ms ticks and the flags of the main loop: one refresh cycle a second, one within a tick
// whenever a rebuild is requested or merges are pending, a version check every 15 seconds. The
// timer is off while a cycle runs, so cycles never overlap, also when something in a cycle pumps
// events. Ticks with nothing to do are not waited for: the timer wakes the desktop at the next tick
// that has work (the count still goes up by every tick that passed), and a rebuild asked for in
// between brings the next tick forward.
class TRefreshCycle : public QObject
{
    Q_OBJECT

public:
    static constexpr int kInterval = 100; // milliseconds
    static constexpr std::uint32_t kTicksPerSecond = 1000 / kInterval;

    // A flag that, when set, has the cycle run on the next tick.
    class TDueFlag
    {
    public:
        explicit TDueFlag(TRefreshCycle& cycle) : m_cycle(cycle) {}
        TDueFlag(const TDueFlag&) = delete;
        TDueFlag& operator=(const TDueFlag&) = delete;
        TDueFlag& operator=(bool value)
        {
            m_value = value;
            if (value) {
                m_cycle.BringForward();
            }
            return *this;
        }
        operator bool() const { return m_value; }

    private:
        TRefreshCycle& m_cycle;
        bool m_value = false;
    };

    explicit TRefreshCycle(TRefreshTarget& target, QObject* parent = nullptr);

    // Some setting, selection or filter changed: rebuild the visible view on the next tick.
    TDueFlag RebuildRequested{*this};
    // Some computer merged a new refresh in this cycle.
    bool ComputersUpdated = false;
    // Computers were added, removed or renamed: the tree must be rebuilt.
    bool ComputerTreeChanged = false;
    // The last cycle left new data of some computers for later: the next tick runs a cycle.
    bool MergesPending = false;

    // The window was shown: the tick count starts again and the timer runs.
    void Start();
    // For good (shutdown): a cycle that runs does not start the timer again.
    void Stop();
    bool Running() const { return m_timer.isActive(); }

    // One tick (the timer's, after counting the ticks it let pass; callable by hand).
    void Tick();
    // One refresh cycle; skipped while another runs.
    void Refresh();
    // Runs `work` with the timer paused, unless a cycle is running (then nothing happens). The
    // computers tree's click uses it to rebuild the view at once.
    template <typename Work> bool Bracket(Work&& work)
    {
        if (m_busy) {
            return false;
        }
        Pause();
        work();
        Resume();
        return true;
    }

    void Pause();
    void Resume();
    bool Busy() const { return m_busy; }
    std::uint32_t TickCount() const { return m_tickCount; }
    // Milliseconds until the timer's next tick; -1 while it is off.
    int NextTickIn() const { return m_timer.isActive() ? m_timer.remainingTime() : -1; }

private:
    void TimerTick();
    // Starts the timer for the next tick with work.
    void Schedule();
    // A rebuild was asked for: the next tick comes within one interval.
    void BringForward();

    TRefreshTarget& m_target;
    QTimer m_timer;
    std::uint32_t m_tickCount = 0;
    std::uint32_t m_passed = 0; // ticks the running timer lets pass before the one it runs
    bool m_ticking = false;
    bool m_busy = false;
    bool m_stopped = true; // until Start; Stop keeps a running cycle from starting the timer again
};

} // namespace hm
