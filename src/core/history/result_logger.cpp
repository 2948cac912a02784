/*
 * Keeps the result logs of one folder: a line per finished task in the daily CSV files, progress
 * traces of running tasks and one XML dossier per task. AppendLogLine puts the header or a missing
 * line break, the line and its CR LF into one buffer and writes it through an O_APPEND descriptor,
 * taking the file's stamp before and after so that the index can record the append. TResultLogger
 * serialises all index work on m_mutex, and AppendCsvOnce also takes an flock on the folder's lock
 * file so that refreshing, testing and appending happen as one step across processes.
 * TResultLoggers gives out one logger per folder through weak pointers.
 */
#include "core/history/result_logger.h"

#include "core/foundation/text_utils.h"
#include "core/foundation/version.h"
#include "core/foundation/xml_text.h"
#include "core/foundation/xml_writer.h"
#include "core/model/client_info.h"
#include "core/model/host_info.h"
#include "core/model/net_stats.h"
#include "core/model/project.h"
#include "core/model/result.h"
#include "core/model/time_stats.h"
#include "core/model/workunit.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hm {

namespace {

// A default stamp when fstat fails; otherwise true, the size, the modification time in nanoseconds
// and the inode. For example, an mtime of 2 s and 5 ns gives 2000000005.
TFileStamp StampOfDescriptor(int fd) noexcept
{
    struct stat info
    {};
    if (::fstat(fd, &info) != 0) {
        return {};
    }
    return {true, static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            static_cast<std::uint64_t>(info.st_ino)};
}

// Writes everything; answers how much was written before a failure.
std::size_t WriteAll(int fd, std::string_view bytes, int& error)
{
    // write() may take only part of the bytes, so the loop continues from `done`. EINTR is
    // retried. Any other error is stored in `error` and stops the loop. `error` is left untouched
    // on success.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return done;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// A text value that the CSV line would hold: cleaned only when it needs to be.
class TCleanText
{
public:
    // When the text is already clean, only a view of the caller's text is kept, so that text must
    // outlive this object. Otherwise the cleaned copy lives in m_own and m_view points into it.
    explicit TCleanText(std::string_view text)
    {
        if (IsCsvFieldClean(text)) {
            m_view = text;
        } else {
            m_own = CsvField(text);
            m_view = m_own;
        }
    }
    std::string_view View() const { return m_view; }

private:
    std::string m_own;
    std::string_view m_view;
};

// printf's "%0.<precision>f" with a comma for the point.
void AppendCommaReal(std::string& out, double value, int precision)
{
    // 400 bytes hold a fixed-format double up to about 1e308 with the 18 decimals used below. When
    // to_chars fails, nothing is appended. For example, 1.5 with precision 6 gives "1,500000".
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    if (result.ec != std::errc()) {
        return;
    }
    for (const char* c = buffer; c != result.ptr; ++c) {
        out.push_back(*c == '.' ? ',' : *c);
    }
}

// "major" before the version's first ".", "minor" after it; the whole version for both when it
// has none.
std::pair<std::string, std::string> VersionParts(const std::string& version)
{
    // "7.2.1" gives "7" and "2.1"; "8" gives "8" and "8".
    const std::size_t point = version.find('.');
    if (point == std::string::npos) {
        return {version, version};
    }
    return {version.substr(0, point), version.substr(point + 1)};
}

} // namespace

TAppendOutcome AppendLogLine(const std::string& path, std::string_view header, std::string_view line)
{
    TAppendOutcome outcome;
    // With O_APPEND every write goes to the current end, even when another process has appended
    // since the open. O_CREAT makes the file but not its folder.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        outcome.error = errno;
        return outcome;
    }
    outcome.before = StampOfDescriptor(fd);
    std::string bytes;
    bytes.reserve(header.size() + line.size() + 6);
    // The header goes only into an empty or new file. An existing file never gets a second header.
    if (outcome.before.size == 0) {
        if (!header.empty()) {
            bytes.append(header);
            bytes.append("\r\n");
        }
    } else {
        // The default '\n' means a failed pread adds no break. A last byte that is not a line end
        // belongs to a torn line, and the CR LF keeps the new line from joining it.
        char last = '\n';
        if (::pread(fd, &last, 1, static_cast<off_t>(outcome.before.size - 1)) == 1 && last != '\n' && last != '\r') {
            bytes.append("\r\n");
        }
    }
    bytes.append(line);
    bytes.append("\r\n");
    const std::size_t done = WriteAll(fd, bytes, outcome.error);
    outcome.after = StampOfDescriptor(fd);
    // Example: before 1000 bytes, 40 of 120 written, after 1040. The sizes match, so the file is
    // cut back to 1000. A different size means someone else wrote, and the file is left alone.
    if (done != bytes.size()) {
        // Take a torn line back out, unless somebody else has written after it meanwhile.
        if (done > 0 && outcome.after.size == outcome.before.size + static_cast<std::int64_t>(done)) {
            (void)::ftruncate(fd, static_cast<off_t>(outcome.before.size));
        }
        ::close(fd);
        return outcome;
    }
    // All bytes are in the file, but an error from close still counts as a failure.
    if (::close(fd) != 0) {
        outcome.error = errno;
        return outcome;
    }
    outcome.ok = true;
    // `written` counts the header and any leading break as well as the line.
    outcome.written = bytes.size();
    return outcome;
}

// m_index is built from m_folder after the delimiter has been added. This works because m_folder
// is declared before m_index.
TResultLogger::TResultLogger(std::string folder, std::string decimalSeparator)
    : m_folder(WithTrailingDelimiter(std::move(folder))), m_decimalSeparator(std::move(decimalSeparator)),
      m_index(m_folder)
{}

// A path that exists but is not a directory gives false. The result of mkdir is ignored and the
// second stat decides, so a folder that another process created meanwhile also counts.
bool TResultLogger::EnsureFolder() const
{
    struct stat info
    {};
    if (::stat(m_folder.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    (void)::mkdir(m_folder.c_str(), 0755);
    return ::stat(m_folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> TResultLogger::Refresh(TDateTime now)
{
    const std::lock_guard lock(m_mutex);
    m_index.Refresh(now);
    return m_index.Problems();
}

// Name and URL are cleaned the way ResultLogLine writes them, so the index compares the stored
// text. The cleaning happens before the lock is taken.
bool TResultLogger::IsLogged(const TResult& result, const TProject* project) const
{
    if (project == nullptr) {
        return false;
    }
    const TCleanText name(result.name);
    const TCleanText url(project->master_url);
    const std::lock_guard lock(m_mutex);
    return m_index.Contains(name.View(), url.View(), project->hostid);
}

TResultLogger::TAppendOnce TResultLogger::AppendCsvOnce(const TResultLogSources& sources, TDateTime now,
                                                        std::string& error)
{
    const std::lock_guard lock(m_mutex);
    // O_NOFOLLOW makes the open fail when the lock path is a symbolic link. m_mutex is already
    // held, so threads of this process queue on the mutex first.
    const int fd = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return TAppendOnce::failed;
    }
    // flock locks belong to the open file: another program, or another logger of this one,
    // waits here until the test and the write are done.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // Refreshing under the flock makes the test below see every line another holder of the lock
    // has appended.
    m_index.Refresh(now); // what the other program appended meanwhile
    const TCleanText name(sources.result->name);
    const TCleanText url(sources.project->master_url);
    // A task found in the index is reported as logged and nothing is written.
    TAppendOnce outcome = TAppendOnce::logged;
    if (!m_index.Contains(name.View(), url.View(), sources.project->hostid)) {
        outcome = AppendLocked(sources, now, error) ? TAppendOnce::appended : TAppendOnce::failed;
    }
    ::close(fd); // releases the lock
    return outcome;
}

// Only m_mutex is taken, not the folder's lock file, so another program can append the same task
// concurrently.
bool TResultLogger::AppendCsv(const TResultLogSources& sources, TDateTime now, std::string& error)
{
    const std::lock_guard lock(m_mutex);
    return AppendLocked(sources, now, error);
}

bool TResultLogger::AppendLocked(const TResultLogSources& sources, TDateTime now, std::string& error)
{
    const std::string line = ResultLogLine(sources, now, m_decimalSeparator);
    const std::string path = CsvPath(now);
    const TAppendOutcome outcome = AppendLogLine(path, ResultLogHeader(), line);
    if (!outcome.ok) {
        error = std::strerror(outcome.error);
        return false;
    }
    // The same cleaned keys and the stamps around the write go to the index, so IsLogged finds
    // this line before the next Refresh.
    const TCleanText name(sources.result->name);
    const TCleanText url(sources.project->master_url);
    m_index.NoteAppend(path, name.View(), url.View(), sources.project->hostid, outcome.before, outcome.after,
                       outcome.written);
    return true;
}

std::string TResultLogger::ProgressPath(std::string_view resultName) const
{
    // The folder already ends with a delimiter, so the name is joined directly.
    return m_folder + SafeFileName(resultName) + ".progress.csv";
}

std::string TResultLogger::DossierPath(std::string_view resultName) const
{
    return m_folder + SafeFileName(resultName) + ".log.xml";
}

// The numbers always use a comma, whatever the user's separator. The "final" column is remaining
// plus checkpoint; for example, 120 and 30 give "150,000000".
bool TResultLogger::AppendProgress(const TResult& result, double remainingTime, std::string& error)
{
    const double checkpoint = result.checkpoint_cpu_time();
    std::string line;
    AppendCommaReal(line, checkpoint, 6);
    line.push_back(';');
    AppendCommaReal(line, result.fraction_done(), 18);
    line.push_back(';');
    AppendCommaReal(line, remainingTime + checkpoint, 6);
    const TAppendOutcome outcome = AppendLogLine(ProgressPath(result.name), R"("checkpoint";"progress";"final")", line);
    if (!outcome.ok) {
        error = std::strerror(outcome.error);
    }
    return outcome.ok;
}

// sources.result and sources.workunit are dereferenced, so they must be set. The client element is
// always written, empty when there is none. Host, time stats, net stats and project get an empty
// element when absent.
TStringList DossierLines(const TResultLogSources& sources, TDateTime now)
{
    const TResult& result = *sources.result;
    const TWorkunit& workunit = *sources.workunit;
    TStringList lines{"<log>",   "<tool>",  "  <name>Hivemeter</name>", "  <version>" + ProgramVersion() + "</version>",
                      "</tool>", "<result>"};
    xml::String(lines, "  ", "name", XmlEscape(result.name));
    xml::Float(lines, "  ", "final_cpu_time", result.final_cpu_time, 10);
    xml::Float(lines, "  ", "completed_time", result.completed_time, 6);
    xml::Float(lines, "  ", "last_access", JulianDate(now), 10);
    if (!result.stdtxt.empty()) {
        xml::String(lines, "  ", "error", XmlEscape(result.stdtxt));
    }
    const auto [major, minor] = VersionParts(workunit.version);
    xml::Open(lines, "  ", "app");
    xml::String(lines, "    ", "name", XmlEscape(workunit.app_name));
    xml::String(lines, "    ", "major_version", XmlEscape(major));
    xml::String(lines, "    ", "minor_version", XmlEscape(minor));
    xml::Close(lines, "  ", "app");
    xml::Open(lines, "  ", "client");
    if (sources.client != nullptr) {
        sources.client->Write(lines);
    }
    xml::Close(lines, "  ", "client");
    auto writeOr = [&lines](const auto* record, const char* empty) {
        if (record != nullptr) {
            record->Write(lines);
        } else {
            lines.emplace_back(empty);
        }
    };
    writeOr(sources.host, "  <host_info />");
    writeOr(sources.timeStats, "  <time_stats />");
    writeOr(sources.netStats, "  <net_stats />");
    writeOr(sources.project, "  <project />");
    lines.emplace_back("</result>");
    lines.emplace_back("</log>");
    return lines;
}

TDossierOutcome TResultLogger::WriteDossier(const TResultLogSources& sources, TDateTime now, std::string& error)
{
    const std::string path = DossierPath(sources.result->name);
    // This check skips building the lines when a dossier is already there. The O_EXCL below covers
    // a dossier that appears between the check and the open.
    if (::access(path.c_str(), F_OK) == 0) {
        return TDossierOutcome::exists;
    }
    const std::string bytes = JoinLines(DossierLines(sources, now));
    // O_EXCL: a dossier that appeared meanwhile is not replaced either.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST) {
            return TDossierOutcome::exists;
        }
        error = std::strerror(errno);
        return TDossierOutcome::failed;
    }
    int writeError = 0;
    const bool complete = WriteAll(fd, bytes, writeError) == bytes.size();
    const bool closed = ::close(fd) == 0;
    if (!complete || !closed) {
        // When the write was complete, the failure came from close, so errno holds its cause.
        error = std::strerror(complete ? errno : writeError);
        ::unlink(path.c_str()); // a half dossier would never be written again
        return TDossierOutcome::failed;
    }
    return TDossierOutcome::written;
}

TResultLoggers::TResultLoggers(std::string decimalSeparator) : m_decimalSeparator(std::move(decimalSeparator))
{}

std::shared_ptr<TResultLogger> TResultLoggers::Acquire(const std::string& folder)
{
    // The key carries the trailing delimiter, so "logs" and "logs/" share one logger.
    const std::string key = WithTrailingDelimiter(folder);
    const std::lock_guard lock(m_mutex);
    // Expired entries are dropped on each call. The map holds weak pointers, so it never keeps a
    // logger alive.
    std::erase_if(m_loggers, [](const auto& entry) { return entry.second.expired(); });
    if (auto found = m_loggers.find(key); found != m_loggers.end()) {
        if (auto logger = found->second.lock()) {
            return logger;
        }
    }
    auto logger = std::make_shared<TResultLogger>(key, m_decimalSeparator);
    m_loggers[key] = logger;
    return logger;
}

TResultLoggers& DefaultResultLoggers()
{
    // A function-local static is initialised once, thread-safely, so the separator is read only at
    // the first call.
    static TResultLoggers loggers(UserDecimalSeparator());
    return loggers;
}

} // namespace hm
