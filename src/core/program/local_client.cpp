/*
 * Builds the command that launches a local BOINC client, and runs the client's start and stop on a
 * worker thread. LocalClientCommand turns preference values into program, arguments, folders, port
 * and password. Start leaves alone a client that answers or already runs; otherwise it prepares
 * the data folder, launches the process and stores its pid. Stop uses that pid to ask for a quit
 * over RPC, wait, and then end the process group. Start and Stop each join the previous worker
 * first, so at most one runs, and m_pid is what they share with callers.
 */
#include "core/program/local_client.h"

#include "core/foundation/file_io.h"
#include "core/foundation/process.h"
#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"
#include "core/log/logging.h"
#include "core/rpc/command_requests.h"
#include "core/rpc/rpc_client.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string_view>

#include <sys/stat.h>

namespace hm {

namespace {

using namespace std::chrono_literals;

// How long Stop waits for the client to end after the quit request.
constexpr auto kQuitWait = 5000ms;
// The grace period passed to StopProcessGroup.
constexpr auto kTermGrace = 3000ms;

// The data folder exists and holds the password, or the failure is logged.
bool PrepareDataDir(const TLocalClientCommand& command)
{
    // Without a data folder nothing is made or written, and the password is not used.
    if (command.DataDir.empty()) {
        return true;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(command.DataDir, error)) {
        if (!std::filesystem::create_directories(command.DataDir, error) ||
            ::chmod(command.DataDir.c_str(), 0700) != 0) {
            LogAdd({}, StrFormat(_("Couldn't make the BOINC client's folder %s"), command.DataDir.c_str()), llError);
            return false;
        }
    }
    if (!command.Password.empty() &&
        !WriteFileAtomic(command.DataDir + "/gui_rpc_auth.cfg", command.Password + "\n", 0600)) {
        LogAdd({}, StrFormat(_("Couldn't write %s"), (command.DataDir + "/gui_rpc_auth.cfg").c_str()), llError);
        return false;
    }
    return true;
}

} // namespace

TLocalClientCommand LocalClientCommand(const std::string& clientPath, const std::string& parameters,
                                       const std::string& dataDir, int port, const std::string& password)
{
    TLocalClientCommand command;
    // Trailing slashes are dropped: "/opt/boinc//" gives the program "/opt/boinc/boinc", while "/"
    // stays "/".
    std::string folder = clientPath.empty() ? std::string("/usr/bin") : clientPath;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    command.WorkingDir = folder;
    command.Program = folder + "/boinc";
    // The parameters are split at whitespace with no quoting, so an argument containing a blank
    // becomes two words.
    std::istringstream words(parameters);
    for (std::string word; words >> word;) {
        command.Arguments.push_back(word);
    }
    // For example, given("-dir") is true for "-dir" and for "--dir".
    const auto given = [&command](std::string_view option) {
        return std::any_of(command.Arguments.begin(), command.Arguments.end(), [option](const std::string& word) {
            // The client takes its options with one dash or two.
            return word == option || (word.size() == option.size() + 1 && word[0] == '-' && word.substr(1) == option);
        });
    };
    // A --dir in the user's parameters wins. DataDir then stays empty, so no folder is prepared
    // and no password is written.
    if (!dataDir.empty() && !given("-dir")) {
        command.DataDir = dataDir;
        command.WorkingDir = dataDir;
        command.Arguments.insert(command.Arguments.end(), {"--dir", dataDir});
    }
    // The default port is not passed on. Zero or negative ports are not passed either, and Port
    // falls back to the default.
    if (port != TRpcClient::kDefaultPort && port > 0 && !given("-gui_rpc_port")) {
        command.Arguments.insert(command.Arguments.end(), {"--gui_rpc_port", std::to_string(port)});
    }
    command.Port = port > 0 ? port : TRpcClient::kDefaultPort;
    // The password is kept only with a data folder, because that is where it is written.
    if (!command.DataDir.empty()) {
        command.Password = password;
    }
    return command;
}

TLocalClient::~TLocalClient()
{
    // Joining keeps the worker's captured this valid until it ends.
    Join();
}

void TLocalClient::Join()
{
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

void TLocalClient::Start(TLocalClientCommand command)
{
    // A stop still running finishes before the new start begins.
    Join();
    m_worker = std::thread([this, command = std::move(command)] {
        NameThisThread("hm-client-start");
        // A client that already answers is left alone whoever started it, and m_pid is not
        // changed.
        if (IsClientReachable(command.Host, command.Port)) {
            return;
        }
        // A process that runs but did not answer on the port is only logged, never started again.
        if (IsProcessRunning("boinc")) {
            LogAdd({}, _("BOINC client running, but not allowing access via GUI RPC"), llError);
            return;
        }
        if (!PrepareDataDir(command)) {
            return;
        }
        LogAdd({}, command.DataDir.empty() ? std::string(_("Starting BOINC client"))
                                           : StrFormat(_("Starting BOINC client in %s"), command.DataDir.c_str()));
        const pid_t pid = StartProcess(command.Program, command.Arguments, command.WorkingDir);
        // A failed start leaves m_pid at -1, so Started() stays false and Stop does nothing.
        if (pid > 0) {
            m_pid.store(pid);
        }
    });
}

void TLocalClient::Stop(std::shared_ptr<TRpcClient> rpc, std::function<void()> done)
{
    Join();
    // Read after Join, so it sees the pid that a finished start stored.
    if (!Started()) {
        if (done) {
            done();
        }
        return;
    }
    m_worker = std::thread([this, rpc = std::move(rpc), done = std::move(done)] {
        NameThisThread("hm-client-stop");
        const pid_t pid = m_pid.load();
        LogAdd({}, _("Terminating BOINC client"));
        // A 0 ms wait only checks the process. The quit request and the 5-second wait happen only
        // while the client is still running.
        if (!WaitProcessExit(pid, 0ms)) {
            if (rpc) {
                QuitClient(*rpc);
            }
            WaitProcessExit(pid, kQuitWait);
        }
        // Also reaps a client that ended by itself.
        StopProcessGroup(pid, kTermGrace);
        // Clearing the pid makes a later Stop call done at once.
        m_pid.store(-1);
        if (done) {
            done();
        }
    });
}

} // namespace hm
