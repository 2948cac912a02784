#pragma once

#include "core/computers/computers.h"

#include <chrono>
#include <thread>

namespace hm::test {

// Polls `condition` every `step` until it holds (true) or `limit` has passed (false).
template <typename Condition>
bool WaitUntil(Condition&& condition, std::chrono::milliseconds limit = std::chrono::seconds(10),
               std::chrono::milliseconds step = std::chrono::milliseconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(step);
    }
    return true;
}

// Runs the registry's tick as the desktop does until `condition` holds (true) or `limit` has
// passed (false).
template <typename Condition>
bool TickUntil(TComputers& computers, Condition&& condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    return WaitUntil(
        [&] {
            computers.Update();
            return condition();
        },
        limit, std::chrono::milliseconds(20));
}

// Ticks for `span`.
inline void TickFor(TComputers& computers, std::chrono::milliseconds span)
{
    (void)TickUntil(
        computers, [] { return false; }, span);
}

} // namespace hm::test
