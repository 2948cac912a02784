#pragma once

#include <cstdint>
#include <string>

namespace hm::test {

// What a generated client holds. The layout follows a BOINC 7.20 client's get_state reply: host
// information, statistics, then per project its project, app, app_version, and a workunit and a
// result (with an active task) per task; doubles as "%f", one element per line.
struct TStateSpec
{
    int projects = 4;
    int results = 1000;
    // Changes the values that move between refreshes (fractions done, times); the same tick gives
    // the same bytes.
    int tick = 0;
    // Only the running tasks (a quarter) move with the tick; the waiting ones keep their values, as
    // a real client's do.
    bool onlyRunningMove = false;
    // The last this many results wait for their files to come down.
    int downloading = 0;
    // The get_results reply lists the running tasks only (as a client's active tasks).
    bool activeOnly = false;
    std::string hostName = "farm-host";
    // Unix seconds the client takes as "now".
    double now = 1797120000.0;
};

// The reply body (from "<boinc_gui_rpc_reply>" to its end, without the 0x03 terminator). About
// 1.9 KB per result.
std::string GenerateStateReply(const TStateSpec& spec);

// The get_results reply of the same client: its results as the state reply has them, in the same
// order.
std::string GenerateResultsReply(const TStateSpec& spec);

// The master URL and name of generated project `index`.
std::string GeneratedProjectUrl(int index);
// The name of generated result `index`.
std::string GeneratedResultName(int index);

} // namespace hm::test
