/*
 * Turns the collector's command line into a TCollectorOptions, reading the first mistake into its
 * error field instead of stopping the program. A metrics address outside loopback is refused
 * unless a token file is named. ReadTokenFile loads the bearer token after checking that the file
 * is a regular file owned by the running user and closed to group and others. CollectorUsage
 * renders the help text with the default port filled in.
 */
#include "collector/collector_options.h"

#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"

#include <charconv>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hm {

TCollectorOptions ReadCollectorOptions(const std::vector<std::string>& arguments)
{
    TCollectorOptions options;
    // Takes a value written either as "--name=value" or as the next argument; in the second form
    // it advances the caller's index past the value. With neither, it records "needs a value" and
    // returns false.
    const auto value = [&](std::size_t& i, const std::string& name, std::string& into) {
        const std::string& argument = arguments[i];
        if (argument.starts_with(name + "=")) {
            into = argument.substr(name.size() + 1);
            return true;
        }
        if (i + 1 < arguments.size()) {
            into = arguments[++i];
            return true;
        }
        options.error = StrFormat(_("%s needs a value"), name.c_str());
        return false;
    };
    // The loop ends at the first error, so only the first mistake is reported.
    for (std::size_t i = 0; i < arguments.size() && options.error.empty(); ++i) {
        const std::string& argument = arguments[i];
        // Matches the bare option and its "=value" form, so "--metrics-port" and
        // "--metrics-port=9100" both select the port branch.
        const auto is = [&argument](const char* name) {
            return argument == name || argument.starts_with(std::string(name) + "=");
        };
        std::string text;
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "--no-metrics") {
            options.metrics = false;
        } else if (is("--metrics-address")) {
            (void)value(i, "--metrics-address", options.metricsAddress);
        } else if (is("--metrics-token-file")) {
            (void)value(i, "--metrics-token-file", options.tokenFile);
        } else if (is("--metrics-port")) {
            if (value(i, "--metrics-port", text)) {
                int port = 0;
                // The whole text must be a number: "80x" stops early and fails the end check, "0"
                // and "70000" fail the range check.
                const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
                if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
                    options.error = _("--metrics-port takes a port number from 1 to 65535");
                } else {
                    options.metricsPort = port;
                }
            }
        } else if (is("--config-dir")) {
            (void)value(i, "--config-dir", text); // read by the settings paths
        } else if (argument == "-d" || argument == "-ds" || argument == "-dr" || argument == "-D" ||
                   argument == "-DS" || argument == "-DR") {
            // the debug switches
        } else {
            // Anything unrecognised, including a stray value left after an "=value" option, is an
            // error.
            options.error = StrFormat(_("unknown option %s"), argument.c_str());
        }
    }
    // Only checked when metrics are on; with --no-metrics any address is accepted since nothing
    // listens.
    if (options.error.empty() && options.metrics && !IsLoopbackAddress(options.metricsAddress) &&
        options.tokenFile.empty()) {
        options.error = _("--metrics-address other than loopback needs --metrics-token-file");
    }
    return options;
}

bool IsLoopbackAddress(const std::string& address)
{
    if (address == "localhost" || address == "::1") {
        return true;
    }
    in_addr v4{};
    return ::inet_pton(AF_INET, address.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

std::string ReadTokenFile(const std::string& path, std::string& error)
{
    // O_NOFOLLOW refuses a symbolic link at the path, and the checks below use fstat on the open
    // descriptor, so they test the very file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = StrFormat(_("cannot open the token file %s"), path.c_str());
        return {};
    }
    struct stat info
    {};
    std::string token;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = StrFormat(_("the token file %s is no regular file"), path.c_str());
    } else if ((info.st_mode & 077) != 0 || info.st_uid != ::getuid()) {
        error = StrFormat(_("the token file %s must be the user's own with mode 0600"), path.c_str());
    } else {
        char buffer[4096];
        ssize_t got = 0;
        // Reading stops at end of file, on a read error, or once 65536 bytes or more have been
        // gathered.
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && token.size() < 65536) {
            token.append(buffer, std::size_t(got));
        }
        // Trims blanks and line ends at both ends only: "  abc\n" keeps positions 2 to 4, giving
        // "abc"; blanks inside the token remain.
        const std::size_t first = token.find_first_not_of(" \t\r\n");
        token = first == std::string::npos ? std::string()
                                           : token.substr(first, token.find_last_not_of(" \t\r\n") - first + 1);
        if (token.empty()) {
            error = StrFormat(_("the token file %s is empty"), path.c_str());
        }
    }
    ::close(fd);
    // On any error the token is withheld even if some text was read, so callers can rely on empty
    // meaning failure.
    return error.empty() ? token : std::string();
}

std::string CollectorUsage()
{
    // The text is translated before formatting, so a translation must keep the single %d that
    // takes the default port.
    return StrFormat(_("Usage: hivemeter-collector [options]\n"
                       "Watches the BOINC clients of the Hivemeter settings without a window: logs their finished\n"
                       "tasks to the daily result logs and serves Prometheus metrics.\n"
                       "\n"
                       "  --config-dir DIR          the settings folder (default: as the desktop program)\n"
                       "  --metrics-port PORT       port of the metrics endpoint /metrics (default %d)\n"
                       "  --metrics-address ADDR    address to listen on (default 127.0.0.1); another address\n"
                       "                            than loopback needs --metrics-token-file\n"
                       "  --metrics-token-file F    a file (mode 0600) with the bearer token scrapers must send\n"
                       "  --no-metrics              no metrics endpoint\n"
                       "  -d, -ds, -dr              write debug.txt (and state dumps with -d and -dr)\n"
                       "  --help                    this text\n"
                       "  --version                 the program's version\n"
                       "\n"
                       "SIGHUP reads the computers again (as does a change of computers.ini); SIGTERM and SIGINT\n"
                       "stop the collector.\n"),
                     kDefaultMetricsPort);
}

} // namespace hm
