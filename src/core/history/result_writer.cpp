/*
 * Writes a computer's finished tasks into the logs of its folder through a TResultLogger shared
 * with other writers of that folder. SetLogging chooses the flags and folder and acquires the
 * logger. Each Write first refreshes the logger's index of recent days, then takes every result
 * through the progress trace, the CSV line and the dossier, as the flags ask, and sets `logged`
 * when a CSV line or dossier stands for it. An exception in one result becomes a notice, and the
 * other results are still processed. m_dossiers remembers results whose dossier is known to exist,
 * and Forget trims it to the records still present.
 */
#include "core/history/result_writer.h"

#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"
#include "core/history/result_logger.h"
#include "core/log/logging.h"
#include "core/log/program_counters.h"
#include "core/model/record_set.h"

#include <exception>

namespace hm {

namespace {

// Only states 0 to 6 have names; any other value gives "UNKNOWN". For example, 3 gives
// "RESULT_COMPUTE_ERROR".
const char* ClientStateName(std::int32_t state)
{
    static const char* const kNames[] = {"NEW",
                                         "RESULT_FILES_DOWNLOADING",
                                         "RESULT_FILES_DOWNLOADED",
                                         "RESULT_COMPUTE_ERROR",
                                         "RESULT_FILES_UPLOADING",
                                         "RESULT_FILES_UPLOADED",
                                         "RESULT_ABORTED"};
    return state >= 0 && state <= 6 ? kNames[state] : "UNKNOWN";
}

} // namespace

// The reference is bound once. Without loggers, the process's shared set is used for the writer's
// whole life.
TResultWriter::TResultWriter(TResultLoggers* loggers)
    : m_loggers(loggers != nullptr ? *loggers : DefaultResultLoggers())
{}

TResultWriter::~TResultWriter() = default;

void TResultWriter::Notice(const std::string& text) const
{
    LogAdd(m_computerName, text, llNormal);
}

void TResultWriter::SetLogging(TLogFlags flags, const std::string& logPath)
{
    m_flags = flags;
    std::string path = logPath;
    // An empty path stays empty and gives no logger, so Write then does nothing.
    if (!path.empty() && path.back() != '/') {
        path.push_back('/');
    }
    // The logger is acquired again only when the folder changes or none is held, so the index and
    // its refreshes are kept across calls.
    if (path != m_logPath || !m_logger) {
        m_logPath = std::move(path);
        m_logger = m_logPath.empty() ? nullptr : m_loggers.Acquire(m_logPath);
    }
}

void TResultWriter::Forget(const TRecordSet& records)
{
    if (!m_dossiers.empty()) {
        // Erasing only unknown IDs lets a dossier be looked for again if a task ever comes back.
        std::erase_if(m_dossiers, [&records](std::uint64_t id) { return !records.results.Contains(id); });
    }
}

void TResultWriter::Write(const TResultWriterInput& input, TDateTime now)
{
    // Both the lfLog flag and a logger are needed. Without a folder path there is no logger.
    if (!m_flags.Has(lfLog) || !m_logger) {
        return;
    }
    // The folder is checked once per Write. LogCsv retries the check only for a result that is
    // actually due.
    const bool folderExists = m_logger->EnsureFolder();
    for (const std::string& problem : m_logger->Refresh(now)) {
        Notice(problem);
    }
    // For each result, progress comes first, then the CSV line, then the dossier. Either of the
    // last two can mark the result logged.
    for (TResult& result : input.records.results) {
        try {
            if (m_flags.Has(lfProgress)) {
                LogProgress(input, result);
            }
            if (m_flags.Has(lfCSV) && LogCsv(input, result, now, folderExists)) {
                result.logged = true;
            }
            if (m_flags.Has(lfXML) && LogDossier(input, result, now)) {
                result.logged = true;
            }
        } catch (const std::exception& error) {
            Notice(StrFormat(_("Couldn't log result %s: %s"), result.name.c_str(), error.what()));
        }
    }
}

bool TResultWriter::LogCsv(const TResultWriterInput& input, TResult& result, TDateTime now, bool folderExists)
{
    const bool details = m_flags.Has(lfDetails);
    if (result.project_url.empty()) {
        Notice(StrFormat(_("Error: task %s is not associated to any project"), result.name.c_str()));
        return false;
    }
    // A result still listed by the client and below brsComputeError is still running.
    if (result.updated && result.state < brsComputeError) {
        return false; // still at work
    }
    TProject* project = input.records.projects.ProjectOf(result);
    // `updated` false means the client no longer lists the task, so it is judged from its last
    // known state.
    if (!result.updated) {
        // Gone from the client's list: logged from its last known state when it got that far.
        if (details) {
            Notice(StrFormat(m_logger->IsLogged(result, project)
                                 ? _("Task %s not listed anymore, but result has been logged")
                                 : _("Task %s not listed anymore"),
                             result.name.c_str()));
        }
        if (result.state < brsComputeError) {
            if (details) {
                Notice(StrFormat(_("Task %s hasn't created a result yet, can not log"), result.name.c_str()));
            }
            return false;
        }
    }
    // The index is asked before the folder check and the record lookups, so an already logged task
    // costs nothing more.
    if (m_logger->IsLogged(result, project)) {
        return false;
    }
    if (!folderExists && !m_logger->EnsureFolder()) {
        Notice(StrFormat(_("Path %s not found, can not log results"), m_logger->Folder().c_str()));
        return false;
    }
    if (details) {
        Notice(StrFormat(_("Task %s ready to log"), result.name.c_str()));
    }
    if (project == nullptr) {
        if (details) {
            Notice(StrFormat(_("Can't log %s, associated project not found"), result.name.c_str()));
        }
        return false;
    }
    const TWorkunit* workunit = input.records.workunits.FindByName(result.wu_name);
    if (workunit == nullptr) {
        if (details) {
            Notice(StrFormat(_("Can't log %s, associated workunit not found"), result.name.c_str()));
        }
        return false;
    }
    if (details) {
        Notice(StrFormat(_("Task %s reached state '%s', logging result now"), result.name.c_str(),
                         ClientStateName(result.state)));
    }
    // A missing host record stops the CSV line silently, because the line needs the host.
    if (input.host == nullptr) {
        return false;
    }
    const TResultLogSources sources{&result,         workunit,       project,     input.host,
                                    input.timeStats, input.netStats, input.client};
    std::string error;
    // AppendCsvOnce asks the index again under the folder lock. The earlier IsLogged only avoids
    // needless locking.
    switch (m_logger->AppendCsvOnce(sources, now, error)) {
    case TResultLogger::TAppendOnce::failed:
        Notice(StrFormat(_("Couldn't log result %s: %s"), result.name.c_str(), error.c_str()));
        return false;
    case TResultLogger::TAppendOnce::logged:
        // A line written by another program still counts, so the result is marked logged.
        return true; // another program logged it first
    case TResultLogger::TAppendOnce::appended:
        break;
    }
    // Aborted wins over error, and error over success. For example, exit status 0 in state
    // brsComputeError counts as "error".
    ProgramCounters().RecordLogged(project->ProjectName(),
                                   result.AbortedByUser() || result.state == brsAborted         ? "aborted"
                                   : result.exit_status != 0 || result.state == brsComputeError ? "error"
                                                                                                : "success");
    Notice(
        StrFormat(_("Result %s of project %s has been logged"), result.name.c_str(), project->ProjectName().c_str()));
    return true;
}

bool TResultWriter::LogDossier(const TResultWriterInput& input, TResult& result, TDateTime now)
{
    // Only finished results are handled, and a result known to have a dossier is not looked at
    // again.
    if (result.state < brsComputeError || m_dossiers.count(result.ID()) != 0) {
        return false;
    }
    const TWorkunit* workunit = input.records.workunits.FindByName(result.wu_name);
    if (workunit == nullptr) {
        return false;
    }
    // The project may be null here, unlike in LogCsv. DossierLines then writes an empty project
    // element.
    const TResultLogSources sources{&result,     workunit,        input.records.projects.ProjectOf(result),
                                    input.host,  input.timeStats, input.netStats,
                                    input.client};
    std::string error;
    switch (m_logger->WriteDossier(sources, now, error)) {
    case TDossierOutcome::written:
        m_dossiers.insert(result.ID());
        result.updated = true; // kept until the next update
        return true;
    case TDossierOutcome::exists:
        // An existing dossier is remembered but does not mark the result logged.
        m_dossiers.insert(result.ID());
        return false;
    case TDossierOutcome::failed:
        Notice(StrFormat(_("Couldn't log result %s: %s"), result.name.c_str(), error.c_str()));
        return false;
    }
    return false;
}

void TResultWriter::LogProgress(const TResultWriterInput& input, const TResult& result)
{
    // Only active tasks that are currently scheduled get a progress line.
    if (!result.active_task || result.active_task->scheduler_state != ssScheduled) {
        return;
    }
    // Without a remaining-time function, -1 is passed, so the trace's final column becomes
    // checkpoint minus 1.
    const double remaining = input.remainingTime ? input.remainingTime(result) : -1;
    std::string error;
    if (!m_logger->AppendProgress(result, remaining, error)) {
        Notice(StrFormat(_("Couldn't log result %s: %s"), result.name.c_str(), error.c_str()));
    }
}

} // namespace hm
