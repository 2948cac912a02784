/*
 * Reads the day files of the result log into statistics on a background thread that another thread
 * can poll, cancel and collect. Start joins any earlier load, clears the old result and counters,
 * and spawns a thread that runs Load and stores its result under m_resultMutex before clearing
 * m_running; Take hands that result over only once Running is false. Load lists the day files and
 * sums their sizes into the total. It then deals the files round-robin to a few threads, each
 * adding lines into its own figures through ForEachLineOf, and merges those figures on the calling
 * thread. Progress is the shared done bytes over that total.
 */
#include "core/history/stats_loader.h"

#include "core/foundation/process.h"
#include "core/history/log_lines.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace hm {

namespace {

// The thread cap used when Load is given 0 for `mostThreads`.
constexpr std::size_t kMostThreads = 4;

// Calls `line` for every line of the file, read a chunk at a time: the lines are added up while
// their bytes are still in the processor's cache, and a file of any size needs one chunk of
// memory. `chunk` says how far the file was read and answers false to stop. False (errno set)
// when the file cannot be read.
template <typename OnLine, typename OnChunk>
bool ForEachLineOf(const std::string& path, std::vector<char>& buffer, OnLine&& line, OnChunk&& chunk)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The same buffer is passed for each file a thread reads, so it is allocated once and only
    // ever grows.
    buffer.resize(std::max(buffer.size(), TStatsLoader::kChunkBytes));
    std::size_t kept = 0; // a line begun in the last chunk
    std::int64_t read = 0;
    for (;;) {
        // The held part of a line fills the whole buffer, so there is no room to read; doubling
        // (256 KiB to 512 KiB) keeps a line longer than a chunk whole.
        if (kept == buffer.size()) {
            buffer.resize(buffer.size() * 2); // a line longer than a chunk
        }
        const ssize_t n = ::read(fd, buffer.data() + kept, buffer.size() - kept);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // close may overwrite errno, so the read's error is kept for the caller's message.
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        const std::string_view bytes(buffer.data(), kept + static_cast<std::size_t>(n));
        // End of file: bytes left after the last newline are handed over as a final line. `chunk`
        // is not called here, so the last figure it saw is the count before this empty read.
        if (n == 0) {
            if (!bytes.empty()) {
                ForEachLine(bytes, line);
            }
            break;
        }
        read += n;
        // Only bytes up to the last newline are added. From "a\nbc", complete is 2; "bc" moves to
        // the front and the next read appends after it.
        const std::size_t end = bytes.rfind('\n');
        const std::size_t complete = end == std::string_view::npos ? 0 : end + 1;
        ForEachLine(bytes.substr(0, complete), line);
        kept = bytes.size() - complete;
        std::memmove(buffer.data(), buffer.data() + complete, kept);
        if (!chunk(read)) {
            break;
        }
    }
    ::close(fd);
    return true;
}

// With a day span there is one path per day, whether the file exists or not; Load drops the
// missing ones. With 0 and 0 it lists the folder's day-log entries, sorted, and joins each to
// `folder`, which must end in a delimiter.
std::vector<std::string> DayFiles(const std::string& folder, TStatsDay firstDay, TStatsDay lastDay)
{
    std::vector<std::string> paths;
    if (firstDay != 0 || lastDay != 0) {
        for (TStatsDay day = firstDay; day <= lastDay; ++day) {
            paths.push_back(DayLogPath(folder, day));
        }
        return paths;
    }
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (IsDayLogName(entry->d_name)) {
                paths.push_back(folder + entry->d_name);
            }
        }
        ::closedir(dir);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

TStatsLoader::~TStatsLoader()
{
    Join();
}

// Setting m_stop makes a running load stop at its next chunk or file check, so the join does not
// wait for the whole load.
void TStatsLoader::Join()
{
    m_stop.store(true, std::memory_order_release);
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void TStatsLoader::Start(const std::string& folder, TStatsDay firstDay, TStatsDay lastDay)
{
    // The old thread is joined first so that it cannot store its result after the reset below.
    Join();
    {
        std::lock_guard lock(m_resultMutex);
        m_result.reset();
    }
    m_stop.store(false, std::memory_order_release);
    m_done.store(0, std::memory_order_release);
    m_total.store(0, std::memory_order_release);
    // Set before the thread starts, so Running is true at once and Take returns null until this
    // load has stored its result.
    m_running.store(true, std::memory_order_release);
    m_thread = std::jthread([this, folder = WithTrailingDelimiter(folder), firstDay, lastDay] {
        NameThisThread("hm-statistics");
        std::unique_ptr<TStatsLoad> result = Load(folder, firstDay, lastDay, m_stop, &m_done, &m_total);
        {
            std::lock_guard lock(m_resultMutex);
            m_result = std::move(result);
        }
        // Cleared only after the result is stored, so a caller that sees Running false finds the
        // result in place.
        m_running.store(false, std::memory_order_release);
    });
}

// Only raises the flag. The thread still ends on its own and stores a load marked cancelled.
void TStatsLoader::Cancel()
{
    m_stop.store(true, std::memory_order_release);
}

double TStatsLoader::Progress() const noexcept
{
    const auto total = m_total.load(std::memory_order_acquire);
    const auto done = m_done.load(std::memory_order_acquire);
    // 3 MiB done of 12 MiB gives 0.25. Before the total is known, or when there are no bytes, it
    // is 0.
    return total > 0 ? std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0) : 0.0;
}

std::unique_ptr<TStatsLoad> TStatsLoader::Take()
{
    // Null while a load runs. The move empties m_result, so a second Take also returns null.
    if (Running()) {
        return nullptr;
    }
    std::lock_guard lock(m_resultMutex);
    return std::move(m_result);
}

bool TStatsLoader::WaitIdle(int milliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (Running()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::unique_ptr<TStatsLoad> TStatsLoader::Load(const std::string& folder, TStatsDay firstDay, TStatsDay lastDay,
                                               const std::atomic<bool>& stop, std::atomic<std::int64_t>* done,
                                               std::atomic<std::int64_t>* total, std::size_t mostThreads)
{
    auto load = std::make_unique<TStatsLoad>();
    load->firstDay = firstDay;
    load->lastDay = lastDay;
    const std::string path = WithTrailingDelimiter(folder);
    std::vector<std::pair<std::string, TFileStamp>> files;
    std::int64_t bytes = 0;
    // Files that StampOf finds missing are skipped without being counted as failures.
    for (std::string& file : DayFiles(path, firstDay, lastDay)) {
        const TFileStamp stamp = StampOf(file);
        if (stamp.exists) {
            bytes += stamp.size;
            files.emplace_back(std::move(file), stamp);
        }
    }
    if (total != nullptr) {
        total->store(bytes, std::memory_order_release);
    }

    // The day files are added up on several threads, each file on one, and the figures merged:
    // a line and its repetition stand in one file.
    struct TPart
    {
        THistoryStats stats;
        std::size_t files = 0;
        std::vector<std::string> failures;
    };
    // Never more threads than cores, the cap or files, and at least 1: 8 cores, cap 4 and 3 files
    // give 3.
    const std::size_t threads =
        std::min({static_cast<std::size_t>(std::max(std::thread::hardware_concurrency(), 1U)),
                  mostThreads == 0 ? kMostThreads : mostThreads, std::max<std::size_t>(files.size(), 1)});
    std::vector<TPart> parts(std::max<std::size_t>(threads, 1));
    std::atomic<std::int64_t> read{0};
    const auto work = [&](std::size_t part) {
        std::vector<char> buffer;
        TPart& mine = parts[part];
        // Round-robin: with 3 parts, part 1 reads files 1, 4, 7 and so on. Each thread checks
        // `stop` before every file.
        for (std::size_t i = part; i < files.size() && !stop.load(std::memory_order_acquire); i += parts.size()) {
            const auto& [file, expected] = files[i];
            std::int64_t counted = 0;
            const bool ok = ForEachLineOf(
                file, buffer, [&](std::string_view line) { mine.stats.Add(line); },
                [&](std::int64_t position) {
                    // The read position is clamped to the size stamped at listing, so a file that
                    // grows during the load cannot push done past total. Only the change since
                    // this file's last report is added to the shared count.
                    const std::int64_t now = std::min(position, expected.size);
                    const std::int64_t all = read.fetch_add(now - counted, std::memory_order_acq_rel) + now - counted;
                    counted = now;
                    if (done != nullptr) {
                        done->store(all, std::memory_order_release);
                    }
                    return !stop.load(std::memory_order_acquire);
                });
            if (!ok) {
                // errno is per thread, so it still holds this file's open or read error.
                mine.failures.push_back(file + ": " + std::generic_category().message(errno));
                continue;
            }
            ++mine.files;
        }
    };
    {
        // These jthreads join as the block ends, so every part is complete after it; the calling
        // thread works part 0 itself.
        std::vector<std::jthread> helpers;
        for (std::size_t part = 1; part < parts.size(); ++part) {
            helpers.emplace_back([&work, part] {
                NameThisThread("hm-statistics");
                work(part);
            });
        }
        work(0);
    }
    // A cancelled load keeps none of the figures gathered so far.
    if (stop.load(std::memory_order_acquire)) {
        load->cancelled = true;
        return load;
    }
    load->stats = std::move(parts[0].stats);
    for (std::size_t part = 0; part < parts.size(); ++part) {
        if (part > 0) {
            load->stats.Merge(parts[part].stats);
        }
        load->files += parts[part].files;
        load->failures.insert(load->failures.end(), parts[part].failures.begin(), parts[part].failures.end());
    }
    // Sorted so that the order of failures does not depend on how the files were dealt to threads.
    std::sort(load->failures.begin(), load->failures.end());
    if (done != nullptr) {
        // The clamped counts can fall short of the total, so done is set to the total and progress
        // ends at 1.
        done->store(bytes, std::memory_order_release);
    }
    return load;
}

} // namespace hm
