/*
 * Copies the data lines of result logs into the daily log files of a target folder. Run reads
 * every given file whole into one list, sorts it and drops repeated lines, then files each line
 * under the day of its first field. Each day file's existing lines are loaded once, on first use,
 * so a line it already holds is not written again. New lines gather in a batch that is appended in
 * one write when the day file changes, when kBatchLines is reached, on cancel and at the end. A
 * failed write takes its lines back out of the known set and counts as a failure.
 */
#include "core/history/log_import.h"

#include "core/foundation/str_format.h"
#include "core/foundation/text_utils.h"
#include "core/foundation/translate.h"
#include "core/history/log_lines.h"
#include "core/history/result_csv.h"
#include "core/history/result_logger.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <unordered_set>

namespace hm {

namespace {

// A batch is written at this many lines even when its day file stays the same, so one long day
// goes out in several appends.
constexpr std::size_t kBatchLines = 1000;
// Reading progress is reported once per 1 MiB (1,048,576 bytes) of the file passed, not per line.
constexpr std::int64_t kProgressBytes = 1 << 20;

std::string BaseName(const std::string& path)
{
    // Only '/' counts as a separator; a path without one is its own base name.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string_view FirstLine(std::string_view bytes)
{
    std::string_view first = bytes.substr(0, bytes.find('\n'));
    if (first.ends_with('\r')) {
        first.remove_suffix(1);
    }
    return first;
}

class TImport
{
public:
    TImport(const std::string& folder, const TImportCallbacks& callbacks)
        : m_folder(WithTrailingDelimiter(folder)), m_callbacks(callbacks)
    {}

    TImportSummary Run(const std::vector<std::string>& files)
    {
        Say(_("Reading logs"));
        std::error_code error;
        // An error here is ignored; a write that then fails is counted in Flush.
        std::filesystem::create_directories(m_folder, error);
        for (const std::string& path : files) {
            ReadLog(path);
            if (Cancelled()) {
                return Finish(true);
            }
            Step();
        }
        // Lines that begin with the same ISO date sort next to each other, which keeps consecutive
        // lines in one day file and its batch; unique then drops lines repeated within or across
        // files.
        std::sort(m_lines.begin(), m_lines.end());
        m_lines.erase(std::unique(m_lines.begin(), m_lines.end()), m_lines.end());
        m_summary.linesRead = m_lines.size();

        Say(_("Writing logs"));
        const auto total = static_cast<std::int64_t>(m_lines.size());
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            File(m_lines[i]);
            if (m_callbacks.taskProgress) {
                m_callbacks.taskProgress(static_cast<std::int64_t>(i + 1), total);
            }
            if (Cancelled()) {
                // The lines batched so far are still written, so a cancel loses none that were
                // already filed.
                Flush();
                return Finish(true);
            }
        }
        Flush();
        Step();
        return Finish(false);
    }

private:
    struct TDayFile
    {
        bool read = false;
        std::unordered_set<std::string> lines;
    };

    void Say(const std::string& text) const
    {
        if (m_callbacks.say) {
            m_callbacks.say(text);
        }
    }
    void Step() const
    {
        if (m_callbacks.overallStep) {
            m_callbacks.overallStep();
        }
    }
    bool Cancelled() const { return m_callbacks.cancelled && m_callbacks.cancelled(); }
    TImportSummary Finish(bool cancelled)
    {
        m_summary.cancelled = cancelled;
        return m_summary;
    }

    void ReadLog(const std::string& path)
    {
        TByteBuffer bytes;
        TFileStamp stamp;
        // A missing or empty file is passed over without a message and is not counted as a
        // failure.
        if (!ReadFileFrom(path, 0, bytes, stamp) || bytes.Size() == 0) {
            return; // missing or empty: nothing to say
        }
        const std::string name = BaseName(path);
        Say(StrFormat(_("Reading %s"), name.c_str()));
        const std::string_view text = bytes.View();
        const std::string_view header = FirstLine(text);
        if (!header.starts_with("\"date\"")) {
            Say(std::string(" ") + _("The file is not a valid Hivemeter log, ignoring"));
            return;
        }
        // Without an email_hash column the file is of another layout; it is imported only when ask
        // answers yes, and skipped when there is no ask callback.
        if (!ContainsIgnoringCase(header, "\"email_hash\"")) {
            const std::string question = StrFormat(
                _("%s is a log file, but it can't be properly imported. The data won't be lost, but it may be a "
                  "problem for Hivemeter to assign the data with the correct columns.\n\nDo you still want to import "
                  "the file?"),
                name.c_str());
            if (!m_callbacks.ask || !m_callbacks.ask(question)) {
                Say(std::string(" ") + _("The file can't be properly imported, ignoring"));
                return;
            }
        }
        const auto total = static_cast<std::int64_t>(text.size());
        std::int64_t reported = 0;
        std::size_t count = 0;
        bool stop = false;
        ForEachLine(text, [&](std::string_view line) {
            // Repeated header lines and blank lines are skipped; after a stop the remaining lines
            // are still walked but ignored.
            if (stop || line.starts_with("\"date\"") || line.find_first_not_of(" \t") == std::string_view::npos) {
                return;
            }
            m_lines.emplace_back(line);
            // The byte offset just past this line: a 50-byte line at offset 100 gives 150.
            const auto position = static_cast<std::int64_t>(line.data() - text.data() + line.size());
            if (m_callbacks.taskProgress && position - reported >= kProgressBytes) {
                reported = position;
                m_callbacks.taskProgress(position, total);
            }
            // Cancel is polled only every 4096 lines; the lines taken before the stop stay in
            // m_lines, and Run returns after this file.
            if (++count % 4096 == 0 && Cancelled()) {
                stop = true;
            }
        });
        if (m_callbacks.taskProgress) {
            m_callbacks.taskProgress(total, total);
        }
    }

    // Puts the line into the batch of its day file.
    void File(std::string line)
    {
        // The field is copied because the line itself may be rewritten below.
        const std::string field(FirstLogField(line));
        TDateTime date = ParseIsoDateTime(field, 0);
        if (!(date > 0)) {
            TDateTime local = 0;
            const bool parsed = m_callbacks.parseLocalDate ? m_callbacks.parseLocalDate(field, local)
                                                           : (local = ParseLocalDateTime(field, 0)) > 0;
            if (parsed && local > 0 && !field.empty()) {
                // Only the first occurrence of the field's text is replaced, which is the first
                // field itself; the field must not be empty.
                line.replace(line.find(field), field.size(), FormatIsoDateTime(local));
                date = local;
            }
        }
        // A date that reads in neither form files the line under the zero date.
        const std::string path = DayLogPath(m_folder, std::floor(date > 0 ? date : 0));
        if (path != m_batchPath || m_batch.size() >= kBatchLines) {
            Flush();
            m_batchPath = path;
        }
        // m_days keeps every day file met in this run, so a line is checked against both what was
        // on disk and what this run already added.
        TDayFile& day = m_days[path];
        if (!day.read) {
            Load(path, day);
        }
        // A line already in the file or already batched is dropped here without a count.
        if (day.lines.insert(line).second) {
            m_batch.push_back(std::move(line));
        }
    }

    void Load(const std::string& path, TDayFile& day)
    {
        // Marked read first so a failed read is not retried; ENOENT means a new day file and is
        // not a failure.
        day.read = true;
        TByteBuffer bytes;
        TFileStamp stamp;
        if (!ReadFileFrom(path, 0, bytes, stamp)) {
            if (errno != ENOENT) {
                ++m_summary.failures;
                Say(StrFormat(_("Couldn't read %s: %s"), BaseName(path).c_str(), std::strerror(errno)));
            }
            return;
        }
        ForEachLine(bytes.View(), [&](std::string_view line) { day.lines.emplace(line); });
    }

    void Flush()
    {
        if (m_batch.empty()) {
            return;
        }
        std::string text;
        for (const std::string& line : m_batch) {
            if (!text.empty()) {
                // Lines are joined with CR LF between them and none after the last; the header
                // goes along for a day file that does not exist yet.
                text.append("\r\n");
            }
            text.append(line);
        }
        const TAppendOutcome outcome = AppendLogLine(m_batchPath, ResultLogHeader(), text);
        if (outcome.ok) {
            m_summary.linesWritten += m_batch.size();
        } else {
            ++m_summary.failures;
            Say(StrFormat(_("Couldn't write %s: %s"), BaseName(m_batchPath).c_str(), std::strerror(outcome.error)));
            // The unwritten lines leave the known set, so the same text met later is batched
            // again.
            for (const std::string& line : m_batch) {
                m_days[m_batchPath].lines.erase(line);
            }
        }
        m_batch.clear();
    }

    const std::string m_folder;
    // Held by reference: the callbacks must outlive the import.
    const TImportCallbacks& m_callbacks;
    TImportSummary m_summary;
    std::vector<std::string> m_lines;
    std::map<std::string, TDayFile> m_days;
    std::string m_batchPath;
    std::vector<std::string> m_batch;
};

} // namespace

TImportSummary ImportLogs(const std::vector<std::string>& files, const std::string& targetFolder,
                          const TImportCallbacks& callbacks)
{
    TImport import(targetFolder, callbacks);
    return import.Run(files);
}

} // namespace hm
