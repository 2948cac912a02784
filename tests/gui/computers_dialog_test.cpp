// The computers dialog against a real client: adding under the first free name, Apply after a
// check that runs beside the dialog, and each of the check's questions.
#include "core/computers/computers.h"
#include "core/computers/host_scan.h"
#include "core/settings/preferences.h"
#include "gui/computers/computers_dialog.h"
#include "gui/foundation/qt_text.h"
#include "peer/boinc_peer.h"
#include "peer/loopback.h"
#include "scripted_asker.h"
#include "support/fake_tracker.h"
#include "support/sandbox.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <memory>
#include <vector>

#include <unistd.h>

namespace hm {

// The tests share one client on loopback, started once in initTestCase. Each test builds its own
// fixture and dialog against it.
class ComputersDialogTest : public QObject
{
    Q_OBJECT

    static test::TBoincPeer& Peer()
    {
        // A function-local static is created on the first call and then shared by every test and
        // data row. Its password "pw" is the one the succeeding cases type.
        static test::TBoincPeer peer([] {
            test::TBoincPeerOptions options;
            options.password = "pw";
            return options;
        }());
        return peer;
    }

    // The members are built in declaration order. computers is constructed after the sandbox
    // folder and the preferences it uses.
    struct TFixture
    {
        test::TSandbox folder;
        THMPreferences preferences;
        TComputers computers{preferences, test::HeldStateOptions(folder.File("computers.ini"))};
        test::TScriptedAsker asker;

        TComputer* Add(const std::string& name)
        {
            // Only a name and the loopback host are set. The tests then expect the default port
            // 31416 and an inactive computer.
            TClientInit settings;
            settings.Name = name;
            settings.Host = "127.0.0.1";
            return computers.Add(settings);
        }
    };

    static void Type(TComputersDialog& dialog, const char* field, const QString& text)
    {
        // Fields are found by their object name. A failing QVERIFY here returns from Type only,
        // not from the test calling it.
        auto* edit = dialog.findChild<QLineEdit*>(QString::fromLatin1(field));
        QVERIFY(edit != nullptr);
        edit->setText(text);
    }
    static void SetPort(TComputersDialog& dialog, int port)
    {
        dialog.findChild<QComboBox*>(QStringLiteral("editOpenPort"))->setEditText(QString::number(port));
    }
    // Apply, and the check's end; the dialog answers while it runs.
    static bool ApplyAndWait(TComputersDialog& dialog)
    {
        dialog.Apply();
        // This waits up to 15 seconds while events keep running. It returns false on a timeout, so
        // the caller's QVERIFY fails.
        return QTest::qWaitFor([&] { return !dialog.Checking(); }, 15000);
    }

private slots:
    void initTestCase()
    {
        std::string error;
        // If the client cannot start, the whole test case stops with its error text.
        QVERIFY2(Peer().Start(error), error.c_str());
    }

    void addTakesTheFirstFreeNameAndRemoveTellsFirst()
    {
        TFixture f;
        // "unnamed" and "unnamed1" are taken, so adding must pick "unnamed2".
        f.Add("unnamed");
        f.Add("unnamed1");
        TComputersDialog dialog(f.computers, nullptr, f.asker);
        QSignalSpy changed(&dialog, &TComputersDialog::computersChanged);
        dialog.AddComputer();
        TComputer* added = dialog.Selected();
        QVERIFY(added != nullptr);
        QCOMPARE(added->Name(), std::string("unnamed2"));
        QVERIFY(!added->Active());
        QCOMPARE(added->port(), 31416);
        QCOMPARE(dialog.findChild<QListWidget*>(QStringLiteral("listComputers"))->count(), 3);
        // Adding a computer emits computersChanged exactly once.
        QCOMPARE(changed.count(), 1);

        std::string removedName;
        // The removal callback gets the computer that is about to go while it is still valid. Here
        // it only records the name.
        dialog.SetRemoving([&](TComputer& computer) { removedName = computer.Name(); });
        dialog.RemoveComputer();
        QCOMPARE(removedName, std::string("unnamed2"));
        QCOMPARE(f.computers.Count(), std::size_t(2));
        QVERIFY(f.computers.FindByName("unnamed2") == nullptr);
        QVERIFY(dialog.Selected() != nullptr); // the list moved on to another computer
    }

    void applyChecksTheClientBesideTheDialog()
    {
        TFixture f;
        TComputer* computer = f.Add("old name");
        TComputersDialog dialog(f.computers, computer, f.asker);
        QCOMPARE(dialog.Selected(), computer);
        Type(dialog, "editName", QStringLiteral("new name"));
        Type(dialog, "editOpenPasswd", QStringLiteral("pw"));
        SetPort(dialog, Peer().Port());
        dialog.findChild<QSpinBox*>(QStringLiteral("editRpcInterval"))->setValue(7);
        dialog.findChild<QSpinBox*>(QStringLiteral("editStartDelay"))->setValue(30);
        // Apply starts the check and returns at once. While the check runs, Apply is disabled and
        // OK stays enabled.
        dialog.Apply();
        QVERIFY(dialog.Checking());
        QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("btnApply"))->isEnabled());
        QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("btnOk"))->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.Checking(), 15000);

        // A check that succeeds asks nothing, so the scripted asker records no question.
        QVERIFY(f.asker.questions.isEmpty()); // it answered and took the password
        QCOMPARE(computer->Name(), std::string("new name"));
        QCOMPARE(computer->port(), Peer().Port());
        QCOMPARE(computer->passwd(), std::string("pw"));
        QCOMPARE(computer->Intervals().Online, 7);
        QCOMPARE(computer->startdelay(), 30);
        QVERIFY(computer->Active()); // applying switches an inactive computer on
        QCOMPARE(dialog.findChild<QListWidget*>(QStringLiteral("listComputers"))->currentItem()->text(),
                 QStringLiteral("new name"));
    }

    void eachFailedCheckAsksFirst_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("yes");
        // The port is reserved through lock and never listened on, so connecting to it gets no
        // answer.
        int lock = -1;
        const int silent = test::ReserveLoopbackPort(lock); // reserved, never listening
        const QString peerPort = QString::number(Peer().Port());
        // In each row the answer decides the result: No keeps the host and port set by Add, and
        // Yes takes the typed values and switches the computer on.
        QTest::newRow("unknown host, kept as it was")
            << "no-such-host.invalid" << Peer().Port() << "pw"
            << "The host no-such-host.invalid couldn't be found. Use it anyway?" << false;
        QTest::newRow("silent port, taken anyway")
            << "127.0.0.1" << silent << "pw"
            << QStringLiteral("There seems to be no BOINC client responding at port %1. Use port anyway?").arg(silent)
            << true;
        QTest::newRow("wrong password, kept as it was")
            << "127.0.0.1" << Peer().Port() << "wrong"
            << "The BOINC client at 127.0.0.1 refused the password. Use it anyway?" << false;
        static std::vector<int> locks;
        locks.push_back(lock); // held until the process ends
    }

    void eachFailedCheckAsksFirst()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, password);
        QFETCH(QString, question);
        QFETCH(bool, yes);
        TFixture f;
        TComputer* computer = f.Add("box");
        TComputersDialog dialog(f.computers, computer, f.asker);
        // A 2-second check timeout keeps the cases with a silent port and an unknown host short.
        dialog.SetCheckTimeout(2000);
        Type(dialog, "editOpenHost", host);
        Type(dialog, "editOpenPasswd", password);
        SetPort(dialog, port);
        // One scripted answer is queued for the single question each row expects.
        f.asker.answers.push_back(yes ? QMessageBox::Yes : QMessageBox::No);
        QVERIFY(ApplyAndWait(dialog));
        QCOMPARE(f.asker.questions, QStringList{question});
        QCOMPARE(computer->host(), yes ? ToUtf8(host) : std::string("127.0.0.1"));
        QCOMPARE(computer->port(), yes ? port : 31416);
        QCOMPARE(computer->Active(), yes);
    }

    void refusalsNeedNoCheck()
    {
        TFixture f;
        f.Add("taken");
        TComputer* computer = f.Add("box");
        {
            TComputersDialog dialog(f.computers, nullptr, f.asker);
            // With no current item, Apply refuses with a message and starts no check.
            dialog.findChild<QListWidget*>(QStringLiteral("listComputers"))->setCurrentItem(nullptr);
            dialog.Apply();
            QCOMPARE(f.asker.messages.last(), QStringLiteral("You haven't selected a computer to update."));
        }
        TComputersDialog dialog(f.computers, computer, f.asker);
        // A duplicate name is refused before any check starts, and the computer keeps its old
        // name.
        Type(dialog, "editName", QStringLiteral("taken"));
        dialog.Apply();
        QVERIFY(!dialog.Checking());
        QCOMPARE(f.asker.messages.last(), QStringLiteral("There is already a computer called taken."));
        QCOMPARE(computer->Name(), std::string("box"));

        // Closing drops what was not applied.
        Type(dialog, "editName", QStringLiteral("edited"));
        // reject drops the edit, so the computer still has the name it had when last applied.
        dialog.reject();
        QCOMPARE(computer->Name(), std::string("box"));
    }

    // Closing while a check runs ends it, and nothing is taken.
    void closingDuringACheck()
    {
        TFixture f;
        TComputer* computer = f.Add("box");
        auto dialog = std::make_unique<TComputersDialog>(f.computers, computer, f.asker);
        Type(*dialog, "editOpenHost", QStringLiteral("127.0.0.1"));
        SetPort(*dialog, Peer().Port());
        dialog->Apply();
        // The dialog is destroyed while its check is running.
        dialog.reset();
        QVERIFY(f.asker.questions.isEmpty());
        QVERIFY(!computer->Active());
    }

    void scanFindsTheClientAndOnlyPrivateNetworks()
    {
        // Private networks only, a /24 at most around the address.
        const auto ip = [](int a, int b, int c, int d) { return std::uint32_t(a << 24 | b << 16 | c << 8 | d); };
        QCOMPARE(ScanCandidates({{ip(192, 168, 1, 20), 0xFFFFFF00u}}).size(), std::size_t(254));
        // A wider mask is narrowed to the /24 around the address, so the first candidate is
        // 10.1.2.1.
        QCOMPARE(ScanCandidates({{ip(10, 1, 2, 3), 0xFF000000u}}).front(), ip(10, 1, 2, 1));
        QCOMPARE(ScanCandidates({{ip(172, 20, 0, 9), 0xFFFFFFF8u}}),
                 (std::vector<std::uint32_t>{ip(172, 20, 0, 9), ip(172, 20, 0, 10), ip(172, 20, 0, 11),
                                             ip(172, 20, 0, 12), ip(172, 20, 0, 13), ip(172, 20, 0, 14)}));
        QVERIFY(ScanCandidates({{ip(8, 8, 8, 8), 0xFFFFFF00u}}).empty());
        QVERIFY(ScanCandidates({{ip(172, 32, 0, 1), 0xFFFFFF00u}}).empty());
        QVERIFY(ScanCandidates({{ip(169, 254, 3, 4), 0xFFFF0000u}}).empty());
        // Two addresses in one /24 give no duplicates, so the count stays at 254.
        QCOMPARE(ScanCandidates({{ip(192, 168, 1, 20), 0xFFFFFF00u}, {ip(192, 168, 1, 21), 0xFFFFFF00u}}).size(),
                 std::size_t(254));

        // The scan itself, on loopback: the client's address answers, the others do not.
        THostScan scan({ip(127, 0, 0, 1), ip(127, 0, 0, 2)}, Peer().Port(), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(scan.Finished(), 5000);
        QCOMPARE(scan.Found(), std::vector<std::string>{"127.0.0.1"});
    }
};

} // namespace hm

QTEST_MAIN(hm::ComputersDialogTest)
#include "computers_dialog_test.moc"
