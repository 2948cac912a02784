#include "core/history/history_stats.h"

#include "core/foundation/time_utils.h"
#include "core/history/log_lines.h"
#include "core/history/result_csv.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace hm {

namespace {

// The columns the figures are made of.
enum : std::size_t
{
    kResultName = 1,
    kAppName = 3,
    kCpuTime = 4,
    kExitStatus = 5,
    kHostName = 9,
    kHostId = rlcHostId,
    kProjectName = 42,
    kMasterUrl = rlcMasterUrl,
    kAppVersion = 52,
    kCompletedTime = 57,
};

using TFields = std::array<std::string_view, kResultLogColumnCount>;

// The separators of a line as the program writes it: every field in double quotes, and no ";"
// inside one (CsvField drops them). Fills `fields` and answers true only for exactly the 60
// columns of today's layout; anything else is left to the careful split.
bool SplitWritten(std::string_view line, TFields& fields) noexcept
{
    const char* text = line.data();
    const std::size_t size = line.size();
    if (size < 2 || text[0] != '"' || text[size - 1] != '"') {
        return false;
    }
    std::size_t count = 0;
    std::size_t start = 0;
    const auto separator = [&](std::size_t at) {
        if (count + 1 >= fields.size() || at < start + 2 || text[at - 1] != '"' || at + 1 >= size ||
            text[at + 1] != '"') {
            return false;
        }
        fields[count++] = WithoutFormulaGuard(line.substr(start + 1, at - start - 2));
        start = at + 1;
        return true;
    };
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at a time: a byte equal to ";" gets its top bit set, exactly.
        constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
        constexpr std::uint64_t kSemicolons = 0x3B3B3B3B3B3B3B3BULL;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text + i, 8);
            const std::uint64_t x = word ^ kSemicolons;
            std::uint64_t found = ~(((x & kLow7) + kLow7) | x) & ~kLow7;
            while (found != 0) {
                if (!separator(i + static_cast<std::size_t>(std::countr_zero(found)) / 8)) {
                    return false;
                }
                found &= found - 1;
            }
        }
    }
    for (; i < size; ++i) {
        if (text[i] == ';' && !separator(i)) {
            return false;
        }
    }
    if (count + 1 != fields.size() || size < start + 2) {
        return false;
    }
    fields[count] = WithoutFormulaGuard(line.substr(start + 1, size - start - 2));
    return true;
}

// A real with the full stop or the comma the logs are written with; 0 when it is none.
double RealOf(std::string_view text) noexcept
{
    char digits[64];
    if (text.empty() || text.size() > sizeof digits) {
        return 0;
    }
    std::memcpy(digits, text.data(), text.size());
    if (char* comma = static_cast<char*>(std::memchr(digits, ',', text.size()))) {
        *comma = '.';
    }
    double value = 0;
    const auto [end, error] = std::from_chars(digits, digits + text.size(), value);
    return error == std::errc() && end == digits + text.size() && std::isfinite(value) ? value : 0;
}

std::int32_t IntegerOf(std::string_view text) noexcept
{
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

std::uint64_t Mix(std::uint64_t value) noexcept
{
    value ^= value >> 33;
    value *= 0xFF51AFD7ED558CCDULL;
    value ^= value >> 33;
    return value;
}

// Completion times before this are no times (BOINC writes 0 while a task is not reported).
constexpr double kFirstPlausibleTime = 946684800; // 2000-01-01

} // namespace

std::size_t THistoryStats::TCellKeyHash::operator()(const TCellKey& key) const noexcept
{
    const std::uint64_t a = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.day)) << 32) | key.project;
    const std::uint64_t b = (static_cast<std::uint64_t>(key.host) << 32) | key.app;
    return static_cast<std::size_t>(Mix(a ^ Mix(b)));
}

void THistoryStats::Clear()
{
    *this = THistoryStats();
}

TStatsDay THistoryStats::LocalDay(double unixSeconds)
{
    const auto seconds = static_cast<std::int64_t>(std::floor(unixSeconds));
    const std::int64_t slot = seconds >= 0 ? seconds / 900 : (seconds - 899) / 900;
    if (slot != m_offsetSlot) {
        m_offsetSlot = slot;
        m_offset = LocalTimeOffsetAt(slot * 900);
    }
    return static_cast<TStatsDay>(std::floor(UnixToDateTime(seconds, m_offset)));
}

bool THistoryStats::FirstSight(std::string_view resultName, std::string_view url)
{
    std::uint64_t hash = Mix(std::hash<std::string_view>()(resultName) * 31 + std::hash<std::string_view>()(url));
    hash = hash == 0 ? 1 : hash;
    if ((m_seenCount + 1) * 2 > m_seen.size()) {
        std::vector<std::uint64_t> old(std::max<std::size_t>(m_seen.size() * 2, 1024), 0);
        old.swap(m_seen);
        for (const std::uint64_t value : old) {
            if (value != 0) {
                std::size_t at = value & (m_seen.size() - 1);
                while (m_seen[at] != 0) {
                    at = (at + 1) & (m_seen.size() - 1);
                }
                m_seen[at] = value;
            }
        }
    }
    std::size_t at = hash & (m_seen.size() - 1);
    while (m_seen[at] != 0) {
        if (m_seen[at] == hash) {
            return false;
        }
        at = (at + 1) & (m_seen.size() - 1);
    }
    m_seen[at] = hash;
    ++m_seenCount;
    return true;
}

std::uint32_t THistoryStats::ProjectIndex(std::string_view url, std::string_view name)
{
    const auto found = m_projectOf.find(url);
    if (found != m_projectOf.end()) {
        TProject& project = m_projects[found->second];
        if (project.name != name && !name.empty()) {
            project.name.assign(name); // lines come oldest first: the newest name wins
        }
        return found->second;
    }
    const auto index = static_cast<std::uint32_t>(m_projects.size());
    m_projects.push_back({std::string(url), std::string(name)});
    m_projectOf.emplace(std::string(url), index);
    return index;
}

std::uint32_t THistoryStats::HostIndex(std::string_view name, std::int32_t hostId)
{
    m_key.assign(reinterpret_cast<const char*>(&hostId), sizeof hostId);
    m_key.append(name);
    const auto found = m_hostOf.find(m_key);
    if (found != m_hostOf.end()) {
        return found->second;
    }
    auto computer = m_computerOf.find(name);
    if (computer == m_computerOf.end()) {
        computer = m_computerOf.emplace(std::string(name), static_cast<std::uint32_t>(m_computers.size())).first;
        m_computers.emplace_back(name);
    }
    const auto index = static_cast<std::uint32_t>(m_hosts.size());
    m_hosts.push_back({std::string(name), hostId, computer->second});
    m_hostOf.emplace(m_key, index);
    return index;
}

std::uint32_t THistoryStats::AppIndex(std::uint32_t project, std::string_view name, std::string_view version)
{
    m_key.assign(reinterpret_cast<const char*>(&project), sizeof project);
    m_key.append(version);
    m_key.push_back('\n');
    m_key.append(name);
    const auto found = m_appOf.find(m_key);
    if (found != m_appOf.end()) {
        return found->second;
    }
    const auto index = static_cast<std::uint32_t>(m_apps.size());
    m_apps.push_back({project, std::string(name), std::string(version)});
    m_appOf.emplace(m_key, index);
    return index;
}

THistoryStats::TCell& THistoryStats::CellOf(TStatsDay day, std::uint32_t project, std::uint32_t host, std::uint32_t app)
{
    const auto [found, added] =
        m_cellOf.try_emplace(TCellKey{day, project, host, app}, static_cast<std::uint32_t>(m_cells.size()));
    if (added) {
        m_cells.push_back({day, project, host, app});
    }
    return m_cells[found->second];
}

void THistoryStats::Add(std::string_view line)
{
    const TDateTime logged = LogLineDate(line, 0);
    if (!(logged > 0)) {
        return; // the header, a damaged line
    }
    TFields fields;
    if (!SplitWritten(line, fields)) {
        // Older lines may hold quotes and ";" inside their values: the careful split decides.
        static thread_local std::vector<std::string_view> split;
        SplitLogFields(line, split, kResultLogColumnCount + 1);
        if (split.size() != kResultLogColumnCount) {
            ++m_otherLayout;
            return;
        }
        std::copy(split.begin(), split.end(), fields.begin());
    }
    if (!FirstSight(fields[kResultName], fields[kMasterUrl])) {
        ++m_duplicates;
        return;
    }

    const auto loggedDay = static_cast<TStatsDay>(std::floor(logged));
    TStatsDay day = loggedDay;
    const double completed = RealOf(fields[kCompletedTime]);
    if (completed >= kFirstPlausibleTime) {
        // A client whose clock runs ahead cannot have finished after the line was written.
        day = std::min(LocalDay(completed), loggedDay);
    }
    const std::uint32_t project = ProjectIndex(fields[kMasterUrl], fields[kProjectName]);
    const std::uint32_t host = HostIndex(fields[kHostName], IntegerOf(fields[kHostId]));
    const std::uint32_t app = AppIndex(project, fields[kAppName], fields[kAppVersion]);
    TCell& cell = CellOf(day, project, host, app);
    const double cpu = std::max(RealOf(fields[kCpuTime]), 0.0);
    cell.cpuSeconds += cpu;
    if (IntegerOf(fields[kExitStatus]) != 0) {
        ++cell.failed;
    } else {
        ++cell.finished;
        cell.finishedCpuSeconds += cpu;
    }
    ++m_tasks;
    m_firstDay = m_firstDay == 0 ? day : std::min(m_firstDay, day);
    m_lastDay = std::max(m_lastDay, day);
}

void THistoryStats::Add(std::span<const std::string_view> lines)
{
    for (const std::string_view line : lines) {
        Add(line);
    }
}

} // namespace hm
