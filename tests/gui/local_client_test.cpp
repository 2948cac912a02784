// The local BOINC client that the program starts and stops, with the real client: started without
// a shell when none answers, left alone when one does, stopped by the quit request.
#include "core/foundation/process.h"
#include "core/rpc/rpc_client.h"
#include "gui/mainwindow/local_client.h"
#include "support/boinc_peer.h"
#include "support/sandbox.h"

#include <atomic>
#include <chrono>

#include <QTest>

#include <signal.h>

namespace hm {
namespace {

class LocalClientTest : public QObject
{
    Q_OBJECT

private slots:
    void commandFromThePreferences()
    {
        const TLocalClientCommand command = LocalClientCommand("/opt/boinc/", "  -redirectio --dir '/x y' ");
        QCOMPARE(command.Program, std::string("/opt/boinc/boinc"));
        QCOMPARE(command.WorkingDir, std::string("/opt/boinc"));
        // Words only: no shell ever sees them, so quotes are plain characters.
        QCOMPARE(command.Arguments, (std::vector<std::string>{"-redirectio", "--dir", "'/x", "y'"}));
        QCOMPARE(LocalClientCommand("", "").Program, std::string("/usr/bin/boinc"));
    }

    void startsWhenNoneAnswersAndStopsWithTheQuitRequest()
    {
        if (test::TBoincPeer::ClientPath().empty()) {
            QSKIP("the BOINC client is not installed (./test installs it)");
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
            QVERIFY2(peer.Start(error), error.c_str());
            port = peer.Port();

            // A client answers: nothing is started.
            TLocalClient client;
            TLocalClientCommand command = LocalClientCommand(bin, "");
            command.Host = "127.0.0.1";
            command.Port = port;
            client.Start(command);
            client.Join();
            QVERIFY(!client.Started());
            std::atomic<bool> done{false};
            client.Stop(nullptr, [&] { done = true; });
            QVERIFY(done); // nothing to stop: at once
            QVERIFY(peer.Stop());
        }

        int lock = -1;
        port = test::ReserveLoopbackPort(lock);
        TLocalClientCommand command = LocalClientCommand(
            bin, "--dir " + options.dataDir + " --gui_rpc_port " + std::to_string(port) +
                     " --no_gpus --no_info_fetch --skip_cpu_benchmarks");
        command.Host = "127.0.0.1";
        command.Port = port;
        TLocalClient client;
        client.Start(command);
        client.Join();
        QVERIFY(client.Started());
        const pid_t pid = client.Pid();
        ::close(lock);
        QVERIFY(QTest::qWaitFor([&] { return IsClientReachable("127.0.0.1", port); }, 30000));

        auto rpc = std::make_shared<TRpcClient>("127.0.0.1", port, options.password, true, 5000, 5000);
        std::atomic<bool> done{false};
        const auto begin = std::chrono::steady_clock::now();
        client.Stop(rpc, [&] { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done.load(); }, 30000));
        client.Join();
        // The quit request ended it before the 5 seconds after which it is killed.
        QVERIFY(std::chrono::steady_clock::now() - begin < std::chrono::seconds(5));
        QVERIFY(!client.Started());
        QCOMPARE(::kill(pid, 0), -1); // ended and reaped
        QVERIFY(!IsClientReachable("127.0.0.1", port));
    }
};

} // namespace
} // namespace hm

QTEST_MAIN(hm::LocalClientTest)
#include "local_client_test.moc"
