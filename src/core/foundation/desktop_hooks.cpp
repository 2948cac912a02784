/*
 * Holds the hooks in one function-local static made on first use; SetDesktopHooks overwrites it
 * and DesktopHooks reads it.
 */
#include "core/foundation/desktop_hooks.h"

#include <utility>

namespace hm {

namespace {

TDesktopHooks& Hooks() noexcept
{
    static TDesktopHooks hooks;
    return hooks;
}

} // namespace

void SetDesktopHooks(TDesktopHooks hooks)
{
    Hooks() = std::move(hooks);
}

const TDesktopHooks& DesktopHooks() noexcept
{
    return Hooks();
}

} // namespace hm
