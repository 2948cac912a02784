#pragma once

#include "core/log/logging.h"

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace hm {

// One notice of the program log, as the status list shows it.
struct TLogNotice
{
    std::chrono::system_clock::time_point time;
    std::string computer; // empty: about no computer
    std::string text;
    int level = llNormal;
};

// The program log. Notices come from any thread; they are written to "debug.txt" while a debug
// switch is on, and queued for the desktop, which takes them on its own thread. Logging never
// throws and never blocks for long.
class TLog : public TLogSink
{
public:
    // Notices kept for the desktop until it takes them; older ones make room (the count of those
    // lost is reported with the next batch).
    static constexpr std::size_t kQueueLimit = 10000;

    // With a debug switch on, "debug.txt" is created (replacing an older one) in `debugFolder`.
    explicit TLog(std::string debugFolder = {});
    ~TLog() override;
    TLog(const TLog&) = delete;
    TLog& operator=(const TLog&) = delete;

    void Add(std::string_view computer, std::string_view text, int level) noexcept override;
    // Translates `format`, fills in the arguments (printf) and adds the result. A translation whose
    // conversions do not match the original's is not used: the original format is.
    void AddFmt(std::string_view computer, int level, const char* format, ...) noexcept
        __attribute__((format(printf, 4, 5)));

    // The queued notices in their order of arrival; empties the queue. `dropped` receives how many
    // notices were lost to the queue limit since the last call.
    std::vector<TLogNotice> TakeNotices(std::uint64_t* dropped = nullptr);
    // Called, on the logging thread and under the log's lock, when a notice arrives at an empty
    // queue: the desktop takes that as its cue to drain soon. It must only post and return.
    void SetArrivalHook(std::function<void()> hook);

    bool Debugging() const { return m_file != nullptr; }
    const std::string& DebugFileName() const { return m_fileName; }

private:
    void WriteDebugLine(const TLogNotice& notice) noexcept;

    std::mutex m_mutex;
    std::deque<TLogNotice> m_queue;
    std::function<void()> m_arrival;
    std::uint64_t m_dropped = 0;
    std::FILE* m_file = nullptr;
    std::string m_fileName;
};

// True when `translated` takes the same arguments, in the same order and of the same kinds, as
// `original` (printf conversions, positional ones included).
bool SameConversions(const char* original, const char* translated) noexcept;

// Formats through the translation layer with the fallback described at AddFmt.
std::string TranslatedFormatV(const char* format, std::va_list args) __attribute__((format(printf, 1, 0)));
std::string TranslatedFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace hm
