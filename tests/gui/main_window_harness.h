#pragma once

// The running program in a test: the main window on a settings folder of its own, watching the
// demo BOINC client, with its questions answered from a script. Tests of the views use it too.
#include "core/computers/computers.h"
#include "core/program/program.h"
#include "core/settings/hm_config.h"
#include "core/settings/settings_paths.h"
#include "gui/computers/computers_actions.h"
#include "gui/computers/computers_tree.h"
#include "gui/computers/local_machine.h"
#include "gui/grid/hivemeter_vst.h"
#include "gui/mainwindow/main_window.h"
#include "gui/mainwindow/view_pages.h"
#include "gui/views/view.h"
#include "peer/boinc_peer.h"
#include "scripted_asker.h"
#include "support/sandbox.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

namespace hm::test {

// One demo client for all tests of a binary.
inline TBoincPeer& DemoPeer()
{
    std::string error;
    TBoincPeer& peer = SharedDemoPeer(&error);
    if (!error.empty()) {
        qWarning("The demo client did not start: %s", error.c_str());
    }
    return peer;
}

// The settings folder (kept for the test's lifetime, so that a second start finds what the first
// left) and the window started on it.
class TMainWindowHarness
{
public:
    TScriptedAsker asker;

    const std::string& Folder() const { return m_folder.Path(); }
    TSettingsPaths Paths() const
    {
        TSettingsPaths paths;
        paths.ConfigDir = m_folder.Path();
        paths.LogDir = m_folder.File("logs/");
        paths.StateDir = m_folder.File("state");
        paths.ExplicitConfigDir = true;
        return paths;
    }

    // The demo client as a computer called `name`.
    static TClientInit DemoComputer(const std::string& name = "Demo")
    {
        TClientInit settings;
        settings.Name = name;
        settings.Host = "127.0.0.1";
        settings.Port = DemoPeer().Port();
        settings.Password = DemoPeer().Password();
        return settings;
    }
    // Writes "computers.ini" with these computers, all active.
    void WriteComputers(const std::vector<TClientInit>& computers) const
    {
        TIniFile file(m_folder.File("computers.ini"), 0600);
        for (std::size_t i = 0; i < computers.size(); ++i) {
            const std::string section = "path" + std::to_string(i);
            computers[i].Write(file, section);
            file.WriteBool(section, "active", true);
        }
        (void)file.UpdateFile();
    }
    // Writes "computers.ini" with one active computer on the demo client.
    void WriteDemoComputer(const std::string& name = "Demo") const { WriteComputers({DemoComputer(name)}); }

    // Loads the settings, makes and shows the window and waits (bounded) for its start-up tick.
    THivemeter& Start(THivemeter::TViewFactory makeViews = {})
    {
        m_window.reset();
        m_program.reset();
        m_config = std::make_unique<THMConfig>(m_folder.File("hivemeter.ini"));
        (void)m_config->Load();
        TProgramOptions options;
        options.IsLocalHost = [](const std::string& host) { return IsThisMachine(host); };
        m_program = std::make_unique<TProgram>(*m_config, Paths(), std::move(options));
        m_window = std::make_unique<THivemeter>(*m_program, &asker, std::move(makeViews));
        m_window->show();
        if (!QTest::qWaitFor([this] { return m_window->ComputersTree().AllComputersNode() != nullptr; }, 10000)) {
            qWarning("the computers tree did not appear within 10 s");
        }
        return *m_window;
    }

    THivemeter& Window() const { return *m_window; }
    // The computers dialog, when "Add" opens it, adds `settings` as a monitored computer.
    void AnswerComputersDialog(const TClientInit& settings)
    {
        m_window->ComputersActions().SetDialogOpener([this, settings](TComputer*, bool) {
            if (TComputer* computer = m_window->Computers().Add(settings)) {
                computer->SetActive(true);
            }
        });
    }
    THMConfig& Config() const { return *m_config; }

    // The first computer called `name`, none when there is no such.
    TComputer* Computer(const std::string& name) const { return m_window->Computers().FindByName(name); }
    bool WaitOnline(const std::string& name, int milliseconds = 30000) const
    {
        return QTest::qWaitFor(
            [&] {
                const TComputer* computer = Computer(name);
                return computer != nullptr && computer->Online() && computer->Authorized();
            },
            milliseconds);
    }

    TView* View(const QString& caption) const
    {
        for (const auto& view : m_window->Pages().Views()) {
            if (view->Caption() == caption) {
                return view.get();
            }
        }
        return nullptr;
    }
    int Rows(const QString& caption) const
    {
        TView* view = View(caption);
        return view != nullptr && view->Grid() != nullptr ? view->Grid()->Model().RowCount() : -1;
    }
    void ShowTab(const QString& caption) const
    {
        if (TView* view = View(caption)) {
            m_window->Pages().setCurrentWidget(view->Widget());
        }
    }

    // "Exit" answered with Yes; true when the shutdown ran (bounded wait).
    bool Exit()
    {
        QSignalSpy finished(m_window.get(), &THivemeter::finished);
        asker.answers.push_back(QMessageBox::Yes);
        m_window->RequestClose(TCloseRequest::ExitAction);
        return finished.count() > 0 || finished.wait(30000);
    }

private:
    TSandbox m_folder;
    std::unique_ptr<THMConfig> m_config;
    std::unique_ptr<TProgram> m_program;
    std::unique_ptr<THivemeter> m_window;
};

} // namespace hm::test
