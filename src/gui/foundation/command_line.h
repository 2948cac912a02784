#pragma once

#include <QString>
#include <QStringList>

// The desktop program's command line: --config-dir DIR, the debug switches -d, -ds and -dr,
// --demo, --help and --version (and --settings-folder for scripts).
namespace hm {

struct TCommandLine
{
    enum TAnswer
    {
        Run,     // start the desktop
        Help,    // print `text` and end
        Version, // print `text` and end
        Error,   // print `text` to standard error and end with status 2
    };
    TAnswer answer = Run;
    QString text;
    // The debug switches: -d both, -ds the trace, -dr the dumps (also --ds, --dr, and in capitals).
    bool trace = false;
    bool dump = false;
};

// Whether the arguments ask only for a text on the terminal (help, version): the program then
// needs no window, so it can answer without a display.
bool AnswersOnly(int argc, const char* const* argv);

// Reads the arguments, the program's name first. The help's own texts ("Usage:") come from Qt's
// catalogue, so the application object should exist and the translations be set up.
TCommandLine ReadCommandLine(const QStringList& arguments);

// Prints what the command line answers; the exit status.
int PrintAnswer(const TCommandLine& line);

} // namespace hm
