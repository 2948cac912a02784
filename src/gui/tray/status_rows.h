#pragma once

#include "core/model/result_state.h"
#include "gui/grid/grid_format.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hm {

class TComputers;
class THMPreferences;

// The icons of the status window's first column.
enum TStatusIcon : int
{
    siRunning = 0,
    siWaiting = 1,
    siTransfer = 2,
    siWarning = 3,
};

// One task the status window lists, with its cells.
struct TStatusEntry
{
    std::uint64_t computer = 0; // IDs of the computer and of its task record
    std::uint64_t result = 0;
    TStatusIcon icon = siRunning;
    std::string hint;    // the state ("Running")
    std::string project; // the project's name, the project icon's hint
    std::string progress;
    std::string cpuTime;
    std::string timeLeft;
};

// The tasks that move or have failed on every active, online and authorized computer, in the
// registry's order and each client's order: downloading, uploading, waiting for memory or to
// run, running, and the three failures.
std::vector<TStatusEntry> StatusEntries(const TComputers& computers, const THMPreferences& preferences,
                                        const TNumberFormat& numbers);

// The rows the window shows: a task keeps its row while it is listed, a new one is added at the
// end, one that is no longer listed goes.
class TStatusRows
{
public:
    void Update(std::vector<TStatusEntry> entries);
    const std::vector<TStatusEntry>& Rows() const { return m_rows; }

private:
    std::vector<TStatusEntry> m_rows;
};

// How long the window stays after the mouse left it: each tick (a second) with the mouse outside
// takes a second off; the first tick that finds nothing left closes it and sets the time again.
class TStatusCountdown
{
public:
    static constexpr int kStart = 2500; // milliseconds
    static constexpr int kTick = 1000;

    void Reset() { m_left = kStart; }
    void Clear() { m_left = 0; }
    // True when the window is to close now.
    bool Tick(bool mouseInside);
    int Left() const { return m_left; }

private:
    int m_left = kStart;
};

} // namespace hm
