#include "core/program/local_client.h"

#include "core/foundation/process.h"
#include "core/foundation/translate.h"
#include "core/log/logging.h"
#include "core/rpc/command_requests.h"
#include "core/rpc/rpc_client.h"

#include <chrono>
#include <sstream>

namespace hm {

namespace {

using namespace std::chrono_literals;

constexpr auto kQuitWait = 5000ms;
constexpr auto kTermGrace = 3000ms;

} // namespace

TLocalClientCommand LocalClientCommand(const std::string& clientPath, const std::string& parameters)
{
    TLocalClientCommand command;
    std::string folder = clientPath.empty() ? std::string("/usr/bin") : clientPath;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    command.WorkingDir = folder;
    command.Program = folder + "/boinc";
    std::istringstream words(parameters);
    for (std::string word; words >> word;) {
        command.Arguments.push_back(word);
    }
    return command;
}

TLocalClient::~TLocalClient()
{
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
    Join();
    m_worker = std::thread([this, command = std::move(command)] {
        if (IsClientReachable(command.Host, command.Port)) {
            return;
        }
        if (IsProcessRunning("boinc")) {
            LogAdd({}, _("BOINC client running, but not allowing access via GUI RPC"), llError);
            return;
        }
        LogAdd({}, _("Starting BOINC client"));
        const pid_t pid = StartProcess(command.Program, command.Arguments, command.WorkingDir);
        if (pid > 0) {
            m_pid.store(pid);
        }
    });
}

void TLocalClient::Stop(std::shared_ptr<TRpcClient> rpc, std::function<void()> done)
{
    Join();
    if (!Started()) {
        if (done) {
            done();
        }
        return;
    }
    m_worker = std::thread([this, rpc = std::move(rpc), done = std::move(done)] {
        const pid_t pid = m_pid.load();
        LogAdd({}, _("Terminating BOINC client"));
        if (!WaitProcessExit(pid, 0ms)) {
            if (rpc) {
                QuitClient(*rpc);
            }
            WaitProcessExit(pid, kQuitWait);
        }
        // Also reaps a client that ended by itself.
        StopProcessGroup(pid, kTermGrace);
        m_pid.store(-1);
        if (done) {
            done();
        }
    });
}

} // namespace hm
