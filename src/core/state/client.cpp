#include "core/state/client.h"

#include "core/computers/computer.h"
#include "core/foundation/logging.h"
#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"
#include "core/history/result_logger.h"
#include "core/rpc/reply_dump.h"
#include "core/rpc/rpc_client.h"

#include <algorithm>

namespace hm {

namespace {

constexpr int kCommandTimeoutMs = 6000;
constexpr int kRunModeNever = 3;
constexpr int kSuspendCpuThrottle = 64;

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

TClient::TClient(TComputer* computer, const TClientInit& settings, TClientOptions options)
    : TStateContainer(computer), m_settings(settings), m_options(std::move(options))
{
    if (m_options.Loggers == nullptr) {
        m_options.Loggers = &DefaultResultLoggers();
    }
    if (!m_options.Clock) {
        m_options.Clock = [] { return NowLocalDateTime(); };
    }
}

TClient::~TClient()
{
    SetActive(false);
    Clear();
}

std::string TClient::ComputerName() const
{
    return computer() != nullptr ? computer()->Name() : m_settings.Name;
}

void TClient::Notice(const std::string& text) const
{
    LogAdd(ComputerName(), text, llNormal);
}

void TClient::SetActive(bool active)
{
    if (active == m_active) {
        return;
    }
    m_active = active;
    if (active) {
        m_rpc = std::make_shared<TRpcClient>(m_settings.Host, m_settings.Port, m_settings.Password, false,
                                             kCommandTimeoutMs, kCommandTimeoutMs);
        m_state = std::make_unique<TRpcState>(computer(), ComputerName(), m_settings.Host, m_settings.Password,
                                              m_settings.Port, m_settings.Intervals);
        m_state->SetStartDelay(m_settings.StartDelay);
        m_state->Start();
    } else {
        m_state.reset();
        m_rpc.reset();
    }
}

std::string TClient::Host() const
{
    return m_state ? m_state->host() : m_settings.Host;
}

void TClient::SetHost(const std::string& host)
{
    m_settings.Host = host;
    if (m_state) {
        m_state->SetHost(host);
    }
    if (m_rpc) {
        // A new connection rather than reconnecting this one: nothing here waits on the network,
        // and a job that holds the old one finishes on it.
        m_rpc = std::make_shared<TRpcClient>(m_settings.Host, m_settings.Port, m_settings.Password, false,
                                             kCommandTimeoutMs, kCommandTimeoutMs);
    }
}

int TClient::Port() const
{
    return m_state ? m_state->port() : m_settings.Port;
}

void TClient::SetPort(int port)
{
    m_settings.Port = port;
    if (m_state) {
        m_state->SetPort(port);
    }
    if (m_rpc) {
        m_rpc = std::make_shared<TRpcClient>(m_settings.Host, m_settings.Port, m_settings.Password, false,
                                             kCommandTimeoutMs, kCommandTimeoutMs);
    }
}

std::string TClient::Pass() const
{
    return m_state ? m_state->pass() : m_settings.Password;
}

void TClient::SetPass(const std::string& pass)
{
    m_settings.Password = pass;
    if (m_state) {
        m_state->SetPass(pass);
    }
    if (m_rpc) {
        m_rpc->SetPass(pass);
    }
}

TIntervals TClient::Intervals() const
{
    return m_state ? m_state->Intervals() : m_settings.Intervals;
}

void TClient::SetIntervals(const TIntervals& intervals)
{
    m_settings.Intervals = intervals;
    if (m_state) {
        m_state->SetIntervals(intervals);
    }
}

bool TClient::updated() const
{
    return m_state && m_state->Updated();
}

bool TClient::msgs_updated()
{
    return m_state && m_state->msgs_updated();
}

bool TClient::online() const
{
    return m_state && m_state->online();
}

bool TClient::authorized() const
{
    return m_state && m_state->authorized();
}

bool TClient::suspended() const
{
    if (!online()) {
        return false;
    }
    try {
        if (client_info && client_info->run_mode.current() == kRunModeNever) {
            return true;
        }
        const int reason = client_info ? client_info->task_suspend_reason : -1;
        if (reason == 0) {
            return false;
        }
        if (reason > 0 && reason != kSuspendCpuThrottle) {
            return true;
        }
        // The reason is not known, or the client only throttles: suspended when its data is stale.
        double allowed = Intervals().Online;
        if (!global_prefs) {
            allowed = std::max(allowed, 60.0);
        } else if (const TVenue* venue = ActiveVenue()) {
            allowed = std::max(allowed, venue->disk_interval);
        }
        return m_options.Clock() > m_state->lastupdate() + 1.1 * allowed / kSecondsPerDay;
    } catch (...) {
        return true;
    }
}

std::int32_t TClient::timezone() const
{
    return host_info ? host_info->timezone : LocalTimeOffset();
}

double TClient::ClientVersion() const
{
    return client_info ? client_info->version() : -1;
}

int TClient::RunMode() const
{
    return client_info ? client_info->run_mode.current() : -1;
}

int TClient::NetworkMode() const
{
    return client_info ? client_info->network_mode.current() : -1;
}

void TClient::ForceRefresh()
{
    if (m_state) {
        m_state->SetForce();
    }
}

void TClient::SetLogging(TLogFlags flags, const std::string& logPath)
{
    m_logFlags = flags;
    std::string path = logPath;
    if (!path.empty() && path.back() != '/') {
        path.push_back('/');
    }
    if (path != m_logPath || !m_logger) {
        m_logPath = std::move(path);
        m_logger = m_logPath.empty() ? nullptr : m_options.Loggers->Acquire(m_logPath);
    }
}

bool TClient::HasProjectHostId(std::int32_t hostId) const
{
    for (const TProject& project : projects) {
        if (project.hostid == hostId) {
            return true;
        }
    }
    return false;
}

bool TClient::HoldsRecord(std::uint64_t recordId) const
{
    return projects.Contains(recordId) || apps.Contains(recordId) || file_transfers.Contains(recordId) ||
           workunits.Contains(recordId) || results.Contains(recordId);
}

bool TClient::Update()
{
    if (!m_state) {
        return true;
    }
    try {
        // The refresh fills its container under this lock: while it runs, this turn is skipped.
        TStateLock source = m_state->TryLock();
        if (!source) {
            return true;
        }
        const bool reached = m_state->online() && m_state->authorized();
        if (reached) {
            ClearUpdated();
        }
        Assign(*m_state);
        source.unlock();
        DeriveResultStates();
        if (reached && !suspended()) {
            LogResults(m_options.Clock());
        }
        PurgeStale();
        if (!m_dossiers.empty()) {
            std::erase_if(m_dossiers, [this](std::uint64_t id) { return !results.Contains(id); });
        }
        if (DebugSwitches().dump.load(std::memory_order_relaxed)) {
            DumpState();
        }
        return true;
    } catch (...) {
        return false;
    }
}

void TClient::DumpState() const
{
    TStringList lines;
    WriteState(lines);
    (void)DumpReply("hivemeter_", Host(), JoinLines(lines));
}

void TClient::LogResults(TDateTime now)
{
    if (!m_logFlags.Has(lfLog) || !m_logger) {
        return;
    }
    const bool folderExists = m_logger->EnsureFolder();
    for (const std::string& problem : m_logger->Refresh(now)) {
        Notice(problem);
    }
    for (TResult& result : results) {
        try {
            if (m_logFlags.Has(lfProgress)) {
                LogProgress(result);
            }
            if (m_logFlags.Has(lfCSV) && LogCsv(result, now, folderExists)) {
                result.logged = true;
            }
            if (m_logFlags.Has(lfXML) && LogDossier(result, now)) {
                result.logged = true;
            }
        } catch (const std::exception& error) {
            Notice(StrFormat(_("Couldn't log result %s: %s"), result.name.c_str(), error.what()));
        }
    }
}

bool TClient::LogCsv(TResult& result, TDateTime now, bool folderExists)
{
    const bool details = m_logFlags.Has(lfDetails);
    if (result.project_url.empty()) {
        Notice(StrFormat(_("Error: task %s is not associated to any project"), result.name.c_str()));
        return false;
    }
    TProject* project = projects.ProjectOf(result);
    if (!result.updated) {
        // Gone from the client's list: logged from its last known state when it got that far.
        if (details) {
            Notice(StrFormat(m_logger->IsLogged(result, project) ? _("Task %s not listed anymore, but result has been logged")
                                                                 : _("Task %s not listed anymore"),
                             result.name.c_str()));
        }
        if (result.state <= 2) {
            if (details) {
                Notice(StrFormat(_("Task %s hasn't created a result yet, can not log"), result.name.c_str()));
            }
            return false;
        }
    } else if (result.state < 3) {
        return false;
    }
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
    const TWorkunit* workunit = workunits.FindByName(result.wu_name);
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
    if (!host_info) {
        return false;
    }
    const TResultLogSources sources{&result,         workunit,        project,          host_info.get(),
                                    time_stats.get(), net_stats.get(), client_info.get()};
    std::string error;
    if (!m_logger->AppendCsv(sources, now, error)) {
        Notice(StrFormat(_("Couldn't log result %s: %s"), result.name.c_str(), error.c_str()));
        return false;
    }
    Notice(StrFormat(_("Result %s of project %s has been logged"), result.name.c_str(), project->ProjectName().c_str()));
    return true;
}

bool TClient::LogDossier(TResult& result, TDateTime now)
{
    if (result.state <= 2 || m_dossiers.count(result.ID()) != 0) {
        return false;
    }
    const TWorkunit* workunit = workunits.FindByName(result.wu_name);
    if (workunit == nullptr) {
        return false;
    }
    const TResultLogSources sources{&result,         workunit,        projects.ProjectOf(result), host_info.get(),
                                    time_stats.get(), net_stats.get(), client_info.get()};
    std::string error;
    switch (m_logger->WriteDossier(sources, now, error)) {
    case TDossierOutcome::written:
        m_dossiers.insert(result.ID());
        result.updated = true; // kept until the next update
        return true;
    case TDossierOutcome::exists:
        m_dossiers.insert(result.ID());
        return false;
    case TDossierOutcome::failed:
        Notice(StrFormat(_("Couldn't log result %s: %s"), result.name.c_str(), error.c_str()));
        return false;
    }
    return false;
}

void TClient::LogProgress(const TResult& result)
{
    if (!result.active_task || result.active_task->scheduler_state != 2) {
        return;
    }
    std::string error;
    if (!m_logger->AppendProgress(result, Estimates().RunningRemainingTime(result), error)) {
        Notice(StrFormat(_("Couldn't log result %s: %s"), result.name.c_str(), error.c_str()));
    }
}

} // namespace hm
