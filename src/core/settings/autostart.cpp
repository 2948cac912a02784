/*
 * Builds the text of an XDG autostart entry from a command's arguments, and writes or removes that
 * file. DesktopExecLine joins the arguments with spaces after DesktopExecArgument has quoted each
 * one. Quoting takes two passes: Exec-field quoting first, then string-value escaping over the
 * result. AutostartEntryText puts the line into a fixed entry, and WriteAutostartEntry hands that
 * entry to WriteFileAtomic with mode 0644.
 */
#include "core/settings/autostart.h"

#include "core/foundation/file_io.h"

#include <cerrno>

#include <unistd.h>

namespace hm {

namespace {

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

} // namespace

std::string DesktopExecArgument(std::string_view argument)
{
    std::string quoted;
    // An empty argument is quoted so that it stays an argument (""), rather than vanishing between
    // two spaces.
    const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
    if (quote) {
        quoted += '"';
    }
    for (const char c : argument) {
        // Only these four characters need a backslash inside double quotes. Outside quotes none of
        // them can occur, since each is in kReserved.
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            quoted += '\\';
        }
        quoted += c;
        // The percent sign is doubled whether quoted or not, so that it is not read as a field
        // code: "50%" becomes "50%%".
        if (c == '%') {
            quoted += '%';
        }
    }
    if (quote) {
        quoted += '"';
    }
    // The Exec key is a string value: its own escapes apply on top of the quoting.
    std::string value;
    // Every backslash from the first pass is doubled here. For example, a"b becomes "a\"b" after
    // quoting and "a\\"b" in the value.
    for (const char c : quoted) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

std::string DesktopExecLine(const std::vector<std::string>& command)
{
    std::string line;
    for (const auto& argument : command) {
        if (!line.empty()) {
            line += ' ';
        }
        line += DesktopExecArgument(argument);
    }
    return line;
}

std::string AutostartEntryText(const std::vector<std::string>& command)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Hivemeter\n"
           "Comment=Watches BOINC clients\n"
           "Exec=" +
           DesktopExecLine(command) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool WriteAutostartEntry(const std::string& file, const std::vector<std::string>& command)
{
    return WriteFileAtomic(file, AutostartEntryText(command), 0644);
}

bool RemoveAutostartEntry(const std::string& file)
{
    // errno is read only when unlink fails. ENOENT means there was no entry, which already counts
    // as success.
    return ::unlink(file.c_str()) == 0 || errno == ENOENT;
}

} // namespace hm
