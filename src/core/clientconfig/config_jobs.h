#pragma once

#include "core/jobs/job.h"

#include <chrono>
#include <string>

// The configuration editor's work on clients, as job procedures of the job queue.
namespace hm {

// How long a load from a computer may take.
inline constexpr std::chrono::milliseconds kLoadConfigLimit{15000};

// get_cc_config: succeeds with the inner text of the client's cc_config (empty for a client
// without a configuration file).
TJobOutcome ReadClientConfig(TJobContext& context);
// set_cc_config with `document` (a whole cc_config element) and, when the client took it,
// read_cc_config so that it applies it at once.
TJobProcedure WriteClientConfig(std::string document);

} // namespace hm
