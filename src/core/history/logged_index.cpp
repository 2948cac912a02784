/*
 * Keeps a set of (result name, master URL, host ID) keys from the day log files of a seven-day
 * window, each with the newest day it was seen. Refresh compares each file's stamp with the one
 * last read. It reads only the bytes past the stored offset, or rebuilds everything when a file
 * read before shrank or was replaced. The logger's own appends arrive through NoteAppend, which
 * may move the offset past them. URLs are interned to small ids, and lookups go through views, so
 * no string is built just to search.
 */
#include "core/history/logged_index.h"

#include "core/foundation/translate.h"
#include "core/history/result_csv.h"
#include "core/foundation/str_format.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace hm {

namespace {

std::int64_t DayNumber(TDateTime value) noexcept
{
    // This is the whole-day part of the date-time: 45000.75 gives 45000.
    return static_cast<std::int64_t>(std::floor(value));
}

bool ParseHostId(std::string_view text, std::int32_t& value) noexcept
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number, so "12x" gives false.
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && !text.empty();
}

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::size_t TLoggedIndex::TKeyHash::operator()(const TKeyView& key) const noexcept
{
    std::size_t hash = std::hash<std::string_view>()(key.name);
    // Mixes the URL id and the host ID into the name's hash. The host ID goes through uint32_t so
    // that a negative one is not sign-extended.
    hash ^= (static_cast<std::size_t>(key.url) * 0x9E3779B97F4A7C15ull) + (hash << 6) + (hash >> 2);
    hash ^= (static_cast<std::size_t>(static_cast<std::uint32_t>(key.hostId)) * 0xC2B2AE3D27D4EB4Full) +
            (hash << 6) + (hash >> 2);
    return hash;
}

TLoggedIndex::TLoggedIndex(std::string folder) : m_folder(WithTrailingDelimiter(std::move(folder))) {}

void TLoggedIndex::Refresh(TDateTime today)
{
    m_problems.clear();
    const std::int64_t day = DayNumber(today);
    if (!m_built) {
        Rebuild(today);
        return;
    }
    if (day != m_today) {
        // The window moved: keep what is known of the days still in it.
        std::array<TDayFile, kDays> files;
        for (int back = 0; back < kDays; ++back) {
            TDayFile& file = files[static_cast<std::size_t>(back)];
            file.day = day - back;
            file.path = DayLogPath(m_folder, static_cast<TDateTime>(file.day));
            for (TDayFile& old : m_files) {
                if (old.day == file.day) {
                    file = std::move(old);
                }
            }
        }
        m_files = std::move(files);
        m_today = day;
        // Drops keys whose newest day has left the window. With day 100 and kDays 7, days up to 93
        // go and days 94 to 100 stay.
        std::erase_if(m_keys, [&](const auto& entry) { return entry.second <= day - kDays; });
    }
    for (TDayFile& file : m_files) {
        const TFileStamp now = StampOf(file.path);
        if (now == file.stamp) {
            continue;
        }
        // Replaced means a file seen before is now gone, has another inode, shrank, or kept its
        // size with another time. Growth alone counts as an append.
        const bool replaced = file.stamp.exists && (!now.exists || now.inode != file.stamp.inode ||
                                                    now.size < file.stamp.size ||
                                                    (now.size == file.stamp.size && now.mtimeNs != file.stamp.mtimeNs));
        // Keys keep only their newest day, so one file's keys can't be taken out on their own.
        if (replaced && file.offset > 0) {
            // Lines may have gone: what the index holds for the file can no longer be trusted.
            Rebuild(today);
            return;
        }
        if (!now.exists) {
            file.stamp = now;
            file.offset = 0;
            continue;
        }
        if (replaced) {
            // A file replaced before anything was taken from it is read from the start.
            file.offset = 0;
        }
        ReadFile(file);
    }
}

void TLoggedIndex::Rebuild(TDateTime today)
{
    m_built = true;
    m_today = DayNumber(today);
    // m_urls is kept, so URL ids stay valid across rebuilds.
    m_keys.clear();
    for (int back = 0; back < kDays; ++back) {
        TDayFile& file = m_files[static_cast<std::size_t>(back)];
        file = TDayFile();
        file.day = m_today - back;
        file.path = DayLogPath(m_folder, static_cast<TDateTime>(file.day));
        if (StampOf(file.path).exists) {
            ReadFile(file);
        }
    }
}

bool TLoggedIndex::ReadFile(TDayFile& file)
{
    TFileStamp stamp;
    if (!ReadFileFrom(file.path, file.offset, m_buffer, stamp)) {
        // errno is saved at once, before the calls below can change it.
        const int error = errno;
        m_problems.push_back(StrFormat(_("Couldn't read %s: %s"), BaseName(file.path).c_str(), std::strerror(error)));
        // Storing the current stamp keeps Refresh from retrying until the file changes again. The
        // offset stays where it was.
        file.stamp = StampOf(file.path);
        return false;
    }
    ++m_reads;
    if (stamp.size == 0) {
        m_problems.push_back(StrFormat(_("File %s is empty - zero byte length"), BaseName(file.path).c_str()));
    }
    const std::size_t taken = ForEachLine(m_buffer.View(), [&](std::string_view line) { TakeLine(line, file.day); });
    // A last line without line end is read again with what follows it.
    file.offset += static_cast<std::int64_t>(taken);
    file.stamp = stamp;
    return true;
}

void TLoggedIndex::TakeLine(std::string_view line, std::int64_t day)
{
    SplitLogFields(line, m_fields);
    if (m_fields.size() <= rlcMasterUrl) {
        return;
    }
    std::int32_t hostId = 0;
    if (!ParseHostId(m_fields[rlcHostId], hostId)) {
        return; // the header, or a damaged line
    }
    Add(m_fields[rlcResultName], m_fields[rlcMasterUrl], hostId, day);
}

void TLoggedIndex::Add(std::string_view name, std::string_view url, std::int32_t hostId, std::int64_t day)
{
    const TKeyView view{name, UrlId(url), hostId};
    if (auto found = m_keys.find(view); found != m_keys.end()) {
        // A key seen on several days keeps the newest one, which decides when it leaves the
        // window.
        found->second = std::max(found->second, day);
        return;
    }
    m_keys.emplace(TKey{std::string(name), view.url, hostId}, day);
}

std::uint32_t TLoggedIndex::UrlId(std::string_view url)
{
    if (auto found = m_urls.find(url); found != m_urls.end()) {
        return found->second;
    }
    // Ids count up from 0 in order of first sight.
    const auto id = static_cast<std::uint32_t>(m_urls.size());
    m_urls.emplace(std::string(url), id);
    return id;
}

bool TLoggedIndex::Contains(std::string_view resultName, std::string_view masterUrl, std::int32_t hostId) const
{
    const auto url = m_urls.find(masterUrl);
    // A URL never seen can't be part of any key.
    if (url == m_urls.end()) {
        return false;
    }
    const auto found = m_keys.find(TKeyView{resultName, url->second, hostId});
    return found != m_keys.end() && found->second > m_today - kDays;
}

void TLoggedIndex::NoteAppend(const std::string& path, std::string_view resultName, std::string_view masterUrl,
                              std::int32_t hostId, const TFileStamp& before, const TFileStamp& after,
                              std::size_t written)
{
    for (TDayFile& file : m_files) {
        if (file.path != path) {
            continue;
        }
        Add(resultName, masterUrl, hostId, file.day);
        // The file grew by exactly the bytes written, so nothing else appended meanwhile. If the
        // index had also read everything up to before, the file counts as read through after.
        // Otherwise the stamp no longer matches, and the next Refresh reads from the offset; the
        // repeated line there only meets the key already added.
        const bool alone = after.exists && after.size == before.size + static_cast<std::int64_t>(written);
        if (alone && file.stamp == before && file.offset == before.size) {
            file.stamp = after;
            file.offset = after.size;
        }
        return;
    }
}

} // namespace hm
