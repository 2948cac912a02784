#pragma once

#include "core/foundation/text_file.h"
#include "core/history/log_lines.h"
#include "core/history/logged_index.h"
#include "core/history/result_csv.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hm {

class TProject;
class TResult;

// How an append went. `before` and `after` are the file's states around the write.
struct TAppendOutcome
{
    bool ok = false;
    int error = 0; // errno when not ok
    TFileStamp before;
    TFileStamp after;
    std::size_t written = 0;
};

// Appends `line` (without line end) to the file with one write() on an O_APPEND descriptor: first
// a CR LF when the file does not end with a line break, the header line when the file is missing
// or empty, then the line and its CR LF. Creates the file, not its folder.
TAppendOutcome AppendLogLine(const std::string& path, std::string_view header, std::string_view line);

enum class TDossierOutcome
{
    written,
    exists, // a dossier of that name is there already and stays as it is
    failed,
};

// The result logs in one folder: the daily CSV files with the index of what they hold, the
// progress traces and the XML dossiers. Shared by every tracker that logs to the folder; the
// calls may come from any thread.
class TResultLogger
{
public:
    // `folder` gets a trailing path delimiter; real numbers in the CSV lines get `decimalSeparator`.
    TResultLogger(std::string folder, std::string decimalSeparator);

    const std::string& Folder() const { return m_folder; }
    const std::string& DecimalSeparator() const { return m_decimalSeparator; }

    // Creates the folder when it is missing (one level); false when it still does not exist.
    bool EnsureFolder() const;

    // Brings the index in line with the files of the last 7 days before `now` (local). Answers the
    // notices about unreadable or empty files met on the way.
    std::vector<std::string> Refresh(TDateTime now);
    // Whether the logs of the last 7 days hold a line with the result's name, its project's master
    // URL and host ID (as Refresh last saw them, with this logger's own appends). False without
    // project.
    bool IsLogged(const TResult& result, const TProject* project) const;

    // Writes the task's line to the day file of `now`, creating it with the header. False (and
    // `error` set) when that failed.
    [[nodiscard]] bool AppendCsv(const TResultLogSources& sources, TDateTime now, std::string& error);

    enum class TAppendOnce
    {
        appended,
        logged, // the logs held the task already
        failed,
    };
    // AppendCsv unless the logs hold the task, tested and written under the folder's lock file, so
    // that another program logging to the folder (the desktop beside the collector) never logs the
    // task a second time. The lock is held for the test and the write only.
    TAppendOnce AppendCsvOnce(const TResultLogSources& sources, TDateTime now, std::string& error);
    // The lock file of the folder.
    std::string LockPath() const { return m_folder + ".hivemeter-log.lock"; }
    // Appends one line to the task's progress trace (header first in a new file).
    [[nodiscard]] bool AppendProgress(const TResult& result, double remainingTime, std::string& error);
    // Writes the task's dossier unless one exists. `now` gives the last_access value.
    TDossierOutcome WriteDossier(const TResultLogSources& sources, TDateTime now, std::string& error);

    // "boinc_log_" + date + ".csv" in the folder.
    std::string CsvPath(TDateTime day) const { return DayLogPath(m_folder, day); }
    // The result name made safe for a file name, in the folder.
    std::string ProgressPath(std::string_view resultName) const;
    std::string DossierPath(std::string_view resultName) const;

private:
    // Under m_mutex.
    bool AppendLocked(const TResultLogSources& sources, TDateTime now, std::string& error);

    const std::string m_folder;
    const std::string m_decimalSeparator;
    mutable std::mutex m_mutex;
    TLoggedIndex m_index;
};

// The loggers of a process, one per folder, so that every tracker logging to a folder shares one
// index of it. A logger lives while some tracker holds it.
class TResultLoggers
{
public:
    explicit TResultLoggers(std::string decimalSeparator);

    std::shared_ptr<TResultLogger> Acquire(const std::string& folder);

private:
    const std::string m_decimalSeparator;
    std::mutex m_mutex;
    std::map<std::string, std::weak_ptr<TResultLogger>> m_loggers;
};

// The process's loggers; the decimal separator is the user's (UserDecimalSeparator), captured at
// the first call, which the program makes at start-up.
TResultLoggers& DefaultResultLoggers();

// The texts of a task's XML dossier, line by line.
TStringList DossierLines(const TResultLogSources& sources, TDateTime now);

} // namespace hm
