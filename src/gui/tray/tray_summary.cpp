/*
 * Turns the tasks of several computers into the tray's summary: per-state counts, which pick the
 * icon's picture, and a hint listing the three running tasks with the least time left.
 * TTrayCounter caches, per state container, the counts and the remaining times of running tasks.
 * It rereads a computer only when its results' stamp or generation changes, or when its suspension
 * does. Running tasks are offered to a fixed-length TTrayList, which keeps its lines ordered by
 * key and drops whatever is pushed past the end. Texts are written only for the lines that
 * survive, after every computer has been offered.
 */
#include "gui/tray/tray_summary.h"

#include "core/foundation/text_utils.h"
#include "core/model/result.h"
#include "core/state/state_container.h"

#include <algorithm>
#include <utility>

namespace hm {

namespace {

// Indexed by TResultState; TrayPicture looks up only the states named in kPictureOrder.
constexpr std::array<int, kResultStateCount> kStatePictures{
    tpNone,      // rsNone
    tpWorking,   // rsNew
    tpTransfer,  // rsDownloading
    tpTransfer,  // rsUploading
    tpSuspended, // rsSuspended
    tpSuspended, // rsSuspendedProject
    tpSuspended, // rsSuspendedUser
    tpFinished,  // rsWaitingMemory
    tpWorking,   // rsWaitingRun
    tpWorking,   // rsWaitingStart
    tpFinished,  // rsWaitingReport
    tpWorking,   // rsRunning
    tpError,     // rsErrorDownload
    tpError,     // rsErrorComputation
    tpError,     // rsErrorUpload
    tpFinished,  // rsAborted
    tpFinished,  // rsAbortedProject
    tpFinished,  // rsAbortedUser
    tpFinished,  // rsAcknowledged
    tpWorking,   // rsNonCPUIntensive
};

// The states that decide the picture, the first one with a task winning.
constexpr std::array<TResultState, 16> kPictureOrder{
    rsErrorComputation, rsErrorDownload, rsErrorUpload,   rsUploading,        rsDownloading,   rsRunning,
    rsNonCPUIntensive,  rsWaitingRun,    rsSuspended,     rsSuspendedProject, rsSuspendedUser, rsAborted,
    rsAbortedProject,   rsAbortedUser,   rsWaitingReport, rsAcknowledged,
};

constexpr int kHintLines = 3;
constexpr int kNameLength = 28;

} // namespace

// A negative size gives an empty list, which takes no line. Every line starts free, with key -1
// and the text "---".
TTrayList::TTrayList(int max) : m_max(std::max(max, 0)), m_lines(static_cast<std::size_t>(m_max))
{
    for (TLine& line : m_lines) {
        line.text = "---";
    }
}

void TTrayList::AddResult(std::string_view computerName, const TResult& result, double remaining,
                          const TNumberFormat& numbers)
{
    // Only tasks that have started enter the hint, and non-CPU-intensive ones never do.
    if (!result.active_task.has_value() || result.rstate == rsNonCPUIntensive) {
        return;
    }
    AddLine(remaining, LineText(computerName, result, numbers));
}

std::size_t TTrayList::Place(double key) const
{
    std::size_t position = 0;
    // Skips lines with a known key smaller than the new one and stops at the first equal or larger
    // key, or at the first free line. With keys {10, 30, -1}, key 20 stops at 1 and key 40 at 2,
    // the free line. With {10, 20, 30}, key 40 reaches 3, the size, and is refused. Key -1 always
    // stops at 0, since every line's key is either at least -1 or negative.
    while (position < m_lines.size() && !(m_lines[position].key >= key || m_lines[position].key < 0)) {
        ++position;
    }
    return position;
}

bool TTrayList::Takes(double key) const
{
    return Place(key) < m_lines.size();
}

void TTrayList::AddLine(double key, std::string text)
{
    TLine line;
    line.key = key;
    line.text = std::move(text);
    Insert(std::move(line));
}

void TTrayList::AddTask(double key, std::string_view computerName, const TResult& result)
{
    TLine line;
    line.key = key;
    line.computer = computerName;
    line.result = &result;
    Insert(std::move(line));
}

void TTrayList::Insert(TLine line)
{
    const std::size_t position = Place(line.key);
    // The line would fall past the end, so the list stays as it is.
    if (position == m_lines.size()) {
        return;
    }
    // The list grows by one and its last line is dropped, so its size stays at m_max.
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(position), std::move(line));
    m_lines.pop_back();
}

void TTrayList::WriteTexts(const TNumberFormat& numbers)
{
    for (TLine& line : m_lines) {
        // Only lines placed by AddTask carry a result. Clearing it makes a second call leave the
        // written texts alone.
        if (line.result != nullptr) {
            line.text = LineText(line.computer, *line.result, numbers);
            line.result = nullptr;
        }
    }
}

std::string TTrayList::Text() const
{
    std::string text;
    for (const TLine& line : m_lines) {
        text += line.text;
        text += '\n';
    }
    return text;
}

std::string TTrayList::LineText(std::string_view computerName, const TResult& result, const TNumberFormat& numbers)
{
    std::string text = Ellipsize(computerName, kNameLength);
    text += '(';
    // A result without an active task shows empty parentheses and ": 0%".
    text += result.active_task ? result.active_task->slot : std::string();
    text += ')';
    const double fraction = result.active_task ? result.active_task->fraction_done : -1;
    if (fraction >= 0) {
        text += ": ";
        // fraction_done is a share of one, so 0.1234 is passed as 12.34.
        text += FormatSmallNumber(2, fraction * 100, numbers);
        text += '%';
    } else {
        text += ": 0%";
    }
    return text;
}

int TrayPicture(const std::array<int, kResultStateCount>& counts)
{
    // With 2 running tasks and 1 uploading, rsUploading comes first in kPictureOrder, so the
    // picture is tpTransfer. Counts only in rsNew or rsWaitingMemory match nothing and give -1.
    for (const TResultState state : kPictureOrder) {
        if (counts[state] > 0) {
            return kStatePictures[state];
        }
    }
    return -1;
}

TTraySummary SummarizeTray(std::span<const TTrayComputer> computers, const TNumberFormat& numbers)
{
    // A fresh counter keeps nothing, so every computer is read in full.
    return TTrayCounter().Summarize(computers, numbers);
}

TTraySummary TTrayCounter::Summarize(std::span<const TTrayComputer> computers, const TNumberFormat& numbers)
{
    // Every entry starts unseen; entries still unseen after the loop belong to containers not
    // passed this time and are erased below.
    for (auto& [state, kept] : m_kept) {
        kept.seen = false;
    }
    TTraySummary summary;
    TTrayList list(kHintLines);
    for (const TTrayComputer& computer : computers) {
        // A computer without a state adds neither counts nor lines, and its entry is not marked
        // seen.
        if (computer.state == nullptr) {
            continue;
        }
        const TResults& results = computer.state->results;
        TKept& kept = m_kept[computer.state];
        if (kept.stamp != results.Stamp() || kept.generation != results.Generation() ||
            kept.suspended != computer.suspended || kept.running.capacity() == 0) {
            kept.stamp = results.Stamp();
            kept.generation = results.Generation();
            kept.suspended = computer.suspended;
            kept.counts.fill(0);
            kept.running.clear();
            // Never empty once read, so that a computer without running tasks is read once too.
            kept.running.reserve(1);
            const TStateEstimates& estimates = computer.state->Estimates();
            for (const TResult& result : results) {
                // A suspended client counts every task as rsSuspended. The modulo keeps any state
                // value inside the counts array.
                const auto state = static_cast<std::size_t>(computer.suspended ? rsSuspended : result.rstate);
                ++kept.counts[state % kResultStateCount];
                if (result.active_task.has_value() && result.rstate != rsNonCPUIntensive) {
                    kept.running.push_back({estimates.RunningRemainingTime(result), &result});
                }
            }
            // A negative time takes a free line's place in the list (any later time goes in before
            // it), so only times that are all known can be offered shortest first.
            kept.ascending = std::none_of(kept.running.begin(), kept.running.end(),
                                          [](const TRunning& running) { return running.remaining < 0; });
            if (kept.ascending) {
                std::stable_sort(kept.running.begin(), kept.running.end(),
                                 [](const TRunning& a, const TRunning& b) { return a.remaining < b.remaining; });
            }
        }
        // Marked even when nothing was reread, so that the entry survives the erase below.
        kept.seen = true;
        for (std::size_t state = 0; state < kResultStateCount; ++state) {
            summary.counts[state] += kept.counts[state];
        }
        // Thousands of running tasks, three lines: only those that stay in the list are written.
        // The list ends as it would with the tasks offered in their order: among equal times the
        // one offered last goes first either way, and once a time is refused, the longer ones are.
        for (const TRunning& running : kept.running) {
            // The lines of all computers compete in one list, so the three shortest times across
            // every computer remain.
            if (list.Takes(running.remaining)) {
                list.AddTask(running.remaining, computer.name, *running.result);
            } else if (kept.ascending) {
                break;
            }
        }
    }
    std::erase_if(m_kept, [](const auto& item) { return !item.second.seen; });
    // Texts are written once every computer is in, and only for the lines that stayed rather than
    // for every task offered.
    list.WriteTexts(numbers);
    summary.hint = list.Text();
    if (!summary.hint.empty()) {
        summary.hint.pop_back();
    }
    // A -1 picture tells TTrayIcon::Apply to keep the picture it shows.
    summary.picture = TrayPicture(summary.counts);
    return summary;
}

} // namespace hm
