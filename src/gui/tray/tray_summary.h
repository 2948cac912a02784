#pragma once

#include "core/model/result_state.h"
#include "gui/grid/grid_format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hm {

class TResult;
class TStateContainer;

// The tray icon's pictures.
enum TTrayPicture : int
{
    tpNone = 0,
    tpStart = 1,
    tpWorking = 2,  // waiting or running
    tpFinished = 3, // finished or aborted
    tpTransfer = 4,
    tpError = 5,
    tpSuspended = 6,
};
inline constexpr int kTrayPictureCount = 7;

// The lines of the tray icon's hint: the running tasks nearest completion, at most `max` of them,
// by rising time left. A free line reads "---" and has the key -1.
class TTrayList
{
public:
    struct TLine
    {
        double key = -1;
        std::string text;
        // A line placed by AddTask: its text is written by WriteTexts.
        std::string_view computer;
        const TResult* result = nullptr;
    };

    explicit TTrayList(int max);

    // A task with an active task that is not a non-CPU-intensive one: `remaining` is its time
    // left in seconds, -1 when it cannot be told. A line goes before the lines of an equal or a
    // larger key and before a free line; past the last line it is not added.
    void AddResult(std::string_view computerName, const TResult& result, double remaining,
                   const TNumberFormat& numbers);
    // Whether a line with that key would make the list (so that only those lines are written).
    bool Takes(double key) const;
    // The place and the text decided: inserts the line and drops the one pushed past the end.
    void AddLine(double key, std::string text);
    // AddLine with the text of LineText written later, by WriteTexts, for the lines that stay:
    // the name and the task must live until then.
    void AddTask(double key, std::string_view computerName, const TResult& result);
    void WriteTexts(const TNumberFormat& numbers);

    const std::vector<TLine>& Lines() const { return m_lines; }
    // Every line followed by a line break.
    std::string Text() const;

    // "name(slot): 12.34%": the name cut to 25 characters and "..." past 28 characters; ": 0%"
    // while the task has not told its progress.
    static std::string LineText(std::string_view computerName, const TResult& result, const TNumberFormat& numbers);

private:
    // Where a line with that key goes; the size of the list when it does not make it.
    std::size_t Place(double key) const;
    void Insert(TLine line);
    int m_max;
    std::vector<TLine> m_lines;
};

// One computer the tray counts: its name, whether its client computes nothing now, and its state.
struct TTrayComputer
{
    std::string_view name;
    bool suspended = false;
    const TStateContainer* state = nullptr;
};

// What the tray shows of the counted computers.
struct TTraySummary
{
    std::array<int, kResultStateCount> counts{};
    // The hint: the list's text without its final line break.
    std::string hint;
    // The picture the counts decide; -1 when none decides (the picture stays).
    int picture = -1;
};

// The picture of the first state, in the order errors, transfers, running work, waiting work,
// suspensions, aborted and finished work, that some task is in; -1 when none is (new tasks and
// those waiting for memory or to start never decide).
int TrayPicture(const std::array<int, kResultStateCount>& counts);

// Counts the tasks of the computers (every task of a suspended client as suspended) and lists the
// three running tasks nearest completion.
TTraySummary SummarizeTray(std::span<const TTrayComputer> computers, const TNumberFormat& numbers);

// SummarizeTray for a tray that is summarized again and again: what it read of a computer (its
// counts and the remaining times of its running tasks) is kept until the computer's tasks change
// (a merge) or its suspension does, so a cycle in which a few computers merged reads only theirs.
class TTrayCounter
{
public:
    TTraySummary Summarize(std::span<const TTrayComputer> computers, const TNumberFormat& numbers);

private:
    struct TRunning
    {
        double remaining = -1;
        const TResult* result = nullptr;
    };
    struct TKept
    {
        std::uint64_t stamp = 0;
        std::uint64_t generation = 0;
        bool suspended = false;
        bool seen = false;
        std::array<int, kResultStateCount> counts{};
        // In the order of the tasks; shortest first (equal times in that order) when no time is
        // negative, `ascending` then set.
        std::vector<TRunning> running;
        bool ascending = false;
    };

    std::unordered_map<const TStateContainer*, TKept> m_kept;
};

} // namespace hm
