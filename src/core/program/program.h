#pragma once

#include "core/computers/computer_tracker.h"
#include "core/computers/computers.h"
#include "core/jobs/thread_queue.h"
#include "core/program/local_client.h"
#include "core/program/startup_state.h"
#include "core/settings/settings_paths.h"

#include <functional>
#include <memory>
#include <string>

namespace hm {

class TBoincVersions;
class TCompletedHistory;
class TComputers;
class THMConfig;
class THMPreferences;
class TViewFilters;

struct TProgramOptions
{
    // Whether a host is this machine; empty: the registry's own test.
    std::function<bool(const std::string& host)> IsLocalHost;
    // Makes each computer's tracker; empty: a TClientTracker on the process's result loggers.
    TTrackerFactory MakeTracker;
    TThreadQueueOptions Jobs;
    // Reads the settings and never writes them, nor applies a program version change to them: a
    // second program beside the desktop on the same settings folder.
    bool ReadOnly = false;
};

// The program's parts, put together once for whatever front end shows them: the preferences, the
// computers registry, the view filters, the version list service, the completed-results history,
// the job queue and the starter of the local client. Made and owned by main(); windows borrow it. No Qt here, and
// nothing runs on its own before the front end asks: the computers load at the first tick, the version service's thread
// starts at its first check.
class TProgram
{
public:
    // `config` is the loaded settings file ("hivemeter.ini"), which the program borrows. Reads the
    // start-up state (applying a program version change), the preferences, the computers'
    // settings location, the filters and the version settings; makes the log folder.
    TProgram(THMConfig& config, TSettingsPaths paths, TProgramOptions options = {});
    // Shuts down unless that ran.
    ~TProgram();
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    THMConfig& Config() const { return m_config; }
    const TSettingsPaths& Paths() const { return m_paths; }
    const TStartupState& Startup() const { return m_startup; }
    TStartupState& Startup() { return m_startup; }
    THMPreferences& Preferences() const { return *m_preferences; }
    TComputers& Computers() const { return *m_computers; }
    TViewFilters& Filters() const { return *m_filters; }
    TBoincVersions& Versions() const { return *m_versions; }
    TThreadQueue& Jobs() const { return *m_jobs; }
    TLocalClient& LocalClient() { return m_localClient; }
    // The finished tasks of the log folder, loaded in the background when asked for.
    TCompletedHistory& History() const { return *m_history; }

    // Starts the local client in the background when the preferences ask for it.
    void StartLocalClient();
    // Stops a local client that this program started (the quit request, then signals to its
    // process group), in the background; `done` runs on that thread when it is over, also at once
    // when there is nothing to stop.
    void StopLocalClient(std::function<void()> done);

    // Writes "computers.ini" and the preferences to "hivemeter.ini" now, each file once. False
    // when a write failed (it is logged).
    bool SaveComputersAndPreferences();
    // Writes the version service's settings to "hivemeter.ini" now. False when the write failed
    // (it is logged).
    bool SaveVersionSettings();
    // The end: the filter switches, the version settings and the preferences go into the
    // settings, which are written once, as are the computers; then every refresh is stopped
    // (all asked first, then each waited for) and the version service ends. What the front end
    // keeps in the settings (windows, layouts) must be there before.
    void Shutdown();
    bool ShutDownDone() const { return m_shutDown; }

    // Stops every computer and reads "computers.ini" again (what changed there since takes
    // effect). The counts of the program's work are kept.
    void ReloadComputers();

private:
    bool WriteConfig();

    THMConfig& m_config;
    const TSettingsPaths m_paths;
    TStartupState m_startup;
    std::unique_ptr<THMPreferences> m_preferences;
    std::unique_ptr<TComputers> m_computers;
    std::unique_ptr<TViewFilters> m_filters;
    std::unique_ptr<TBoincVersions> m_versions;
    std::unique_ptr<TCompletedHistory> m_history;
    // After the registry: its jobs are stopped before the computers go.
    std::unique_ptr<TThreadQueue> m_jobs;
    TLocalClient m_localClient;
    bool m_shutDown = false;
    bool m_readOnly = false;
    TComputersOptions m_computersOptions; // as the registry was made, for a reload
};

} // namespace hm
