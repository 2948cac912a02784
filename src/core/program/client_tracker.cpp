/*
 * Passes a tracker's two stop steps to its client's current RPC state. It also supplies the
 * factory that gives each computer a TClientTracker and finds a computer's client through its
 * tracker.
 */
#include "core/program/client_tracker.h"

#include "core/computers/computer.h"

namespace hm {

void TClientTracker::RequestStop()
{
    // When RefreshState gives no state, there is nothing to ask.
    if (TRpcState* state = m_client.RefreshState()) {
        state->RequestStop();
    }
}

void TClientTracker::FinishStop()
{
    if (TRpcState* state = m_client.RefreshState()) {
        state->FinishStop();
    }
}

TTrackerFactory ClientTrackerFactory(TClientOptions options)
{
    // The options are moved into the factory, and each call gives its new tracker a copy of them.
    return [options = std::move(options)](TComputer&, const TClientInit& settings) {
        return std::make_unique<TClientTracker>(settings, options);
    };
}

TClient* ClientOf(const TComputer& computer)
{
    // A tracker of any other type, or none, gives nullptr.
    auto* tracker = dynamic_cast<TClientTracker*>(computer.Tracker());
    return tracker != nullptr ? &tracker->Client() : nullptr;
}

} // namespace hm
