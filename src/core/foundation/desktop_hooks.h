#pragma once

#include "core/foundation/time_utils.h"

#include <functional>
#include <string>
#include <string_view>

// What only the desktop can do well, handed to the core once at start-up. Every member left empty
// keeps the core's plain default, so the core, the headless collector and the tests work without
// a desktop.
namespace hm {

struct TDesktopHooks
{
    // A date-time in the user's short date format, a blank, the user's long time format.
    // Default: FormatIsoDateTime.
    std::function<std::string(TDateTime)> formatLocalDateTime;
    // Reads a date and time written in the user's format; false when it does not parse.
    // Default: TryParseIsoDateTime.
    std::function<bool(std::string_view, TDateTime&)> parseLocalDateTime;
};

// Installs the hooks. Call at start-up before any other thread runs (the hooks are read without a
// lock afterwards); an empty member means the default, so `SetDesktopHooks({})` restores them all. The hooks are called
// from any thread and must not throw.
void SetDesktopHooks(TDesktopHooks hooks);
const TDesktopHooks& DesktopHooks() noexcept;

} // namespace hm
