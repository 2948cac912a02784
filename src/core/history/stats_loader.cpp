#include "core/history/stats_loader.h"

#include "core/foundation/process.h"
#include "core/history/log_lines.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include <dirent.h>

namespace hm {

namespace {

constexpr std::size_t kLinesBetweenLooks = 4096;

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

void TStatsLoader::Join()
{
    m_stop.store(true, std::memory_order_release);
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void TStatsLoader::Start(const std::string& folder, TStatsDay firstDay, TStatsDay lastDay)
{
    Join();
    {
        std::lock_guard lock(m_resultMutex);
        m_result.reset();
    }
    m_stop.store(false, std::memory_order_release);
    m_done.store(0, std::memory_order_release);
    m_total.store(0, std::memory_order_release);
    m_running.store(true, std::memory_order_release);
    m_thread = std::jthread([this, folder = WithTrailingDelimiter(folder), firstDay, lastDay] {
        NameThisThread("hm-statistics");
        std::unique_ptr<TStatsLoad> result = Load(folder, firstDay, lastDay, m_stop, &m_done, &m_total);
        {
            std::lock_guard lock(m_resultMutex);
            m_result = std::move(result);
        }
        m_running.store(false, std::memory_order_release);
    });
}

void TStatsLoader::Cancel()
{
    m_stop.store(true, std::memory_order_release);
}

double TStatsLoader::Progress() const noexcept
{
    const auto total = m_total.load(std::memory_order_acquire);
    const auto done = m_done.load(std::memory_order_acquire);
    return total > 0 ? std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0) : 0.0;
}

std::unique_ptr<TStatsLoad> TStatsLoader::Take()
{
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
                                               std::atomic<std::int64_t>* total)
{
    auto load = std::make_unique<TStatsLoad>();
    load->firstDay = firstDay;
    load->lastDay = lastDay;
    const std::string path = WithTrailingDelimiter(folder);
    std::vector<std::pair<std::string, TFileStamp>> files;
    std::int64_t bytes = 0;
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

    std::int64_t read = 0;
    TByteBuffer buffer;
    for (const auto& [file, expected] : files) {
        if (stop.load(std::memory_order_acquire)) {
            load->cancelled = true;
            return load;
        }
        TFileStamp stamp;
        if (!ReadFileFrom(file, 0, buffer, stamp)) {
            load->failures.push_back(file + ": " + std::generic_category().message(errno));
            continue;
        }
        std::size_t lines = 0;
        ForEachLine(buffer.View(), [&](std::string_view line) {
            if (++lines % kLinesBetweenLooks == 0 && stop.load(std::memory_order_relaxed)) {
                load->cancelled = true;
            }
            if (!load->cancelled) {
                load->stats.Add(line);
            }
        });
        if (load->cancelled) {
            return load;
        }
        ++load->files;
        read += expected.size;
        if (done != nullptr) {
            done->store(read, std::memory_order_release);
        }
    }
    return load;
}

} // namespace hm
