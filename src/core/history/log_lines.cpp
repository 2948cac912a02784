#include "core/history/log_lines.h"

#include "core/history/result_csv.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hm {

namespace {

bool IsDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

int Digits(std::string_view text, std::size_t pos, std::size_t count) noexcept
{
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        value = value * 10 + (text[pos + i] - '0');
    }
    return value;
}

// `"YYYY-MM-DD hh:mm:ss"` at the start of the line, followed by ";" or the end.
bool ReadWrittenDate(std::string_view line, TDateTime& value) noexcept
{
    constexpr std::string_view kShape = "\"0000-00-00 00:00:00\"";
    if (line.size() < kShape.size() || (line.size() > kShape.size() && line[kShape.size()] != ';')) {
        return false;
    }
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        if (kShape[i] == '0' ? !IsDigit(line[i]) : line[i] != kShape[i]) {
            return false;
        }
    }
    const TDateTimeParts parts{Digits(line, 1, 4),
                               Digits(line, 6, 2),
                               Digits(line, 9, 2),
                               Digits(line, 12, 2),
                               Digits(line, 15, 2),
                               Digits(line, 18, 2),
                               0};
    return EncodeDateTime(parts, value);
}

// The field that starts at `pos`, without a formula guard; `pos` moves past it and its ";" (to npos
// after the last field).
bool NextField(std::string_view line, std::size_t& pos, std::string_view& value) noexcept
{
    const std::size_t size = line.size();
    if (pos == std::string_view::npos || size == 0 || pos > size) {
        return false;
    }
    std::size_t end = 0;
    if (pos < size && line[pos] == '"') {
        // A closing quote is one followed by ";" or by the end of the line.
        std::size_t close = pos + 1;
        for (;;) {
            close = line.find('"', close);
            if (close == std::string_view::npos || close + 1 == size || line[close + 1] == ';') {
                break;
            }
            ++close;
        }
        if (close == std::string_view::npos) {
            value = WithoutFormulaGuard(line.substr(pos + 1)); // an unclosed quote runs to the end
            pos = std::string_view::npos;
            return true;
        }
        value = WithoutFormulaGuard(line.substr(pos + 1, close - pos - 1));
        end = close + 1;
    } else {
        end = std::min(line.find(';', pos), size);
        value = WithoutFormulaGuard(line.substr(pos, end - pos));
    }
    pos = end < size ? end + 1 : std::string_view::npos; // after the ";"; a final ";" leaves an empty field
    return true;
}

} // namespace

std::string DayLogName(TDateTime day)
{
    return "boinc_log_" + FormatIsoDate(day) + ".csv";
}

std::string DayLogPath(const std::string& folder, TDateTime day)
{
    return folder + DayLogName(day);
}

bool IsDayLogName(std::string_view name) noexcept
{
    constexpr std::string_view kPrefix = "boinc_log_";
    constexpr std::string_view kSuffix = ".csv";
    if (name.size() != kPrefix.size() + 10 + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix)) {
        return false;
    }
    const std::string_view date = name.substr(kPrefix.size(), 10);
    return date[4] == '-' && date[7] == '-';
}

std::string WithTrailingDelimiter(std::string folder)
{
    if (!folder.empty() && folder.back() != '/') {
        folder.push_back('/');
    }
    return folder;
}

TFileStamp StampOf(const std::string& path) noexcept
{
    struct stat info
    {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    return {true, static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            static_cast<std::uint64_t>(info.st_ino)};
}

void TByteBuffer::Reserve(std::size_t capacity, std::size_t keep)
{
    if (capacity <= m_capacity) {
        return;
    }
    std::unique_ptr<char[]> data(new char[capacity]);
    if (keep > 0) {
        std::memcpy(data.get(), m_data.get(), std::min(keep, m_size));
    }
    m_data = std::move(data);
    m_capacity = capacity;
}

bool ReadFileFrom(const std::string& path, std::int64_t offset, TByteBuffer& bytes, TFileStamp& stamp)
{
    bytes.Clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        stamp = {};
        return false;
    }
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISREG(info.st_mode) ? errno : EISDIR;
        ::close(fd);
        stamp = {};
        errno = error;
        return false;
    }
    stamp = {true, static_cast<std::int64_t>(info.st_size),
             static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
             static_cast<std::uint64_t>(info.st_ino)};
    offset = std::max<std::int64_t>(offset, 0);
    // Sized for what fstat saw, plus a byte to see the end (a file that grows meanwhile is read on).
    const std::size_t expected = info.st_size > offset ? static_cast<std::size_t>(info.st_size - offset) : 0;
    bytes.Reserve(expected + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.Capacity()) {
            bytes.SetSize(filled);
            bytes.Reserve(bytes.Capacity() * 2, filled);
        }
        const ssize_t n = ::pread(fd, bytes.Data() + filled, bytes.Capacity() - filled,
                                  static_cast<off_t>(offset + static_cast<std::int64_t>(filled)));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            bytes.Clear();
            errno = error;
            return false;
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    bytes.SetSize(filled);
    // The stamp must describe what was read: when the file changed while it was read, its time is
    // left unknown so that the next look reads on.
    const std::int64_t end = offset + static_cast<std::int64_t>(filled);
    struct stat after
    {};
    if (::fstat(fd, &after) == 0 && after.st_size == end) {
        stamp.size = end;
        stamp.mtimeNs = static_cast<std::int64_t>(after.st_mtim.tv_sec) * 1000000000 + after.st_mtim.tv_nsec;
    } else if (stamp.size != end) {
        stamp.size = end;
        stamp.mtimeNs = 0;
    }
    ::close(fd);
    return true;
}

void SplitLogFields(std::string_view line, std::vector<std::string_view>& fields, std::size_t count)
{
    // NextField's rules in one pass over the bytes: the fields are short, and a search call per
    // field (two for a quoted one) cost more than the bytes themselves on a history of a million
    // lines.
    fields.clear();
    const char* const text = line.data();
    const std::size_t size = line.size();
    std::size_t pos = 0;
    while (size != 0 && fields.size() < count) {
        std::size_t end = pos;
        if (pos < size && text[pos] == '"') {
            std::size_t close = pos + 1;
            while (close < size && !(text[close] == '"' && (close + 1 == size || text[close + 1] == ';'))) {
                ++close;
            }
            if (close >= size) {
                fields.push_back(WithoutFormulaGuard(line.substr(pos + 1))); // unclosed: to the end
                return;
            }
            fields.push_back(WithoutFormulaGuard(line.substr(pos + 1, close - pos - 1)));
            end = close + 1;
        } else {
            while (end < size && text[end] != ';') {
                ++end;
            }
            fields.push_back(WithoutFormulaGuard(line.substr(pos, end - pos)));
        }
        if (end >= size) {
            return;
        }
        pos = end + 1; // a final ";" leaves an empty field
    }
}

std::string_view LogField(std::string_view line, std::size_t index) noexcept
{
    std::size_t pos = 0;
    std::string_view value;
    for (std::size_t current = 0; NextField(line, pos, value); ++current) {
        if (current == index) {
            return value;
        }
    }
    return {};
}

std::string_view FirstLogField(std::string_view line) noexcept
{
    const std::size_t semicolon = line.find(';');
    std::string_view field = line.substr(0, semicolon);
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"') {
        field = field.substr(1, field.size() - 2);
    } else if (!field.empty() && field.front() == '"') {
        field.remove_prefix(1);
    }
    return field;
}

TDateTime LogLineDate(std::string_view line, TDateTime fallback) noexcept
{
    TDateTime value = fallback;
    if (ReadWrittenDate(line, value)) {
        return value;
    }
    return ParseIsoDateTime(FirstLogField(line), fallback);
}

} // namespace hm
