/*
 * Holds the process-wide log sink and debug switches. LogAdd forwards to the sink set by
 * SetLogSink and does nothing while none is set.
 */
#include "core/log/logging.h"

#include <strings.h>

namespace hm {

namespace {
std::atomic<TLogSink*> g_sink{nullptr};
TDebugSwitches g_switches;
} // namespace

void SetLogSink(TLogSink* sink) noexcept
{
    // The release here pairs with the acquire in LogSink, so a thread that sees the pointer also
    // sees a fully built sink.
    g_sink.store(sink, std::memory_order_release);
}

TLogSink* LogSink() noexcept
{
    return g_sink.load(std::memory_order_acquire);
}

void LogAdd(std::string_view computer, std::string_view text, int level) noexcept
{
    if (TLogSink* sink = LogSink()) {
        sink->Add(computer, text, level);
    }
}

TDebugSwitches& DebugSwitches() noexcept
{
    return g_switches;
}

void ParseDebugSwitches(int argc, const char* const* argv) noexcept
{
    // argv[0] is skipped; matches ignore case, and "-d" turns on both switches.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (strcasecmp(arg, "-d") == 0) {
            g_switches.trace = true;
            g_switches.dump = true;
        } else if (strcasecmp(arg, "-ds") == 0) {
            g_switches.trace = true;
        } else if (strcasecmp(arg, "-dr") == 0) {
            g_switches.dump = true;
        }
    }
}

} // namespace hm
