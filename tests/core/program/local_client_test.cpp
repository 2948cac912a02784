// The local BOINC client that the program starts and stops, with the real client: started without
// a shell when none answers, left alone when one does, stopped by the quit request.
#include "core/foundation/process.h"
#include "core/program/local_client.h"
#include "core/rpc/rpc_client.h"
#include "peer/boinc_peer.h"
#include "peer/loopback.h"
#include "support/sandbox.h"
#include "support/wait.h"

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hm {
namespace {

using namespace std::chrono_literals;

TEST(LocalClient, CommandFromThePreferences)
{
    const TLocalClientCommand command = LocalClientCommand("/opt/boinc/", "  -redirectio --dir '/x y' ");
    EXPECT_EQ(command.Program, "/opt/boinc/boinc");
    EXPECT_EQ(command.WorkingDir, "/opt/boinc");
    // Words only: no shell ever sees them, so quotes are plain characters.
    EXPECT_EQ(command.Arguments, (std::vector<std::string>{"-redirectio", "--dir", "'/x", "y'"}));
    EXPECT_EQ(LocalClientCommand("", "").Program, "/usr/bin/boinc");

    // The data folder and the port go to the client unless the parameters name their own.
    struct TCase
    {
        const char* parameters;
        int port;
        std::vector<std::string> arguments;
        const char* workingDir;
    };
    const TCase cases[] = {
        {"-redirectio", 31416, {"-redirectio", "--dir", "/home/u/data"}, "/home/u/data"},
        {"", 1043, {"--dir", "/home/u/data", "--gui_rpc_port", "1043"}, "/home/u/data"},
        {"-dir /elsewhere", 31416, {"-dir", "/elsewhere"}, "/usr/bin"},
        {"--gui_rpc_port 5000", 1043, {"--gui_rpc_port", "5000", "--dir", "/home/u/data"}, "/home/u/data"},
    };
    for (const TCase& c : cases) {
        const TLocalClientCommand made = LocalClientCommand("", c.parameters, "/home/u/data", c.port, "pw");
        EXPECT_EQ(made.Arguments, c.arguments) << c.parameters;
        EXPECT_EQ(made.WorkingDir, c.workingDir) << c.parameters;
        EXPECT_EQ(made.Password, made.DataDir.empty() ? "" : "pw") << c.parameters;
        EXPECT_EQ(made.Port, c.port) << c.parameters;
    }
}

// A data folder that does not exist yet is made for the user alone, and the password file in it
// for the user alone too.
TEST(LocalClient, MakesItsDataFolderPrivate)
{
    if (IsProcessRunning("boinc")) {
        GTEST_SKIP() << "a BOINC client runs on this machine";
    }
    test::TSandbox folder;
    const std::string data = folder.File("client/data");
    TLocalClientCommand command = LocalClientCommand("/bin", "", data, 31416, "secret");
    command.Program = "/bin/true";
    command.Host = "127.0.0.1";
    int lock = -1;
    command.Port = test::ReserveLoopbackPort(lock); // nobody answers there
    TLocalClient client;
    client.Start(command);
    client.Join();
    ::close(lock);
    EXPECT_TRUE(client.Started());
    struct stat info
    {};
    ASSERT_EQ(::stat(data.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((data + "/gui_rpc_auth.cfg").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    client.Stop(nullptr, {});
    client.Join();
}

// It looks for any running BOINC client, so no other test's client may run meanwhile (ctest runs
// this binary alone).
TEST(LocalClient, StartsWhenNoneAnswersAndStopsWithTheQuitRequest)
{
    if (test::TBoincPeer::ClientPath().empty()) {
        GTEST_SKIP() << "the BOINC client is not installed (./test installs it)";
    }
    const std::string bin = test::TBoincPeer::ClientPath().substr(0, test::TBoincPeer::ClientPath().rfind('/'));
    // A data folder configured as the peers' are (nothing but loopback is contacted).
    test::TSandbox folder;
    test::TBoincPeerOptions options;
    options.dataDir = folder.File("data");
    options.keepDataDir = true;
    options.password = "local-pw";
    int port = 0;
    {
        test::TBoincPeer peer(options);
        std::string error;
        ASSERT_TRUE(peer.Start(error)) << error;
        port = peer.Port();

        // A client answers: nothing is started.
        TLocalClient client;
        TLocalClientCommand command = LocalClientCommand(bin, "");
        command.Host = "127.0.0.1";
        command.Port = port;
        client.Start(command);
        client.Join();
        EXPECT_FALSE(client.Started());
        std::atomic<bool> done{false};
        client.Stop(nullptr, [&] { done = true; });
        EXPECT_TRUE(done); // nothing to stop: at once
        EXPECT_TRUE(peer.Stop());
    }

    int lock = -1;
    port = test::ReserveLoopbackPort(lock);
    // In the data folder of the preferences (configured as the peers' are) with the password of the
    // preferences, which replaces the one there.
    TLocalClientCommand command =
        LocalClientCommand(bin, "--no_gpus --no_info_fetch --skip_cpu_benchmarks", options.dataDir, port, "new-pw");
    command.Host = "127.0.0.1";
    TLocalClient client;
    client.Start(command);
    client.Join();
    ASSERT_TRUE(client.Started());
    const pid_t pid = client.Pid();
    ::close(lock);
    ASSERT_TRUE(test::WaitUntil([&] { return IsClientReachable("127.0.0.1", port); }, 30s));

    auto rpc = std::make_shared<TRpcClient>("127.0.0.1", port, "new-pw", true, 5000, 5000);
    ASSERT_TRUE(rpc->Authenticate("new-pw"));
    std::atomic<bool> done{false};
    const auto begin = std::chrono::steady_clock::now();
    client.Stop(rpc, [&] { done = true; });
    ASSERT_TRUE(test::WaitUntil([&] { return done.load(); }, 30s));
    client.Join();
    // The quit request ended it before the 5 seconds after which it is killed.
    EXPECT_TRUE(std::chrono::steady_clock::now() - begin < std::chrono::seconds(5));
    EXPECT_FALSE(client.Started());
    EXPECT_EQ(::kill(pid, 0), -1); // ended and reaped
    EXPECT_FALSE(IsClientReachable("127.0.0.1", port));
}

} // namespace
} // namespace hm
