/*
 * Keeps the watched computers in step with "computers.ini" and with the per-second update, and
 * renders their metrics for the HTTP server. Start, Tick, Reload and Metrics each take m_mutex, so
 * the metrics server's thread never renders while the main loop merges or reloads. Change
 * detection compares a stamp of the file's inode, size and modification time taken at the last
 * load with a fresh one on each tick. WriteNotices drains the log's queued notices to a stream and
 * is independent of the lock.
 */
#include "collector/collector.h"

#include "core/computers/computers.h"
#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"
#include "core/log/log.h"
#include "core/log/program_counters.h"
#include "core/metrics/metrics_text.h"
#include "core/program/program.h"

#include <ctime>

#include <sys/stat.h>

namespace hm {

TCollector::TCollector(TProgram& program, TLog& log, std::FILE* notices)
    : m_program(program), m_log(log), m_notices(notices)
{}

// Joins inode, size and modification time with nanoseconds, e.g. inode 42, 310 bytes, mtime 17 s
// and 5 ns give "42:310:17.000000005"; replacing the file by rename changes the inode even when
// size and time match.
std::string TCollector::ComputersStamp() const
{
    struct stat info
    {};
    // A missing or unreadable file gives the empty stamp, so deleting the file and creating it
    // again both count as changes.
    if (::stat(m_program.Paths().ConfigFile("computers.ini").c_str(), &info) != 0) {
        return {};
    }
    return StrFormat("%llu:%lld:%lld.%09ld", static_cast<unsigned long long>(info.st_ino),
                     static_cast<long long>(info.st_size), static_cast<long long>(info.st_mtim.tv_sec),
                     info.st_mtim.tv_nsec);
}

void TCollector::Start()
{
    std::lock_guard lock(m_mutex);
    // The stamp is taken before loading, so an edit made during the load differs from it and
    // triggers a reload on the next tick.
    m_computersStamp = ComputersStamp();
    m_program.Computers().Load();
    LogAdd({}, StrFormat(_("Watching %zu computers"), m_program.Computers().Count()));
}

void TCollector::Tick()
{
    {
        std::lock_guard lock(m_mutex);
        m_program.Computers().Update();
    }
    // Checked after the lock is released: Reload locks m_mutex itself, and a non-recursive
    // std::mutex would deadlock if it were still held here.
    if (ComputersStamp() != m_computersStamp) {
        LogAdd({}, _("The computers changed: reading them again"));
        Reload();
    }
    WriteNotices();
}

void TCollector::Reload()
{
    // Holding the lock keeps Metrics from rendering on the server thread while the computers are
    // replaced.
    std::lock_guard lock(m_mutex);
    m_computersStamp = ComputersStamp();
    m_program.ReloadComputers();
    LogAdd({}, StrFormat(_("Watching %zu computers"), m_program.Computers().Count()));
}

std::string TCollector::Metrics()
{
    // Called on the metrics server's thread; the lock makes the render wait for any update or
    // reload in progress.
    std::lock_guard lock(m_mutex);
    return RenderMetrics(m_program.Computers(), ProgramCounters().Snapshot());
}

void TCollector::WriteNotices()
{
    // A null stream turns notice writing off; the log's notices then stay queued.
    if (m_notices == nullptr) {
        return;
    }
    std::uint64_t dropped = 0;
    // TakeNotices empties the log's queue and reports through `dropped` how many notices were
    // discarded before they could be taken.
    for (const TLogNotice& notice : m_log.TakeNotices(&dropped)) {
        const std::time_t when = std::chrono::system_clock::to_time_t(notice.time);
        std::tm local{};
        ::localtime_r(&when, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        // One line per notice: local time, the computer name or "---" for program-wide notices,
        // "error: " only for error level, then the text.
        std::fprintf(m_notices, "%s [%s] %s%s\n", stamp, notice.computer.empty() ? "---" : notice.computer.c_str(),
                     notice.level == llError ? "error: " : "", notice.text.c_str());
    }
    if (dropped != 0) {
        std::fprintf(m_notices, "(%llu notices were lost)\n", static_cast<unsigned long long>(dropped));
    }
    // Flushed on every call so the notices appear at once even when the stream is a pipe or file.
    std::fflush(m_notices);
}

} // namespace hm
