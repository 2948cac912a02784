#pragma once

#include <cstdint>

namespace hm {

// The display state of a task, derived from a client's fields after every merge. The values are
// stored in the settings (the task-state priority list), so their order is fixed. The client
// model owns the texts; this header only carries the enumeration.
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

constexpr int kResultStateCount = 20;

} // namespace hm
