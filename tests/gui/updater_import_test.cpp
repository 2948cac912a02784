// The versions window and the import window: their texts as tables, the versions grid and the
// settings that reach the service, and an import that runs beside the window, asks its question
// there and can be cancelled half-way.
#include "core/history/result_csv.h"
#include "core/settings/hm_config.h"
#include "core/update/boinc_versions.h"
#include "gui/dialogs/import_window.h"
#include "gui/dialogs/updater_texts.h"
#include "gui/dialogs/updater_window.h"
#include "gui/foundation/qt_text.h"
#include "gui/grid/grid_format.h"
#include "scripted_asker.h"
#include "support/sandbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace hm {

namespace {

// Only the family, platform, database platform and number vary. Every item shares the same file
// name and download address.
TBoincVersionItem Version(const char* family, const char* platform, const char* dbplatform, double number)
{
    TBoincVersionItem item;
    item.description = family;
    item.platform = platform;
    item.dbplatform = dbplatform;
    item.version_num = number;
    item.filename = "boinc_file";
    item.url = "https://boinc.berkeley.edu/dl/boinc_file";
    return item;
}

// Items 0, 2 and 4 share the exact family "Recommended version". Item 3 differs only in case, and
// item 4 has an empty database platform.
TBoincVersionList SampleList()
{
    TBoincVersionList list;
    list.Add(Version("Recommended version", "Linux", "x86_64-pc-linux-gnu", 7.2002));
    list.Add(Version("Development version", "Linux", "x86_64-pc-linux-gnu", 8.0001));
    list.Add(Version("Recommended version", "Windows", "windows_x86_64", 7.2002));
    list.Add(Version("recommended version", "Linux", "x86_64-pc-linux-gnu", 7.1601));
    list.Add(Version("Recommended version", "Mac", "", 7.2002));
    return list;
}

// Builds one CSV line: a quoted timestamp at 10:00 on the given day of one fixed month, a
// semicolon, then a quoted task name. Days below 10 get a leading zero.
std::string DayLine(int day, int number)
{
    return "\"2024-03-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + " 10:00:00\";\"task_" +
           std::to_string(number) + "\"";
}

// Binary mode with explicit CRLF, so every platform writes the same bytes.
void WriteLines(const std::string& path, const std::vector<std::string>& lines)
{
    std::ofstream file(path, std::ios::binary);
    for (const std::string& line : lines) {
        file << line << "\r\n";
    }
}

// Strips a trailing carriage return, so CRLF files compare equal to plain strings.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace

class UpdaterImportTest : public QObject
{
    Q_OBJECT

private slots:
    void texts()
    {
        struct TSite
        {
            const char* text;
            bool accepted;
        };
        for (const TSite& site : {TSite{"http://boinc.berkeley.edu/x", true},
                                  {"HTTPS://example.org", true},
                                  {"http://localhost", false},
                                  {"ftp://example.org", false},
                                  {"example.org", false}}) {
            // The http and https schemes are accepted in any case. localhost, other schemes and a
            // missing scheme are refused.
            QCOMPARE(AcceptedSite(site.text), site.accepted);
        }

        TProxyInfo proxy;
        // A proxy with nothing set shows the placeholder "server:port".
        QCOMPARE(ProxyText(proxy), std::string("server:port"));
        // Text without a colon is rejected.
        QVERIFY(!ReadProxyText("no colon", proxy));
        QVERIFY(ReadProxyText("cache.lan:3128", proxy));
        QCOMPARE(ProxyText(proxy), std::string("cache.lan:3128"));
        QVERIFY(ReadProxyText("other:abc", proxy)); // a port that is no number leaves the port
        QCOMPARE(ProxyText(proxy), std::string("other:3128"));
        // A zero port is shown as 80.
        proxy.http_server_port = 0;
        QCOMPARE(ProxyText(proxy), std::string("other:80"));

        const TNumberFormat numbers;
        // Each case passes the last update time and the current time in seconds, the auto-update
        // switch and an interval of 86400 seconds.
        const double last = 1000000;
        // An update in progress is reported whatever the times are.
        QCOMPARE(NextUpdateText(true, last, last + 5, true, 86400, numbers), std::string("Update in progress ..."));
        // One second after the last update, the update is shown as finished.
        QCOMPARE(NextUpdateText(false, last, last + 1, true, 86400, numbers), std::string("Update finished"));
        // 3600 seconds after the last update, 86400 - 3600 = 82800 seconds remain, shown as
        // 23:00:00.
        QCOMPARE(NextUpdateText(false, last, last + 3600, true, 86400, numbers),
                 std::string("Next update in 23:00:00 hours"));
        // With auto-update off, the time since the last update is shown instead: 90000 seconds is
        // 1 day and 3600 seconds.
        QCOMPARE(NextUpdateText(false, last, last + 90000, false, 86400, numbers),
                 std::string("Last update 1 day 01:00:00 hours ago. Auto-update disabled."));
        QCOMPARE(NextUpdateText(false, last, last + 90000, true, 86400, numbers),
                 std::string("Next update in 00:00:00 hours")); // overdue: due now

        const TBoincVersionList list = SampleList();
        // Groups form by exact family name, so item 3's lower-case family gets a group of its own.
        const std::vector<TVersionGroup> groups = GroupVersions(list);
        QCOMPARE(groups.size(), std::size_t(3)); // family names group exactly
        QCOMPARE(groups[0].Items, (std::vector<int>{0, 2, 4}));
        // The development family's caption carries a warning, while Family keeps the bare name.
        QCOMPARE(groups[1].Caption, std::string("Development version (USE AT YOUR OWN RISK)"));
        QCOMPARE(groups[1].Family, std::string("Development version"));
        // The first item per platform, the family's case ignored, no line without a platform.
        QCOMPARE(PlatformLines(list, "RECOMMENDED VERSION"),
                 (std::vector<std::string>{"x86_64-pc-linux-gnu - 7.20.2", "windows_x86_64 - 7.20.2"}));
    }

    void versionsWindowShowsTheListAndEditsTheSettings()
    {
        test::TSandbox folder;
        // The cache is written first so that TBoincVersions finds it in the folder.
        QVERIFY(WriteVersionCache(folder.File("versions.xml"), SampleList()));
        // Written an hour ago: not "Update finished" any more.
        std::filesystem::last_write_time(folder.File("versions.xml"),
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        // Reads its state from the folder where the cache was just written.
        TBoincVersions versions(folder.Path());
        versions.SetInterval(86400 * 3 + 500); // not whole days: shown as 3, written back as 3 days
        THMConfig config(folder.File("hivemeter.ini"));
        {
            TUpdaterWindow window(versions, config);
            window.Tick(); // takes the cache in
            window.Tick(); // shows it
            // Widgets are found by object name, so renaming one in the window breaks these
            // lookups.
            auto* grid = window.findChild<QTreeWidget*>(QStringLiteral("vtVersions"));
            QCOMPARE(grid->topLevelItemCount(), 3);
            int children = 0;
            for (int i = 0; i < grid->topLevelItemCount(); ++i) {
                children += grid->topLevelItem(i)->childCount();
            }
            // Three group rows holding all five items as children.
            QCOMPARE(children, 5);
            // Merely showing the window stored the interval back rounded down to whole days.
            QCOMPARE(versions.interval(), 86400 * 3);
            QVERIFY(window.NextUpdateLabel().startsWith(QStringLiteral("Last update"))); // manual by default

            auto* families = window.findChild<QComboBox*>(QStringLiteral("comboPrefCheck"));
            QCOMPARE(families->itemText(0), QStringLiteral("Don't mark older clients"));
            // Families are stored as item data. Index 0 is the entry that marks nothing.
            const int recommended = families->findData(QStringLiteral("Recommended version"));
            QVERIFY(recommended > 0);
            // The signal is emitted directly, as a user's choice in the combo box would emit it.
            families->activated(recommended);
            QCOMPARE(versions.pref_check(), std::string("Recommended version"));
            // The recommended family has two platform lines, Linux and Windows. The Mac item is
            // left out because it has no database platform.
            QCOMPARE(window.findChild<QListWidget*>(QStringLiteral("listPrefCheck"))->count(), 2);
            families->activated(0);
            QCOMPARE(versions.pref_check(), std::string());
            QCOMPARE(window.findChild<QListWidget*>(QStringLiteral("listPrefCheck"))->count(), 0);

            // Sources: only new, well-formed addresses are added.
            auto* site = window.findChild<QLineEdit*>(QStringLiteral("editSite"));
            auto* sites = window.findChild<QListWidget*>(QStringLiteral("listUrls"));
            const int before = sites->count();
            // Types the text and clicks every button labelled "&Add".
            const auto add = [&](const QString& text) {
                site->setText(text);
                for (QPushButton* button : window.findChildren<QPushButton*>()) {
                    if (button->text() == QStringLiteral("&Add")) {
                        button->click();
                    }
                }
            };
            add(QStringLiteral("https://mirror.example.org/versions.xml"));
            // A repeat of an address already listed.
            add(QStringLiteral("https://mirror.example.org/versions.xml"));
            // Not a well-formed address.
            add(QStringLiteral("mirror"));
            // Only the first of the three attempts added a row.
            QCOMPARE(sites->count(), before + 1);
            QCOMPARE(versions.download_urls().back(), std::string("https://mirror.example.org/versions.xml"));

            // Unchecking this box switches automatic updates on.
            window.findChild<QCheckBox*>(QStringLiteral("checkNoUpdate"))->setChecked(false);
            QVERIFY(versions.pref_update());
            window.findChild<QSpinBox*>(QStringLiteral("editInterval"))->setValue(7);
            auto* proxy = window.findChild<QLineEdit*>(QStringLiteral("editHttpProxy"));
            QTest::keyClicks(proxy, QStringLiteral("x")); // "server:portx": the port stays
            proxy->clear();
            QTest::keyClicks(proxy, QStringLiteral("cache.lan:3128"));
            window.findChild<QCheckBox*>(QStringLiteral("checkUseProxy"))->setChecked(true);
            // The tick takes in the edited interval, proxy and checkbox.
            window.Tick();
            QCOMPARE(versions.interval(), 7 * 86400);
            QCOMPARE(versions.proxy().http_server_name, std::string("cache.lan"));
            QCOMPARE(versions.proxy().http_server_port, 3128);
            QVERIFY(versions.proxy().use_http_proxy());
            QVERIFY(window.NextUpdateLabel().startsWith(QStringLiteral("Next update in")));
        }
        // The window's width is found in the configuration after the window is destroyed.
        QCOMPARE(config.ReadInteger("Program", "UpdaterWidth", 0), 800); // kept when the window goes
    }

    void importRunsBesideTheWindowAndAsksThere()
    {
        test::TSandbox folder;
        const std::string logs = folder.File("logs/");
        std::filesystem::create_directories(logs);
        // current.csv starts with the log header, older.csv with a different header, and notes.txt
        // is not a log at all.
        WriteLines(folder.File("current.csv"), {ResultLogHeader(), DayLine(9, 1), DayLine(10, 2)});
        WriteLines(folder.File("older.csv"), {"\"date\";\"result_name\"", DayLine(9, 3)});
        WriteLines(folder.File("notes.txt"), {"hello"});
        test::TScriptedAsker asker;
        // One scripted Yes, which answers the single question that older.csv raises.
        asker.answers.push_back(QMessageBox::Yes);
        // The files are listed in the order the memo reports them.
        const std::vector<std::string> files{folder.File("current.csv"), folder.File("notes.txt"),
                                             folder.File("older.csv")};
        TImportWindow window(files, logs, asker);
        window.show();
        window.Start();
        // The import runs beside the window, so this polls until it finishes.
        QTRY_VERIFY_WITH_TIMEOUT(window.Finished(), 10000);
        QCOMPARE(asker.questions.size(), 1);
        QVERIFY(asker.questions.front().startsWith(QStringLiteral("older.csv is a log file")));
        const QString memo = window.Memo();
        QVERIFY(memo.startsWith(QStringLiteral("Reading logs\nReading current.csv\nReading notes.txt\n The file is not "
                                               "a valid Hivemeter log, ignoring\nReading older.csv\nWriting logs\n"
                                               "Done: 3 new lines in the log folder.")));
        // The file for day 9 holds tasks 1 and 3 from the two sources, after the header. Task 2
        // belongs to day 10's file.
        QCOMPARE(ReadLines(logs + "boinc_log_2024-03-09.csv"),
                 (std::vector<std::string>{ResultLogHeader(), DayLine(9, 1), DayLine(9, 3)}));
        // After the import finishes, Cancel reads Ok and the import action is disabled.
        QCOMPARE(window.findChild<QPushButton*>(QStringLiteral("btnCancel"))->text(), QStringLiteral("Ok"));
        QVERIFY(!window.findChild<QPushButton*>(QStringLiteral("actImport"))->isEnabled());
    }

    void cancelledHalfWayKeepsWhatWasWritten()
    {
        test::TSandbox folder;
        const std::string logs = folder.File("logs/");
        std::filesystem::create_directories(logs);
        std::vector<std::string> lines{ResultLogHeader()};
        // 60000 task lines spread over days 1 to 28, so many day files are written.
        for (int i = 0; i < 60000; ++i) {
            lines.push_back(DayLine(1 + i % 28, i));
        }
        WriteLines(folder.File("big.csv"), lines);
        test::TScriptedAsker asker;
        {
            TImportWindow window({folder.File("big.csv")}, logs, asker);
            window.Start();
            // Cancelling right after the start rejects the dialog.
            window.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
            QCOMPARE(window.result(), int(QDialog::Rejected));
        } // waits for the import to stop

        // A second full import of the same file.
        TImportWindow again({folder.File("big.csv")}, logs, asker);
        again.Start();
        QTRY_VERIFY_WITH_TIMEOUT(again.Finished(), 60000);
        std::size_t total = 0;
        for (int day = 1; day <= 28; ++day) {
            const std::vector<std::string> written =
                ReadLines(logs + "boinc_log_2024-03-" + (day < 10 ? "0" : "") + std::to_string(day) + ".csv");
            // Every day file starts with the header.
            QCOMPARE(written.front(), ResultLogHeader());
            std::vector<std::string> sorted(written.begin() + 1, written.end());
            std::sort(sorted.begin(), sorted.end());
            // No line appears twice, so lines kept from the cancelled run were not written again.
            QVERIFY(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()); // nothing twice
            total += sorted.size();
        }
        // All 60000 lines are present across the 28 files, so nothing was lost.
        QCOMPARE(total, std::size_t(60000));
    }
};

} // namespace hm

QTEST_MAIN(hm::UpdaterImportTest)
#include "updater_import_test.moc"
