/*
 * These tests cover the desktop-facing helpers. They check conversion between std::string and
 * QString and pixel-width path shortening. They check how colour codes map through a QPalette and
 * how font specs become QFonts. They check which addresses are allowed through to
 * QDesktopServices, with a catcher object registered as the URL handler. They check the scripted
 * asker, the log queue that moves notices from any thread to the GUI thread, and how desktop setup
 * fixes the numeric locale and sets the date formats.
 */
#include "core/foundation/desktop_hooks.h"
#include "core/foundation/time_utils.h"
#include "core/log/log.h"
#include "gui/foundation/color_codec.h"
#include "gui/foundation/desktop_links.h"
#include "gui/foundation/desktop_setup.h"
#include "gui/foundation/log_queue.h"
#include "gui/foundation/qt_text.h"
#include "scripted_asker.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QLocale>
#include <QPalette>
#include <QTest>
#include <clocale>
#include <map>
#include <thread>

namespace hm {
namespace {

// Catches the addresses handed to the desktop.
class TUrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Every URL handed to the desktop is appended here in order.
    QList<QUrl> opened;

public slots:
    // The slot's name must match the "open" string given to setUrlHandler.
    void open(const QUrl& url) { opened << url; }
};

class DesktopTest : public QObject
{
    Q_OBJECT

private slots:
    void textConversions()
    {
        QCOMPARE(ToQString("plain"), QStringLiteral("plain"));
        QCOMPARE(ToQString("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"));
        // Text that is not valid UTF-8 falls back to Latin-1 instead of being lost.
        QCOMPARE(ToQString("caf\xe9"), QString::fromLatin1("caf\xe9")); // not UTF-8: Latin-1
        QCOMPARE(ToUtf8(QString::fromUtf8("\xc3\xa9t\xc3\xa9")), std::string("\xc3\xa9t\xc3\xa9"));
        QCOMPARE(Tr("Computer"), QStringLiteral("Computer"));

        // Paths shortened to a width in pixels.
        const QFontMetrics metrics(QFont{});
        const std::string path = "/home/user/boinc/projects/einstein/client";
        // The width is exactly the advance of the expected result, so that form is the one that
        // fits.
        const int width = metrics.horizontalAdvance(QStringLiteral("/.../einstein/client"));
        QCOMPARE(ShortenPathToWidth(path, width, PixelWidth(metrics)), std::string("/.../einstein/client"));
    }

    void colourCodecUsesThePalette()
    {
        QPalette palette;
        palette.setColor(QPalette::Active, QPalette::Base, QColor(1, 2, 3));
        palette.setColor(QPalette::Active, QPalette::Highlight, QColor(4, 5, 6));
        palette.setColor(QPalette::Active, QPalette::Text, QColor(7, 8, 9));
        const TColorCodec codec(palette);
        QCOMPARE(codec.ToQColor(clWindow), QColor(1, 2, 3));
        QCOMPARE(codec.ToQColor(clHighlight), QColor(4, 5, 6));
        QCOMPARE(codec.ToQColor(clWindowText), QColor(7, 8, 9));
        // A system colour without a palette role falls back to a fixed scheme value, black here.
        QCOMPARE(codec.ToQColor(SystemColor(1)), QColor(0, 0, 0)); // no role: the classic scheme
        QCOMPARE(codec.ToQColor(RgbColor(10, 20, 30)), QColor(10, 20, 30));
        // clNone gives an invalid colour, while clDefault and values that are no colour give the
        // fallback passed in.
        QVERIFY(!codec.ToQColor(clNone).isValid());
        QCOMPARE(codec.ToQColor(clDefault, Qt::red), QColor(Qt::red));
        QCOMPARE(codec.ToQColor(0x12345678, Qt::green), QColor(Qt::green)); // no colour at all
        QCOMPARE(TColorCodec::FromQColor(QColor(10, 20, 30)), RgbColor(10, 20, 30));
        QCOMPARE(TColorCodec::FromQColor(QColor()), clNone);
        // A codec built without a palette still maps clWindow, here to white.
        QCOMPARE(TColorCodec().ToQColor(clWindow), QColor(255, 255, 255));

        TFontSpec spec;
        spec.Size = 11;
        spec.Bold = true;
        spec.StrikeOut = true;
        const QFont font = ToQFont(spec);
        QCOMPARE(font.pointSize(), 11);
        // Only size, bold and strike-out were set, so italic stays off.
        QVERIFY(font.bold() && font.strikeOut() && !font.italic());
    }

    void onlyWebAddressesReachTheDesktop()
    {
        struct Case
        {
            const char* address;
            bool web;
            bool webAndMail;
        };
        // Each case gives whether the address passes with web links only, and whether it passes
        // with mail also allowed. Surrounding spaces and upper-case schemes pass, while empty
        // hosts, an empty mailto and other schemes do not.
        const Case cases[] = {
            {"http://boinc.berkeley.edu/", true, true},
            {" https://example.org/x?y=1 ", true, true},
            {"HTTPS://Example.org", true, true},
            {"mailto:someone@example.org", false, true},
            {"ftp://example.org/", false, false},
            {"file:///etc/passwd", false, false},
            {"javascript:alert(1)", false, false},
            {"http://", false, false},
            {"example.org/page", false, false},
            {"", false, false},
            {"mailto:", false, false},
        };
        for (const Case& c : cases) {
            QCOMPARE(DesktopAddress(QString::fromUtf8(c.address)).isValid(), c.web);
            QCOMPARE(DesktopAddress(QString::fromUtf8(c.address), TLinkKinds::WebAndMail).isValid(), c.webAndMail);
        }
        TUrlCatcher catcher;
        for (const char* scheme : {"http", "https", "mailto", "file", "ftp"}) {
            // Handlers are also registered for refused schemes, so any address that got through
            // would be counted.
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
        }
        QVERIFY(OpenDesktopAddress(QStringLiteral("https://example.org/")));
        QVERIFY(!OpenDesktopAddress(QStringLiteral("file:///etc/passwd")));
        QVERIFY(!OpenDesktopAddress(QStringLiteral("mailto:a@example.org")));
        QVERIFY(OpenDesktopAddress(QStringLiteral("mailto:a@example.org"), TLinkKinds::WebAndMail));
        // Only the https address and the mailto opened with WebAndMail reach the desktop.
        QCOMPARE(catcher.opened.size(), 2);
        QCOMPARE(catcher.opened.front(), QUrl(QStringLiteral("https://example.org/")));
        // The handlers are removed before the catcher goes out of scope.
        for (const char* scheme : {"http", "https", "mailto", "file", "ftp"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }

    void askerAnswersFromItsScript()
    {
        test::TScriptedAsker asker;
        asker.answers = {QMessageBox::Yes, QMessageBox::No};
        TAsker& ask = asker;
        QVERIFY(ask.Confirm(QStringLiteral("Exit program?")));
        QVERIFY(!ask.Confirm(QStringLiteral("Exit program?")));
        // Once the script runs out, a confirmation counts as dismissed.
        QVERIFY(!ask.Confirm(QStringLiteral("Exit program?"))); // out of answers: dismissed
        ask.Tell(TAsker::Information, QStringLiteral("Done"));
        // Every Confirm is recorded as a question, and Tell is recorded separately as a message.
        QCOMPARE(asker.questions.size(), 3);
        QCOMPARE(asker.messages, QStringList({"Done"}));
    }

    void noticesFromAnyThreadReachTheDesktopThread()
    {
        TLog log;
        // LogAdd goes to this log until the sink is reset at the end, before the log is destroyed.
        SetLogSink(&log);
        TLogQueue queue(log);
        std::vector<TLogNotice> received;
        std::vector<Qt::HANDLE> threads;
        // The slot collects the notices and records which thread each drain ran on.
        connect(&queue, &TLogQueue::drained, this, [&](const std::vector<TLogNotice>& notices) {
            received.insert(received.end(), notices.begin(), notices.end());
            threads.push_back(QThread::currentThreadId());
        });
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w) {
            // Four threads add 100 notices each, with level i % 2, under the computer name
            // "host<w>".
            workers.emplace_back([w] {
                for (int i = 0; i < 100; ++i) {
                    LogAdd("host" + std::to_string(w), std::to_string(i), i % 2);
                }
            });
        }
        for (auto& worker : workers) {
            worker.join();
        }
        QVERIFY(received.empty()); // nothing before the desktop's turn
        // 4 threads times 100 notices gives 400. The count only grows once the event loop runs.
        QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(received.size()), 400, 5000);
        // Idle, the queue keeps no timer running; a notice wakes it.
        QTRY_VERIFY_WITH_TIMEOUT(!queue.DrainPending(), 5000);
        std::thread([] { LogAdd("late", "0", 0); }).join();
        QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(received.size()), 401, 5000);
        QVERIFY(!queue.DrainPending());
        for (Qt::HANDLE thread : threads) {
            QCOMPARE(thread, QThread::currentThreadId());
        }
        std::map<std::string, int> next;
        for (const TLogNotice& notice : received) {
            // A counter per computer checks that each thread's notices arrive in the order they
            // were added.
            QCOMPARE(notice.text, std::to_string(next[notice.computer]++)); // each thread's order kept
            QCOMPARE(notice.level, std::stoi(notice.text) % 2);
        }
        QVERIFY(log.TakeNotices().empty()); // one queue: the log's own is what was drained
        SetLogSink(nullptr);
        // Once the sink is reset and everything has been drained, a further Drain finds nothing.
        QCOMPARE(queue.Drain(), 0);
    }

    void lostNoticesAreReported()
    {
        TLog log;
        TLogQueue queue(log);
        // A one-minute interval keeps any timed drain from running before the explicit one.
        queue.SetInterval(60000);
        // Five notices more than the log holds, so the five oldest are dropped.
        for (std::size_t i = 0; i < TLog::kQueueLimit + 5; ++i) {
            log.Add({}, std::to_string(i), llNormal);
        }
        std::vector<TLogNotice> received;
        connect(&queue, &TLogQueue::drained, this, [&](const std::vector<TLogNotice>& notices) { received = notices; });
        // The kept notices come back plus one error notice about the losses, and that notice
        // mentions 5.
        QCOMPARE(queue.Drain(), static_cast<int>(TLog::kQueueLimit) + 1);
        QCOMPARE(received.front().level, static_cast<int>(llError));
        QVERIFY(received.front().text.find('5') != std::string::npos);
        QCOMPARE(received[1].text, std::string("5")); // the oldest ones made room
    }

    void desktopSetup()
    {
        // The German locale uses a comma for decimals. InitDesktop must leave the C library's
        // decimal point as '.'.
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        InitDesktop();
        QCOMPARE(std::string(std::localeconv()->decimal_point), std::string("."));

        // Hooks for a German locale give the dd.MM.yyyy form for formatting and parsing.
        SetDesktopHooks(DesktopHooksFor(QLocale(QLocale::German, QLocale::Germany)));
        TDateTimeParts parts{2024, 12, 13, 14, 5, 9, 0};
        TDateTime moment = 0;
        QVERIFY(EncodeDateTime(parts, moment));
        QCOMPARE(FormatLocalDateTime(moment), std::string("13.12.2024 14:05:09"));
        QCOMPARE(ParseLocalDateTime("13.12.2024 14:05:09", 0), moment);
        QCOMPARE(ParseLocalDateTime("2024-12-13 14:05:09", 0), moment); // the ISO form still reads
        // Text that cannot be parsed returns the given default, -1 here.
        QCOMPARE(ParseLocalDateTime("gibberish", -1), -1.0);
        // Empty hooks bring back the ISO form.
        SetDesktopHooks({});
        QCOMPARE(FormatLocalDateTime(moment), std::string("2024-12-13 14:05:09"));
        // The C locale is restored so later tests do not run under German settings.
        std::setlocale(LC_ALL, "C");
    }
};

} // namespace
} // namespace hm

QTEST_MAIN(hm::DesktopTest)
#include "desktop_test.moc"
