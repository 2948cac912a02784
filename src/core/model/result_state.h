#pragma once

#include <cstdint>

namespace hm {

// The display state of a task, derived from its client's fields after every merge. The values are
// stored in the settings (the task-state priority list), so their order is fixed.
enum TResultState : std::uint8_t
{
    rsNone,
    rsNew,
    rsDownloading,
    rsUploading,
    rsSuspended,
    rsSuspendedProject,
    rsSuspendedUser,
    rsWaitingMemory,
    rsWaitingRun,
    rsWaitingStart,
    rsWaitingReport,
    rsRunning,
    rsErrorDownload,
    rsErrorComputation,
    rsErrorUpload,
    rsAborted,
    rsAbortedProject,
    rsAbortedUser,
    rsAcknowledged,
    rsNonCPUIntensive,
};

inline constexpr int kResultStateCount = 20;

// The translated text of a state ("Running"); "invalid state" for rsNone and for values outside the
// enumeration.
const char* ResultStateText(TResultState state) noexcept;
// The same text untranslated (the name kept in files); empty outside the enumeration.
const char* ResultStateName(int state) noexcept;

} // namespace hm
