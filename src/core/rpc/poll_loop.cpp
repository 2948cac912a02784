/*
 * Runs the request-then-poll span behind RunPollLoop. Loop takes the connection's lock, keeps the
 * connection open, sends the request and polls with waits in between, writing each outcome into
 * the caller's errorNum. RunPollLoop wraps it so any exception marks the connection broken and
 * ends as Lost.
 */
#include "core/rpc/poll_loop.h"

#include "core/rpc/rpc_request.h"

#include <condition_variable>
#include <mutex>

namespace hm {

namespace {

// False when the stop token fired before the time was up.
bool WaitUnlessStopped(const std::stop_token& stop, std::chrono::milliseconds wait)
{
    // The local mutex and condition variable exist only to wait: the predicate never turns true,
    // so wait_for returns on the time-out or when the stop token fires, and stop_requested tells
    // which.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, wait, [] { return false; });
    return !stop.stop_requested();
}

TPollEnd Loop(TRpcClient& client, const TPollOptions& options, const std::function<std::int32_t()>& start,
              const TPollStep& poll, std::int32_t& errorNum)
{
    auto lock = client.Lock();
    TStayOpenSpan stayOpen(client);
    if (options.stop.stop_requested()) {
        return TPollEnd::Cancelled;
    }
    const std::int32_t started = start();
    if (started != 0) {
        errorNum = started;
        return TPollEnd::Refused;
    }
    errorNum = beInProgress;
    // A limit of 0 or below still gives one poll. With a limit of 3, polls 1, 2 and 3 are sent,
    // and a third -204 ends with Limit.
    const int limit = options.limit > 0 ? options.limit : 1;
    for (int polls = 1;; ++polls) {
        if (options.stop.stop_requested()) {
            return TPollEnd::Cancelled;
        }
        const std::optional<std::int32_t> number = poll();
        // Progress is reported even for a poll that got no reply, before the loop ends with Lost.
        if (options.progress) {
            options.progress(polls);
        }
        if (!number) {
            errorNum = beNoConnection;
            return TPollEnd::Lost;
        }
        errorNum = *number;
        if (errorNum != beInProgress) {
            return TPollEnd::Done;
        }
        if (polls >= limit) {
            return TPollEnd::Limit;
        }
        if (!WaitUnlessStopped(options.stop, options.interval)) {
            return TPollEnd::Cancelled;
        }
    }
}

} // namespace

TPollEnd RunPollLoop(TRpcClient& client, const TPollOptions& options, const std::function<std::int32_t()>& start,
                     const TPollStep& poll, std::int32_t& errorNum)
{
    try {
        return Loop(client, options, start, poll, errorNum);
    } catch (...) {
        rpc::MarkBroken(client);
        errorNum = beNoConnection;
        return TPollEnd::Lost;
    }
}

} // namespace hm
