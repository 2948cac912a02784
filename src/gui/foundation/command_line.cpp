/*
 * Reads the desktop program's arguments with QCommandLineParser and turns them into a
 * TCommandLine: the debug switches, plus an answer that says whether to run, print help or the
 * version, or report an error. AnswersOnly checks the raw argv before any Qt object exists.
 * PrintAnswer then writes the text and gives the exit status.
 */
#include "gui/foundation/command_line.h"

#include "core/foundation/version.h"
#include "gui/foundation/qt_text.h"

#include <QCommandLineParser>
#include <cstdio>
#include <string_view>

namespace hm {

bool AnswersOnly(int argc, const char* const* argv)
{
    // Scanning starts after the program's name and stops at "--". A null entry is treated as
    // empty. For example, "hivemeter --config-dir x -v" gives true.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
        if (argument == "--") {
            break;
        }
        // Only exact matches count. Options with values attached are not recognised here.
        for (const std::string_view option : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) {
            if (argument == option) {
                return true;
            }
        }
    }
    return false;
}

TCommandLine ReadCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(Tr("Watches any number of BOINC clients at once."));
    // "-ds" is one switch, not "-d -s".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOption({QStringLiteral("config-dir"),
                      Tr("Keep the settings in DIR instead of ~/.config/hivemeter (or the folder of the program "
                         "when it holds a hivemeter.ini)."),
                      Tr("DIR")});
    parser.addOption({QStringLiteral("d"), Tr("Write a debug log (debug.txt) with a trace of the connections "
                                              "and dumps of the replies and states.")});
    parser.addOption({QStringLiteral("ds"), Tr("Write a debug log with a trace of the connections only.")});
    parser.addOption({QStringLiteral("dr"), Tr("Write a debug log with dumps of the replies and states only.")});
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  Tr("Watch a demo BOINC client with a demo project; started by ./run --demo "
                                     "in the source folder, which runs that client."));
    parser.addOption(demo);
    // The debug switches are compared regardless of case; --settings-folder serves scripts.
    for (const char* hidden : {"D", "DS", "DR", "settings-folder"}) {
        QCommandLineOption option(QString::fromLatin1(hidden), QString());
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    TCommandLine line;
    const bool parsed = parser.parse(arguments);
    const auto given = [&parser](const char* name) {
        return parser.isSet(QString::fromLatin1(name)) || parser.isSet(QString::fromLatin1(name).toUpper());
    };
    // The debug switches are read even when parsing failed or help was asked for.
    line.trace = given("d") || given("ds");
    line.dump = given("d") || given("dr");
    // Order of precedence: parse error, then help, then version, then a stray argument, then
    // --demo. With none of these the answer stays Run.
    if (!parsed) {
        line.answer = TCommandLine::Error;
        line.text = parser.errorText();
    } else if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        line.answer = TCommandLine::Help;
        line.text = parser.helpText();
    } else if (parser.isSet(version)) {
        line.answer = TCommandLine::Version;
        line.text = QStringLiteral("hivemeter %1\n").arg(QString::fromStdString(ProgramVersion()));
    } else if (!parser.positionalArguments().isEmpty()) {
        line.answer = TCommandLine::Error;
        line.text = Tr("Unexpected argument: %1").arg(parser.positionalArguments().first());
    } else if (parser.isSet(demo)) {
        line.answer = TCommandLine::Error;
        line.text = Tr("The demo is started by ./run --demo in the source folder.");
    }
    return line;
}

int PrintAnswer(const TCommandLine& line)
{
    switch (line.answer) {
    case TCommandLine::Run:
        break;
    case TCommandLine::Help:
    case TCommandLine::Version:
        // Help and version go to standard output with status 0.
        std::fputs(line.text.toLocal8Bit().constData(), stdout);
        return 0;
    case TCommandLine::Error:
        // Errors go to standard error with a hint to try --help, and end with status 2.
        std::fprintf(stderr, "hivemeter: %s\n%s\n", line.text.toLocal8Bit().constData(),
                     Tr("Try 'hivemeter --help'.").toLocal8Bit().constData());
        return 2;
    }
    return 0;
}

} // namespace hm
