/*
 * Starts the desktop. It works out where the settings live, then answers the settings-folder, help
 * and version requests without a display. Otherwise it sets up the application, the log, the
 * one-instance guard and the program with its main window, and runs the event loop. The order
 * matters: the config is read before the language is set, the desktop is set up before any thread
 * starts, and the log sink is set before anything logs. The program and window live in an inner
 * scope, so they are gone before the sink is cleared. Termination signals and the session's end
 * ask the window to close, and the window's finished signal ends the loop.
 */
#include "core/foundation/process.h"
#include "core/foundation/translate.h"
#include "core/foundation/version.h"
#include "core/log/log.h"
#include "core/log/logging.h"
#include "core/program/program.h"
#include "core/settings/hm_config.h"
#include "core/settings/settings_paths.h"
#include "gui/computers/local_machine.h"
#include "gui/foundation/command_line.h"
#include "gui/foundation/desktop_setup.h"
#include "gui/foundation/log_queue.h"
#include "gui/foundation/qt_text.h"
#include "gui/mainwindow/main_window.h"
#include "gui/mainwindow/single_instance.h"
#include "gui/mainwindow/termination_signals.h"
#include "gui/tray/tray_pictures.h"
#include "test_hooks.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSessionManager>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

int main(int argc, char* argv[])
{
    hm::ShareMemoryArena();
    const hm::TSettingsPaths paths = hm::ResolveSettingsPaths(hm::TSettingsInputs::FromProcess(argc, argv));
    // For scripts (./run): where the settings are, without starting the desktop.
    for (int i = 1; i < argc; ++i) {
        // Checked before any other setup, so a script gets the folder and exit code 0 without a
        // config being read or an application made.
        if (std::string_view(argv[i]) == "--settings-folder") {
            std::printf("%s\n", paths.ConfigDir.c_str());
            return 0;
        }
    }
    hm::THMConfig config(paths.ConfigFile("hivemeter.ini"));
    (void)config.Load(); // a first start has no file
    // The language preference holds from the start on, over the environment's language.
    const std::string language = config.ReadString("Program", "Language", "");
    // Help and version need only a core application; the language is set first so the answer is
    // printed in the preferred language.
    if (hm::AnswersOnly(argc, argv)) {
        // Help and version need no display.
        QCoreApplication app(argc, argv);
        hm::InitLanguage(language);
        return hm::PrintAnswer(hm::ReadCommandLine(QCoreApplication::arguments()));
    }

    QApplication app(argc, argv);
    // Before any thread starts: numbers in files and replies keep a full stop.
    hm::InitDesktop(language);
    const hm::TCommandLine line = hm::ReadCommandLine(QApplication::arguments());
    // Any other answer the full command line reads, besides a run, is printed and ends the process
    // before the log or window exist.
    if (line.answer != hm::TCommandLine::Run) {
        return hm::PrintAnswer(line);
    }
    hm::DebugSwitches().trace = line.trace;
    hm::DebugSwitches().dump = line.dump;
    QApplication::setApplicationName(QStringLiteral("Hivemeter"));
    QApplication::setApplicationDisplayName(hm::Tr("Hivemeter"));
    QApplication::setApplicationVersion(QString::fromStdString(hm::ProgramVersion()));
    // Closing the last window doesn't end the loop, so the window can leave only its tray icon;
    // the program ends only through the window's finished signal.
    QApplication::setQuitOnLastWindowClosed(false);
    // The desktop entry's name: the window's class, so docks and task bars match them.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.hivemeter.Hivemeter"));
    QApplication::setWindowIcon(hm::ProgramIcon());

    std::error_code error;
    // The error_code overload keeps a folder that can't be made from throwing; the failure is not
    // acted on here.
    std::filesystem::create_directories(paths.ConfigDir, error);

    // The sink set here is cleared on each later return (the hand-over and the normal end), so
    // nothing logs into a destroyed log.
    hm::TLog log(paths.StateDir);
    hm::SetLogSink(&log);

    std::unique_ptr<hm::TSingleInstance> instance;
    if (config.ReadBool("Program", "RunOneInstance", true)) {
        instance = std::make_unique<hm::TSingleInstance>(
            hm::TSingleInstance::ServerName(paths.ConfigDir, paths.ExplicitConfigDir || paths.Portable));
        // Another instance took the request: this one clears the sink and exits with 0.
        if (instance->HandOver()) {
            hm::SetLogSink(nullptr);
            return 0;
        }
        // A failed listen is logged as an error, and the program still starts.
        if (!instance->Listen()) {
            hm::LogAdd({}, _("Couldn't make sure that only one Hivemeter runs"), hm::llError);
        }
    }

    int result = 0;
    {
        hm::TLogQueue notices(log);
        hm::TProgramOptions options;
        options.IsLocalHost = [](const std::string& host) { return hm::IsThisMachine(host); };
        hm::TProgram program(config, paths, std::move(options));
        hm::THivemeter window(program);
        QObject::connect(&notices, &hm::TLogQueue::drained, &window, &hm::THivemeter::AddNotices);
        // Queued, so the loop quits only after the call that emitted finished has returned.
        QObject::connect(&window, &hm::THivemeter::finished, &app, &QApplication::quit, Qt::QueuedConnection);
        if (instance) {
            QObject::connect(instance.get(), &hm::TSingleInstance::activationRequested, &window,
                             &hm::THivemeter::Activate);
        }
        hm::TTerminationSignals termination;
        QObject::connect(&termination, &hm::TTerminationSignals::terminationRequested, &window,
                         [&window] { window.RequestClose(hm::TCloseRequest::SessionEnd); });
        // The session manager is released before the close request, which closes the window as at
        // a termination signal.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &window, [&window](QSessionManager& manager) {
            manager.release();
            window.RequestClose(hm::TCloseRequest::SessionEnd);
        });
        // The hooks act only when their environment variables are set.
        hm::TTestHooks hooks(window);

        if (!window.Startup().StartMinimized) {
            window.show();
        } else if (!window.TrayAvailable()) {
            // No notification area to start in: the window starts minimised.
            hm::LogAdd({}, _("There is no notification area: the window starts minimised"));
            window.showMinimized();
        }
        // Else only the icon in the notification area shows; the refresh cycle already runs.
        result = QApplication::exec();
        // Notices still queued when the loop ended are drained while the window still exists.
        notices.Drain();
    }
    hm::SetLogSink(nullptr);
    return result;
}
