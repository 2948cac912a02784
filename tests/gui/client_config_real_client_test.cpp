// The client configuration editor and the progress window against real clients, each started
// privately for the test: a configuration loaded from one client and saved to two, read back from
// both; a batch with computers that cannot answer, ended by its time limit.
#include "core/clientconfig/config_jobs.h"
#include "core/clientconfig/template.h"
#include "core/computers/computers.h"
#include "core/jobs/thread_pool.h"
#include "core/jobs/thread_queue.h"
#include "core/rpc/command_requests.h"
#include "core/rpc/rpc_client.h"
#include "core/settings/ini_file.h"
#include "core/settings/preferences.h"
#include "gui/clientconfig/client_config_window.h"
#include "gui/clientconfig/config_grid.h"
#include "gui/dialogs/progress_window.h"
#include "peer/boinc_peer.h"
#include "peer/loopback.h"
#include "scripted_asker.h"
#include "support/fake_rpc_server.h"
#include "support/fake_tracker.h"
#include "support/sandbox.h"
#include "support/wait.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace hm {
namespace {

using namespace std::chrono_literals;

std::string ConfigOf(const test::TBoincPeer& peer)
{
    TRpcClient rpc("127.0.0.1", peer.Port(), peer.Password(), false, 5000, 5000);
    return GetCcConfig(rpc);
}

QStringList Statuses(const TProgressWindow& window)
{
    QStringList rows;
    const auto* grid = window.findChild<QTreeWidget*>(QStringLiteral("gridProgress"));
    for (int i = 0; grid != nullptr && i < grid->topLevelItemCount(); ++i) {
        rows << grid->topLevelItem(i)->text(0) + QStringLiteral(": ") + grid->topLevelItem(i)->text(1);
    }
    return rows;
}

QPushButton* CloseButton(const QWidget& window)
{
    return window.findChild<QPushButton*>(QStringLiteral("btnClose"));
}

class ClientConfigRealClientTest : public QObject
{
    Q_OBJECT

private slots:
    void loadFromOneSaveToTwoAndReadBack()
    {
        test::TBoincPeer first;
        test::TBoincPeer second;
        std::string error;
        QVERIFY2(first.Start(error), error.c_str());
        QVERIFY2(second.Start(error), error.c_str());
        test::TSandbox sandbox;
        THMPreferences preferences;
        TComputers computers(preferences, test::HeldStateOptions(sandbox.File("computers.ini")));
        for (const auto& [name, peer] : {std::pair{"first", &first}, std::pair{"second", &second}}) {
            computers.Add({name, "127.0.0.1", peer->Password(), peer->Port(), {}, 0})->SetActive(true);
        }
        TThreadQueue queue;
        TIniFile settings;
        test::TScriptedAsker asker;
        TClientConfigWindow window(computers, queue, settings, asker, {HM_TEMPLATE_DIR});
        window.show();
        QCOMPARE(window.ComputerList().count(), 2);

        // The load runs as a job; its button waits for it.
        QAction* load = window.findChild<QAction*>(QStringLiteral("actLoadFromClient"));
        QCOMPARE(window.ComputerCombo().currentText(), QStringLiteral("first"));
        load->trigger();
        QVERIFY(window.Loading());
        QVERIFY(!load->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!window.Loading(), 20000);
        QVERIFY(load->isEnabled());
        // What the test client was started with.
        TTemplate& config = window.Template();
        QCOMPARE(config.FindTag("ncpus")->Value(), std::string("2"));
        QCOMPARE(config.FindTag("no_gpus")->Value(), std::string("1"));
        QCOMPARE(config.FindTag("dont_contact_ref_site")->Value(), std::string("1"));
        QVERIFY(window.Grid().RowOf("ncpus")->font(2).bold());

        // Harmless changes, sent to both.
        config.FindTag("max_event_log_lines")->SetValue("1234");
        config.FindTag("cpu_sched")->SetValue("1");
        config.FindTag("rec_half_life_days")->SetValue("0.5");
        for (int i = 0; i < window.ComputerList().count(); ++i) {
            window.ComputerList().item(i)->setCheckState(Qt::Checked);
        }
        asker.answers = {QMessageBox::Yes};
        QStringList shown;
        std::size_t ended = 0;
        bool closedByTest = false;
        // The progress window is modal: a timer watches it, reads it once it offers "&Close" and
        // closes it (at the latest after a minute, failing the test).
        QTimer watch;
        const auto started = std::chrono::steady_clock::now();
        connect(&watch, &QTimer::timeout, &window, [&] {
            auto* progress = qobject_cast<TProgressWindow*>(QApplication::activeModalWidget());
            if (progress == nullptr) {
                return;
            }
            const bool over = CloseButton(*progress)->isEnabled();
            if (over || std::chrono::steady_clock::now() - started > 60s) {
                shown = Statuses(*progress);
                ended = progress->Progress().Ended();
                closedByTest = over;
                progress->done(QDialog::Accepted);
            }
        });
        watch.start(50);
        window.findChild<QAction*>(QStringLiteral("actSaveToClients"))->trigger();
        watch.stop();
        QCOMPARE(asker.questions, QStringList{"Replace the client configuration of 2 computers?"});
        QVERIFY(closedByTest);
        QCOMPARE(ended, 2u);
        // A job that ended before the window came up has no row.
        for (const QString& row : shown) {
            QVERIFY2(row == QStringLiteral("first: done") || row == QStringLiteral("second: done"), qPrintable(row));
        }

        for (const test::TBoincPeer* peer : {&first, &second}) {
            const std::string text = ConfigOf(*peer);
            QVERIFY2(text.find("<max_event_log_lines>1234</max_event_log_lines>") != std::string::npos, text.c_str());
            QVERIFY(text.find("<cpu_sched>1</cpu_sched>") != std::string::npos);
            QVERIFY(text.find("<rec_half_life_days>0.500000</rec_half_life_days>") != std::string::npos);
            // What was loaded went along: the client stays as private as it was started.
            QVERIFY(text.find("<ncpus>2</ncpus>") != std::string::npos);
            QVERIFY(text.find("<dont_contact_ref_site>1</dont_contact_ref_site>") != std::string::npos);
        }
        // The second client took it in: reading it back into a reset template gives the same.
        config.Reset();
        window.ComputerCombo().setCurrentIndex(1);
        load->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!window.Loading(), 20000);
        QCOMPARE(config.FindTag("max_event_log_lines")->Value(), std::string("1234"));
        QCOMPARE(config.FindTag("rec_half_life_days")->Value(), std::string("0.500000"));
        QVERIFY(config.FindTag("rec_half_life_days")->AtDefault() == false);
    }

    void batchEndsAtItsLimitAndItsJobsOutliveTheWindow()
    {
        test::TBoincPeer peer;
        std::string error;
        QVERIFY2(peer.Start(error), error.c_str());
        // A port nobody listens on refuses at once; a server that never accepts lets a connect hang.
        const auto silent = test::TFakeRpcServer::NotAccepting();
        TThreadQueue queue;
        TThreadPool pool;
        const auto target = [&](const char* name, int port) {
            TJobTarget made;
            made.Name = name;
            made.Host = "127.0.0.1";
            made.Port = port;
            made.Password = peer.Password();
            return made;
        };
        TTemplate config;
        QVERIFY(config.LoadFromFile(std::string(HM_TEMPLATE_DIR) + "/list_config.xml"));
        config.FindTag("ncpus")->SetValue("2");
        config.FindTag("no_gpus")->SetValue("1");
        config.FindTag("dont_contact_ref_site")->SetValue("1");
        config.FindTag("skip_cpu_benchmarks")->SetValue("1");
        config.FindTag("no_info_fetch")->SetValue("1");
        config.FindTag("max_event_log_lines")->SetValue("777");
        const std::string document = ConfigurationDocument(config);
        std::vector<TBatchJob> jobs;
        for (const auto& [name, port] :
             {std::pair{"real", peer.Port()}, std::pair{"refusing", test::ClosedLoopbackPort()},
              std::pair{"hanging", silent->Port()}}) {
            // Held until the window is up, so that each gets its row.
            jobs.push_back({pool.AddJob(queue, target(name, port), WriteClientConfig(document), 60s, false), name});
        }
        const TJobID hanging = jobs.back().id;

        auto window = std::make_unique<TProgressWindow>(queue, jobs);
        window->SetLimit(1500ms);
        window->show();
        QCOMPARE(window->findChild<QTreeWidget*>(QStringLiteral("gridProgress"))->topLevelItemCount(), 3);
        QCOMPARE(Statuses(*window).first(), QStringLiteral("real: waiting to run"));
        for (const auto& job : jobs) {
            QVERIFY(queue.SetReady(job.id));
        }
        QVERIFY(!CloseButton(*window)->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(CloseButton(*window)->isEnabled(), 15000);
        QVERIFY(!window->Running());
        QCOMPARE(window->Progress().Ended(), 2u);
        QCOMPARE(Statuses(*window),
                 (QStringList{"real: done", "refusing: Couldn't connect to the BOINC client", "hanging: running"}));
        QVERIFY(ConfigOf(peer).find("<max_event_log_lines>777</max_event_log_lines>") != std::string::npos);

        // Closed and gone while a job still runs: the job goes on to its own end.
        CloseButton(*window)->click();
        window.reset();
        QVERIFY(!queue.FindMessage(hanging));
        QVERIFY(test::WaitUntil([&] { return queue.FindMessage(hanging).has_value(); }, 20s, 20ms));
        const auto result = queue.FindMessage(hanging);
        QVERIFY(!result->Success);
        QCOMPARE(QString::fromStdString(result->Text), QStringLiteral("Couldn't connect to the BOINC client"));
    }
};

} // namespace
} // namespace hm

QTEST_MAIN(hm::ClientConfigRealClientTest)
#include "client_config_real_client_test.moc"
