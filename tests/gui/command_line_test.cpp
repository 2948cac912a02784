// The desktop program's command line: what starts the window, what only answers, and the errors.
#include "core/foundation/version.h"
#include "gui/foundation/command_line.h"

#include <QTest>

namespace hm {
namespace {

class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void readsTheArguments()
    {
        // One row per command line, holding the expected answer and both flags. The d option sets
        // both flags, while ds and dr set trace and dump respectively, in either case and with one
        // or two dashes.
        struct Case
        {
            QStringList arguments;
            TCommandLine::TAnswer answer;
            bool trace;
            bool dump;
        };
        // An unknown option outranks a help request, and --config-dir with no value is an error.
        // --settings-folder is accepted although help never lists it, while --demo is listed in
        // help yet refused.
        const Case cases[] = {
            {{}, TCommandLine::Run, false, false},
            {{"--config-dir", "/tmp/x"}, TCommandLine::Run, false, false},
            {{"--config-dir=/tmp/x", "-d"}, TCommandLine::Run, true, true},
            {{"-ds"}, TCommandLine::Run, true, false},
            {{"-DR"}, TCommandLine::Run, false, true},
            {{"--ds", "-dr"}, TCommandLine::Run, true, true},
            {{"--help"}, TCommandLine::Help, false, false},
            {{"--help-all"}, TCommandLine::Help, false, false},
            {{"-h", "--bogus"}, TCommandLine::Error, false, false},
            {{"--version"}, TCommandLine::Version, false, false},
            {{"--settings-folder"}, TCommandLine::Run, false, false},
            {{"--bogus"}, TCommandLine::Error, false, false},
            {{"--config-dir"}, TCommandLine::Error, false, false},
            {{"stray"}, TCommandLine::Error, false, false},
            {{"--demo"}, TCommandLine::Error, false, false},
        };
        for (const Case& c : cases) {
            // The program name is prepended because ReadCommandLine reads an argv-style list whose
            // first item is that name.
            const TCommandLine line = ReadCommandLine(QStringList{QStringLiteral("hivemeter")} + c.arguments);
            const QByteArray what = c.arguments.join(QLatin1Char(' ')).toUtf8();
            QVERIFY2(line.answer == c.answer, what.constData());
            QVERIFY2(line.trace == c.trace && line.dump == c.dump, what.constData());
            // The text is empty exactly when the window is to run; every other answer carries
            // something to print.
            QVERIFY2((line.answer == TCommandLine::Run) == line.text.isEmpty(), what.constData());
        }
        const TCommandLine help = ReadCommandLine({QStringLiteral("hivemeter"), QStringLiteral("--help")});
        for (const char* option : {"--config-dir <DIR>", "-d ", "--ds", "--dr", "--demo", "--version"}) {
            QVERIFY2(help.text.contains(QLatin1String(option)), option);
        }
        QVERIFY(!help.text.contains(QLatin1String("settings-folder")));
        // The version answer is the program name, a space, the version and a trailing newline.
        QCOMPARE(ReadCommandLine({QStringLiteral("hivemeter"), QStringLiteral("--version")}).text,
                 QString::fromStdString("hivemeter " + ProgramVersion() + "\n"));
    }

    // AnswersOnly reads raw argc/argv to tell whether a run would only print an answer. A bare
    // --config-dir consumes the next word as its value, and nothing after -- counts as an option.
    void answersOnlyForHelpAndVersion()
    {
        const char* help[] = {"hivemeter", "-d", "--help"};
        const char* version[] = {"hivemeter", "-v"};
        const char* run[] = {"hivemeter", "--config-dir", "--help-me"};
        const char* afterEnd[] = {"hivemeter", "--", "--help"};
        QVERIFY(AnswersOnly(3, help));
        QVERIFY(AnswersOnly(2, version));
        QVERIFY(!AnswersOnly(3, run));
        QVERIFY(!AnswersOnly(3, afterEnd));
    }
};

} // namespace
} // namespace hm

QTEST_MAIN(hm::CommandLineTest)
#include "command_line_test.moc"
