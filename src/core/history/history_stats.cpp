/*
 * Sums result log lines into cells, one per local day and source. A source is one combination of
 * project URL and name, host name and id, and application name and version. Each cell counts
 * finished and failed tasks and their CPU seconds. Add picks the needed columns, skips lines
 * without a readable date and repeats within one second, and files each line under the earlier of
 * its log day and its completion day. Merge re-keys another object's sources by their names and
 * adds its cells.
 */
#include "core/history/history_stats.h"

#include "core/foundation/time_utils.h"
#include "core/history/log_lines.h"
#include "core/history/log_separators.h"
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
    // 0-based positions in a result log row; column 0 holds the written date, which Add reads
    // apart.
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

// The fields the figures are made of.
struct TFields
{
    std::string_view resultName, appName, cpuTime, exitStatus, hostName, hostId, projectName, url, appVersion,
        completedTime;

    // Both the separator path and the full-split path of Add fill the fields through this, so the
    // set of columns read is kept in one place.
    template <typename Field> void Take(Field&& field)
    {
        resultName = field(kResultName);
        appName = field(kAppName);
        cpuTime = field(kCpuTime);
        exitStatus = field(kExitStatus);
        hostName = field(kHostName);
        hostId = field(kHostId);
        projectName = field(kProjectName);
        url = field(kMasterUrl);
        appVersion = field(kAppVersion);
        completedTime = field(kCompletedTime);
    }
};

// The separators around the fields the figures are made of.
constexpr std::uint64_t kNeededSeparators =
    LogSeparatorsAround({kResultName, kAppName, kCpuTime, kExitStatus, kHostName, kHostId, kProjectName, kMasterUrl,
                         kAppVersion, kCompletedTime});

// The high and low halves of a full product, folded.
std::uint64_t Fold(std::uint64_t a, std::uint64_t b) noexcept
{
    // The 128-bit product is a GCC/Clang extension; xoring its halves keeps bits from both.
    __extension__ using TWide = unsigned __int128;
    const TWide product = static_cast<TWide>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// memcpy reads an unaligned word without breaking aliasing rules; the value follows the machine's
// byte order.
std::uint64_t Load8(const char* at) noexcept
{
    std::uint64_t word = 0;
    std::memcpy(&word, at, 8);
    return word;
}

std::uint64_t Load4(const char* at) noexcept
{
    std::uint32_t word = 0;
    std::memcpy(&word, at, 4);
    return word;
}

// A hash that takes sixteen bytes a step, chained through `seed` (the keys here are a few
// columns of a few dozen bytes each; a column up to 16 bytes takes one step).
std::uint64_t HashBytes(std::string_view text, std::uint64_t seed = 0) noexcept
{
    constexpr std::uint64_t kOne = 0xA0761D6478BD642FULL;
    constexpr std::uint64_t kTwo = 0xE7037ED1A0B428DBULL;
    const char* at = text.data();
    std::size_t left = text.size();
    std::uint64_t hash = seed;
    // The loop stops with 1 to 16 bytes left (0 only for empty text). Example: 16 bytes take no
    // step and both tail words, and 20 bytes take one step and leave 4.
    for (; left > 16; left -= 16, at += 16) {
        hash = Fold(Load8(at) ^ kOne, Load8(at + 8) ^ hash);
    }
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    // The two loads overlap when fewer than 16 bytes remain, so every tail byte is covered without
    // reading past the end. Example: 12 bytes give words at 0 and at 4.
    if (left >= 8) {
        a = Load8(at);
        b = Load8(at + left - 8);
    } else if (left >= 4) {
        a = Load4(at);
        b = Load4(at + left - 4);
    } else if (left > 0) {
        // For 1 to 3 bytes, the first, middle and last byte are packed. With 1 byte all three are
        // the same byte, and with 2 bytes the last two are.
        const auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(at[i])); };
        a = byte(0) << 16 | byte(left / 2) << 8 | byte(left - 1);
    }
    // The length is mixed in because overlapping tail loads can give the same words for texts of
    // different lengths.
    return Fold(a ^ kOne ^ text.size(), b ^ hash ^ kTwo);
}

// Whether `size` bytes at `a` and at `b` are the same; the short texts of a line's columns are
// compared a word or two at a time.
bool SameBytes(const char* a, const char* b, std::size_t size) noexcept
{
    if (size >= 8) {
        if (size > 16) {
            return std::memcmp(a, b, size) == 0;
        }
        // For 8 to 16 bytes, the first and last words together cover every byte.
        return ((Load8(a) ^ Load8(b)) | (Load8(a + size - 8) ^ Load8(b + size - 8))) == 0;
    }
    if (size >= 4) {
        return ((Load4(a) ^ Load4(b)) | (Load4(a + size - 4) ^ Load4(b + size - 4))) == 0;
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// Empty text, trailing characters or a value outside int32 give 0 (e.g. "12x" gives 0).
std::int32_t IntegerOf(std::string_view text) noexcept
{
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// Spreads high bits into the low ones, as the cell key keeps the day in its high half.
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

std::uint64_t THistoryStats::NeededSeparators() noexcept
{
    return kNeededSeparators;
}

std::size_t THistoryStats::TCellKeyHash::operator()(const TCellKey& key) const noexcept
{
    // The day goes through uint32_t first so a negative day cannot sign-extend over the source
    // bits.
    return static_cast<std::size_t>(
        Mix((static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.day)) << 32) | key.source));
}

std::size_t THistoryStats::TStringHash::operator()(std::string_view text) const noexcept
{
    return static_cast<std::size_t>(HashBytes(text));
}

// Assigning a fresh object also resets the lookup tables, the offset cache and the one-second
// memory.
void THistoryStats::Clear()
{
    *this = THistoryStats();
}

// The local offset is cached per 900-second slot in a direct-mapped table; the offset at a slot's
// start serves every second of that slot.
TStatsDay THistoryStats::LocalDay(double unixSeconds)
{
    const auto seconds = static_cast<std::int64_t>(std::floor(unixSeconds));
    // The division rounds down for times before 1970: seconds -1 give slot (-1-899)/900 = -1, not
    // 0.
    const std::int64_t slot = seconds >= 0 ? seconds / 900 : (seconds - 899) / 900;
    TOffset& known = m_offsets[static_cast<std::size_t>(slot) % m_offsets.size()];
    if (known.slot != slot) {
        known.slot = slot;
        known.offset = LocalTimeOffsetAt(slot * 900);
    }
    // The local time's whole days since 1970-01-01 (rounded down), as days of a TDateTime.
    const std::int64_t local = seconds + known.offset;
    // Another floor division: local -1 gives day -1, which the epoch's day number then shifts.
    const std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    return static_cast<TStatsDay>(days + static_cast<std::int64_t>(kUnixEpochDateTime));
}

// Remembers only the tasks of the latest second: a repeat counts as new once a line of another
// second has come between.
bool THistoryStats::FirstSight(std::string_view second, std::uint64_t task)
{
    // Lines of one second stand together in the files: a repeated line is one of them.
    if (second != m_second) {
        m_second.assign(second);
        m_secondTasks.clear();
    } else if (std::find(m_secondTasks.begin(), m_secondTasks.end(), task) != m_secondTasks.end()) {
        return false;
    }
    m_secondTasks.push_back(task);
    return true;
}

// Takes the fast path only when the text has the full written layout with a valid time and its
// first ten characters equal the cached day. That day came from an earlier successful parse.
// Anything that does not parse to a positive value gives 0.
TStatsDay THistoryStats::LoggedDay(std::string_view date)
{
    // Lines of one day share the date as the program writes it ("YYYY-MM-DD hh:mm:ss").
    const auto digits = [&](std::size_t at, int most) {
        const char a = date[at];
        const char b = date[at + 1];
        return a >= '0' && a <= '9' && b >= '0' && b <= '9' && (a - '0') * 10 + (b - '0') <= most;
    };
    const bool written = date.size() == 19 && date[10] == ' ' && date[13] == ':' && date[16] == ':' && digits(11, 23) &&
                         digits(14, 59) && digits(17, 59);
    if (written && m_dayText.size() == 10 && SameBytes(date.data(), m_dayText.data(), 10)) {
        return m_day;
    }
    const TDateTime value = ParseIsoDateTime(date, 0);
    if (!(value > 0)) {
        return 0;
    }
    const auto day = static_cast<TStatsDay>(std::floor(value));
    if (written) {
        m_dayText.assign(date.substr(0, 10));
        m_day = day;
    }
    return day;
}

THistoryStats::TSource& THistoryStats::SourceOf(const TSourceColumns& columns, TStatsDay day)
{
    // Each column is hashed apart (the processor works on them side by side), then they are folded.
    std::uint64_t hash = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Each column is seeded with its position and rotated by 9·i, so swapping two column
        // values changes the hash.
        hash ^= std::rotl(HashBytes(columns[i], i), static_cast<int>(9 * i));
    }
    const auto sameKey = [&columns](const TSource& source) {
        const char* key = source.key.data();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // The key is stored as concatenated bytes plus per-column lengths, so "ab","c" and
            // "a","bc" stay apart.
            if (source.lengths[i] != columns[i].size() || !SameBytes(key, columns[i].data(), columns[i].size())) {
                return false;
            }
            key += columns[i].size();
        }
        return true;
    };
    // The table is a power of two, at least 64 slots, and at most half full. Example: 31 sources
    // in 64 slots give (32)·2 = 64 and no growth; the 32nd gives 66 > 64, so 128 slots are made
    // and every source is rehashed from its stored hash.
    if ((m_sources.size() + 1) * 2 > m_sourceSlots.size()) {
        m_sourceSlots.assign(std::max<std::size_t>(64, m_sourceSlots.size() * 2), UINT32_MAX);
        for (std::size_t i = 0; i < m_sources.size(); ++i) {
            std::size_t slot = m_sources[i].hash & (m_sourceSlots.size() - 1);
            while (m_sourceSlots[slot] != UINT32_MAX) {
                slot = (slot + 1) & (m_sourceSlots.size() - 1);
            }
            m_sourceSlots[slot] = static_cast<std::uint32_t>(i);
        }
    }
    std::size_t slot = hash & (m_sourceSlots.size() - 1);
    // Linear probing ends at the matching source or at an empty slot, which the half-full rule
    // guarantees; that slot then takes the new source.
    for (; m_sourceSlots[slot] != UINT32_MAX; slot = (slot + 1) & (m_sourceSlots.size() - 1)) {
        TSource& source = m_sources[m_sourceSlots[slot]];
        if (source.hash == hash && sameKey(source)) {
            return source;
        }
    }
    m_sourceSlots[slot] = static_cast<std::uint32_t>(m_sources.size());
    TSource& source = m_sources.emplace_back();
    source.hash = hash;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        source.key.append(columns[i]);
        source.lengths[i] = static_cast<std::uint32_t>(columns[i].size());
    }
    // A new source resolves its project, host and app once; later lines of it reuse these indices.
    const auto& [url, projectName, hostName, hostId, appName, version] = columns;
    source.project = ProjectIndex(url, projectName, day);
    source.host = HostIndex(hostName, IntegerOf(hostId));
    source.app = AppIndex(source.project, appName, version);
    source.lastCell = UINT32_MAX;
    return source;
}

std::uint32_t THistoryStats::ProjectIndex(std::string_view url, std::string_view name, TStatsDay day)
{
    const auto found = m_projectOf.find(url);
    if (found != m_projectOf.end()) {
        TProject& project = m_projects[found->second];
        // Projects are keyed by URL alone. A non-empty different name replaces the stored one only
        // when its day is not older, so an old line cannot undo a newer name.
        if (project.name != name && !name.empty() && day >= project.nameDay) {
            project.name.assign(name); // the newest name wins
            project.nameDay = day;
        }
        return found->second;
    }
    const auto index = static_cast<std::uint32_t>(m_projects.size());
    m_projects.push_back({std::string(url), std::string(name), day});
    m_projectOf.emplace(std::string(url), index);
    return index;
}

std::uint32_t THistoryStats::HostIndex(std::string_view name, std::int32_t hostId)
{
    // The key is the id's four raw bytes followed by the name, built in the reused m_key buffer.
    m_key.assign(reinterpret_cast<const char*>(&hostId), sizeof hostId);
    m_key.append(name);
    const auto found = m_hostOf.find(m_key);
    if (found != m_hostOf.end()) {
        return found->second;
    }
    // Hosts with one name but different ids are different hosts that share one computer entry.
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
    // The project index and '\n' separate the parts, so equal app names in two projects, or
    // different splits of version and name, stay distinct.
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

THistoryStats::TCell& THistoryStats::CellOf(TStatsDay day, std::uint32_t sourceIndex)
{
    TSource& source = m_sources[sourceIndex];
    // Consecutive lines of one source usually share a day, so the last cell is reused without a
    // map lookup; UINT32_MAX means there is none yet.
    if (source.lastCell != UINT32_MAX && source.lastDay == day) {
        return m_cells[source.lastCell];
    }
    const auto [found, added] =
        m_cellOf.try_emplace(TCellKey{day, sourceIndex}, static_cast<std::uint32_t>(m_cells.size()));
    if (added) {
        m_cells.push_back({day, source.project, source.host, source.app});
    }
    source.lastDay = day;
    source.lastCell = found->second;
    return m_cells[found->second];
}

void THistoryStats::Add(std::string_view line)
{
    TFields fields;
    TLogSeparators separators;
    std::string_view date;
    const bool quick = FindLogSeparators(line, separators, kNeededSeparators);
    if (quick) {
        // The first field is quoted, so its text runs from 1 to two before the first separator: a
        // 19-character date with its quotes puts the separator at 21, giving substr(1, 19).
        date = line.substr(1, separators[0] - 2); // between the quotes
        fields.Take([&](std::size_t column) { return LogFieldAt(line, separators, column); });
    } else {
        date = FirstLogField(line);
    }
    const TStatsDay loggedDay = LoggedDay(date);
    if (loggedDay <= 0) {
        return; // the header, a damaged line
    }
    if (!quick) {
        // Older lines may hold quotes and ";" inside their values: the careful split decides.
        static thread_local std::vector<std::string_view> split;
        // Splitting at most one field past the expected count lets lines with too many fields be
        // told apart from good ones, as well as lines with too few.
        SplitLogFields(line, split, kResultLogColumnCount + 1);
        if (split.size() != kResultLogColumnCount) {
            ++m_otherLayout;
            return;
        }
        fields.Take([&](std::size_t column) { return split[column]; });
    }
    const TSource& source = SourceOf(
        {fields.url, fields.projectName, fields.hostName, fields.hostId, fields.appName, fields.appVersion}, loggedDay);
    // The task key hashes the result name seeded by project index + 1, then xors the line length.
    // The same name in another project, or a line of another length, counts as another task.
    if (!FirstSight(date, HashBytes(fields.resultName, source.project + 1) ^ line.size())) {
        ++m_duplicates;
        return;
    }

    TStatsDay day = loggedDay;
    const double completed = LogReal(fields.completedTime);
    // Otherwise, as for 0 or an unparsable time, the line stays on its logged day.
    if (completed >= kFirstPlausibleTime) {
        // A client whose clock runs ahead cannot have finished after the line was written.
        day = std::min(LocalDay(completed), loggedDay);
    }
    TCell& cell = CellOf(day, static_cast<std::uint32_t>(&source - m_sources.data()));
    const double cpu = std::max(LogReal(fields.cpuTime), 0.0);
    cell.cpuSeconds += cpu;
    // A missing or unparsable exit status reads as 0 and counts as finished.
    if (IntegerOf(fields.exitStatus) != 0) {
        ++cell.failed;
    } else {
        ++cell.finished;
        cell.finishedCpuSeconds += cpu;
    }
    ++m_tasks;
    // 0 in m_firstDay means no task has been counted yet.
    m_firstDay = m_firstDay == 0 ? day : std::min(m_firstDay, day);
    m_lastDay = std::max(m_lastDay, day);
}

void THistoryStats::Merge(const THistoryStats& other)
{
    // Each source of the other figures as one of these, found by its names.
    std::vector<std::uint32_t> sourceOf(other.m_sources.size());
    char digits[16];
    for (std::size_t i = 0; i < other.m_sources.size(); ++i) {
        const TSource& source = other.m_sources[i];
        const TProject& project = other.m_projects[source.project];
        const THost& host = other.m_hosts[source.host];
        const TApp& app = other.m_apps[source.app];
        // The id goes back to decimal text because SourceOf takes text and HostIndex parses it
        // again; 16 characters hold any int32.
        const auto end = std::to_chars(digits, digits + sizeof digits, host.hostId).ptr;
        const TSource& mine =
            SourceOf({project.url, project.name, host.name,
                      std::string_view(digits, static_cast<std::size_t>(end - digits)), app.name, app.version},
                     project.nameDay);
        // The index is taken at once, before the next SourceOf can reallocate m_sources.
        sourceOf[i] = static_cast<std::uint32_t>(&mine - m_sources.data());
    }
    for (const auto& [key, index] : other.m_cellOf) {
        const TCell& theirs = other.m_cells[index];
        TCell& cell = CellOf(key.day, sourceOf[key.source]);
        cell.finished += theirs.finished;
        cell.failed += theirs.failed;
        cell.cpuSeconds += theirs.cpuSeconds;
        cell.finishedCpuSeconds += theirs.finishedCpuSeconds;
    }
    m_tasks += other.m_tasks;
    m_duplicates += other.m_duplicates;
    m_otherLayout += other.m_otherLayout;
    if (other.m_firstDay != 0) {
        m_firstDay = m_firstDay == 0 ? other.m_firstDay : std::min(m_firstDay, other.m_firstDay);
    }
    m_lastDay = std::max(m_lastDay, other.m_lastDay);
}

// Lines are taken in order: the one-second memory and ties in the project-name rule depend on it.
void THistoryStats::Add(std::span<const std::string_view> lines)
{
    for (const std::string_view line : lines) {
        Add(line);
    }
}

} // namespace hm
