#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace hm {

// Severity of a program-log notice.
enum TLogLevel : int
{
    llNormal = 0,
    llError = 1,
};

// Where notices go. The program log implements it; tests install a collector. An implementation
// is called from any thread and must not throw.
class TLogSink
{
public:
    virtual ~TLogSink() = default;
    // `computer` is the computer's name, empty for a notice about no computer.
    virtual void Add(std::string_view computer, std::string_view text, int level) noexcept = 0;
};

// The one program-wide log. Without a sink notices are dropped. The sink must outlive every
// thread that logs; set it at start-up and clear it at the very end.
void SetLogSink(TLogSink* sink) noexcept;
TLogSink* LogSink() noexcept;
void LogAdd(std::string_view computer, std::string_view text, int level = llNormal) noexcept;

// The debug switches of the command line: "-ds" trace, "-dr" dump, "-d" both.
struct TDebugSwitches
{
    std::atomic<bool> trace{false};
    std::atomic<bool> dump{false};

    bool Any() const noexcept { return trace.load(std::memory_order_relaxed) || dump.load(std::memory_order_relaxed); }
};

TDebugSwitches& DebugSwitches() noexcept;

// Scans the arguments once at start-up (case-insensitive) and sets the switches.
void ParseDebugSwitches(int argc, const char* const* argv) noexcept;

} // namespace hm
