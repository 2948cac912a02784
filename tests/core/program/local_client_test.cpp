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
    TLocalClientCommand command =
        LocalClientCommand(bin, "--dir " + options.dataDir + " --gui_rpc_port " + std::to_string(port) +
                                    " --no_gpus --no_info_fetch --skip_cpu_benchmarks");
    command.Host = "127.0.0.1";
    command.Port = port;
    TLocalClient client;
    client.Start(command);
    client.Join();
    ASSERT_TRUE(client.Started());
    const pid_t pid = client.Pid();
    ::close(lock);
    ASSERT_TRUE(test::WaitUntil([&] { return IsClientReachable("127.0.0.1", port); }, 30s));

    auto rpc = std::make_shared<TRpcClient>("127.0.0.1", port, options.password, true, 5000, 5000);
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
