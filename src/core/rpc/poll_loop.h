#pragma once

#include "core/rpc/rpc_client.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

namespace hm {

// Polls at most, per asynchronous request. A client may answer "in progress" for ever (an
// account manager request without network does), so every loop has a limit; joining an
// account manager gets the longest, as the manager may have several projects to tell about.
constexpr int kProjectConfigPolls = 30;
constexpr int kAccountPolls = 60; // account look-up and creation
constexpr int kAttachPolls = 60;
constexpr int kAcctMgrUpdatePolls = 10;
constexpr int kAcctMgrJoinPolls = 100;

struct TPollOptions
{
    int limit = kAccountPolls; // at least one poll is sent
    std::chrono::milliseconds interval{500};
    // Ends the loop at once, also during the wait between polls.
    std::stop_token stop;
    // Called on the polling thread after each poll with the number of polls so far (a progress
    // bar's position). Must not block.
    std::function<void(int polls)> progress;
};

// How a request and its polls ended. The poll record's error_num tells the outcome: 0 done, the
// client's failure number, -204 left over by the limit or a cancel, -112 a lost connection.
enum class TPollEnd
{
    Done,      // the client finished the request, well or not
    Refused,   // the request itself failed; nothing was polled
    Lost,      // a poll got no reply
    Limit,     // still in progress after the last allowed poll
    Cancelled, // stopped through the stop token
};

// One poll: the record's error_num after reading the reply, or nothing when no reply came.
using TPollStep = std::function<std::optional<std::int32_t>()>;

// Sends the request once (`start` answers 0 when the client took it, else a failure number),
// then polls until the answer is no longer -204, the limit is reached or the stop token fires.
// The connection's mutex is held and StayOpen set for the whole span, so no other request can
// come in between. `errorNum` is the poll record's number: set to -204 before the first poll,
// to the request's failure number when it was refused and to -112 when a poll got no reply.
TPollEnd RunPollLoop(TRpcClient& client, const TPollOptions& options, const std::function<std::int32_t()>& start,
                     const TPollStep& poll, std::int32_t& errorNum);

} // namespace hm
