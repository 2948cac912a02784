/*
 * Builds the program's parts in a fixed order, and writes their settings back through the one
 * borrowed config. The constructor loads the preferences, the computers registry, the filters and
 * the version service, then makes the job queue and the history. The save methods and Shutdown put
 * each part's settings into m_config before writing it, and read-only mode skips every write. The
 * local client is started and stopped through TLocalClient with values from the preferences and
 * the registry's local computer.
 */
#include "core/program/program.h"

#include "core/computers/computers.h"
#include "core/filters/view_filters.h"
#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"
#include "core/foundation/version.h"
#include "core/history/completed_history.h"
#include "core/log/logging.h"
#include "core/program/client_tracker.h"
#include "core/rpc/reply_dump.h"
#include "core/settings/hm_config.h"
#include "core/settings/preferences.h"
#include "core/update/boinc_versions.h"

#include <filesystem>

namespace hm {

namespace {

void LogUnreadable(const std::string& file)
{
    // Only logs. The caller carries on with defaults.
    LogAdd({}, StrFormat(_("Couldn't read %s; it is left as it is and defaults are used instead"), file.c_str()),
           llError);
}

} // namespace

TProgram::TProgram(THMConfig& config, TSettingsPaths paths, TProgramOptions options)
    : m_config(config), m_paths(std::move(paths)), m_readOnly(options.ReadOnly)
{
    // Reply dumps go to the state folder.
    SetDumpFolder(m_paths.StateDir);
    if (m_config.Unreadable()) {
        LogUnreadable(m_config.FileName());
    }
    // Read-only mode skips this because it applies a version change to the settings; m_startup
    // then keeps its defaults.
    if (!m_readOnly) {
        m_startup = ReadStartupState(m_config, m_paths.ConfigDir, ProgramVersion());
    }

    m_preferences = std::make_unique<THMPreferences>(m_paths);
    // The preferences load before the registry, which is built on them.
    m_preferences->Load(m_config);
    m_preferences->LoadDesigns(m_config);
    m_preferences->InstallDefaultDesigns();

    TComputersOptions computers;
    computers.ConfigFile = m_paths.ConfigFile("computers.ini");
    computers.FallbackConfig = &m_config;
    computers.IsLocalHost = std::move(options.IsLocalHost);
    // The factory from the options wins; without one, each computer gets a TClientTracker.
    computers.MakeTracker = options.MakeTracker ? std::move(options.MakeTracker) : ClientTrackerFactory();
    computers.ReadOnly = m_readOnly;
    // The copy is taken before the move on the next line; copied afterwards, it would hold emptied
    // functions for ReloadComputers.
    m_computersOptions = computers;
    m_computers = std::make_unique<TComputers>(*m_preferences, std::move(computers));

    m_filters = std::make_unique<TViewFilters>(m_paths.ConfigFile("filter.ini"));
    m_filters->Load();
    if (m_filters->Unreadable()) {
        LogUnreadable(m_filters->FileName());
    }
    m_filters->LoadSwitches(m_config);

    m_versions = std::make_unique<TBoincVersions>(m_paths.ConfigDir);
    m_versions->LoadSettings(m_config);
    m_jobs = std::make_unique<TThreadQueue>(options.Jobs);
    m_history = std::make_unique<TCompletedHistory>(m_preferences->LogPath());

    // A first start has no log folder yet; without one no finished task would be logged.
    std::error_code error;
    // A failure is ignored here and not logged.
    std::filesystem::create_directories(m_preferences->LogPath(), error);
}

TProgram::~TProgram()
{
    // Shutdown runs at most once, whether the front end called it or not.
    if (!m_shutDown) {
        Shutdown();
    }
    // Waits for a start or stop thread, then releases the job queue before the other members go.
    m_localClient.Join();
    m_jobs.reset();
}

void TProgram::StartLocalClient()
{
    // With ClientLoad off, nothing is started.
    if (m_preferences->ClientLoad) {
        m_localClient.Start(LocalClientCommand(m_preferences->ClientPath, m_preferences->ClientParameter,
                                               m_preferences->ClientDataFolder(), m_preferences->ClientPort,
                                               m_preferences->ClientPassword));
    }
}

void TProgram::StopLocalClient(std::function<void()> done)
{
    // The local computer's RPC is used only for a client that this program started; otherwise Stop
    // gets none and calls done at once.
    TComputer* local = m_localClient.Started() ? m_computers->LocalClient() : nullptr;
    m_localClient.Stop(local != nullptr ? local->rpc() : nullptr, std::move(done));
}

bool TProgram::WriteConfig()
{
    if (m_config.UpdateFile()) {
        return true;
    }
    const char* name = m_config.FileName().c_str();
    LogAdd({},
           m_config.Unreadable() ? StrFormat(_("Couldn't write %s: it could not be read at start"), name)
                                 : StrFormat(_("Couldn't write %s"), name),
           llError);
    return false;
}

void TProgram::ReloadComputers()
{
    // Every refresh is stopped before the old registry is destroyed. The new registry is made from
    // the saved options and then loaded.
    m_computers->StopAll();
    m_computers.reset();
    m_computers = std::make_unique<TComputers>(*m_preferences, m_computersOptions);
    m_computers->Load();
}

bool TProgram::SaveComputersAndPreferences()
{
    if (m_readOnly) {
        return true;
    }
    // Both saves run even when one fails, and the result is false if either failed.
    const bool computers = m_computers->Save();
    m_preferences->Save(m_config);
    return WriteConfig() && computers;
}

bool TProgram::SaveVersionSettings()
{
    if (m_readOnly) {
        return true;
    }
    m_versions->SaveSettings(m_config);
    return WriteConfig();
}

void TProgram::Shutdown()
{
    m_shutDown = true;
    // Read-only mode writes nothing but still stops every refresh and ends the version service.
    if (m_readOnly) {
        m_computers->StopAll();
        m_versions.reset();
        return;
    }
    m_filters->SaveSwitches(m_config);
    m_versions->SaveSettings(m_config);
    m_preferences->Save(m_config);
    (void)WriteConfig();
    (void)m_computers->Save();
    // Refreshes are stopped only after the settings have been written.
    m_computers->StopAll();
    m_versions.reset();
}

} // namespace hm
