// hivemeter-collector: the BOINC clients of the Hivemeter settings watched without a window.
#include "collector/collector.h"
#include "collector/collector_options.h"
#include "collector/metrics_server.h"
#include "core/foundation/process.h"
#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"
#include "core/foundation/version.h"
#include "core/log/log.h"
#include "core/log/logging.h"
#include "core/program/program.h"
#include "core/settings/hm_config.h"
#include "core/settings/settings_paths.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <pthread.h>

int main(int argc, char* argv[])
{
    hm::ShareMemoryArena();
    // The user's locale is applied first so that translated messages and time formats follow it.
    std::setlocale(LC_ALL, "");
    // Numbers in files and replies keep a full stop, whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    hm::InitTranslations();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // The options are read before any log or thread exists, so command-line errors go straight to
    // stderr.
    const hm::TCollectorOptions options = hm::ReadCollectorOptions(arguments);
    if (!options.error.empty()) {
        std::fprintf(stderr, "hivemeter-collector: %s\n%s\n", options.error.c_str(),
                     _("Try 'hivemeter-collector --help'."));
        // Exit code 2 marks a usage error, as it does for an unreadable token file below.
        return 2;
    }
    if (options.help) {
        std::fputs(hm::CollectorUsage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("hivemeter-collector %s\n", hm::ProgramVersion().c_str());
        return 0;
    }
    std::string token;
    if (!options.tokenFile.empty()) {
        std::string error;
        // The token is read before signals are blocked and before any thread starts, so a bad file
        // stops the program without starting anything.
        token = hm::ReadTokenFile(options.tokenFile, error);
        if (token.empty()) {
            std::fprintf(stderr, "hivemeter-collector: %s\n", error.c_str());
            return 2;
        }
    }

    // The signals are taken by the main loop alone: blocked before any thread starts, so every
    // thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&signals, signal);
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // With SIGPIPE ignored, writing to a connection the scraper has closed fails with an error
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    const hm::TSettingsPaths paths = hm::ResolveSettingsPaths(hm::TSettingsInputs::FromProcess(argc, argv));
    hm::ParseDebugSwitches(argc, argv);
    // Log lines from here on go to the state folder; the sink is removed only after the block
    // below has destroyed everything that might still log.
    hm::TLog log(paths.StateDir);
    hm::SetLogSink(&log);
    int result = 0;
    {
        hm::THMConfig config(paths.ConfigFile("hivemeter.ini"));
        (void)config.Load(); // read only: the desktop program owns the settings
        hm::TProgramOptions programOptions;
        programOptions.ReadOnly = true;
        // ReadOnly keeps the collector from writing the settings the desktop program shares with
        // it.
        hm::TProgram program(config, paths, std::move(programOptions));
        hm::TCollector collector(program, log);
        collector.Start();
        // The server is declared after the collector, so it is destroyed first and its thread can
        // no longer call collector.Metrics.
        hm::TMetricsServer server([&collector] { return collector.Metrics(); }, token);
        if (options.metrics) {
            std::string error;
            if (!server.Start(options.metricsAddress, options.metricsPort, error)) {
                hm::LogAdd({}, error, hm::llError);
                // A failed listen sets result to 1, which skips the main loop but still runs the
                // orderly shutdown below.
                result = 1;
            } else {
                hm::LogAdd({}, hm::StrFormat(_("Metrics at http://%s:%d/metrics"), options.metricsAddress.c_str(),
                                             options.metricsPort));
            }
        }
        collector.WriteNotices();
        while (result == 0) {
            const timespec second{1, 0};
            // Returns -1 after a second without a signal; then neither branch matches and only the
            // tick runs, so a signal can make ticks come sooner than one second apart.
            const int signal = sigtimedwait(&signals, nullptr, &second);
            if (signal == SIGTERM || signal == SIGINT) {
                hm::LogAdd({}, _("Stopping"));
                break;
            }
            if (signal == SIGHUP) {
                hm::LogAdd({}, _("Got SIGHUP: reading the computers again"));
                // After the reload the loop still runs a tick, which updates the reloaded
                // computers and writes notices.
                collector.Reload();
            }
            collector.Tick();
        }
        // Stopping the server before shutting the program down means no metrics render can reach a
        // program being torn down.
        server.Stop();
        program.Shutdown();
        collector.WriteNotices();
    }
    hm::SetLogSink(nullptr);
    return result;
}
