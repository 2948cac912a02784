/*
 * Turns a task's display state into its text, using one table indexed by the TResultState value.
 */
#include "core/model/result_state.h"

#include "core/foundation/translate.h"

#include <array>

namespace hm {

namespace {

// Entries follow the enum's order and are stored untranslated; only ResultStateText passes them
// through _.
constexpr std::array<const char*, kResultStateCount> kTexts = {
    N_("invalid state"),
    N_("New"),
    N_("Downloading"),
    N_("Uploading"),
    N_("Suspended"),
    N_("Project suspended by user"),
    N_("Task suspended by user"),
    N_("Waiting for memory"),
    N_("Waiting to run"),
    N_("Ready to start"),
    N_("Ready to report"),
    N_("Running"),
    N_("Download failed"),
    N_("Computation error"),
    N_("Upload failed"),
    N_("Aborted"),
    N_("Aborted by project"),
    N_("Aborted by user"),
    N_("Acknowledged"),
    N_("Running non-CPU-intensive"),
};

} // namespace

const char* ResultStateText(TResultState state) noexcept
{
    const auto index = static_cast<std::size_t>(state);
    // Out-of-range values get the rsNone text, so a state of 25 reads as "invalid state".
    return _(index < kTexts.size() ? kTexts[index] : kTexts[rsNone]);
}

const char* ResultStateName(int state) noexcept
{
    return state >= 0 && state < kResultStateCount ? kTexts[static_cast<std::size_t>(state)] : "";
}

} // namespace hm
