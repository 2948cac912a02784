#pragma once

#include <string>
#include <vector>

namespace hm {

inline constexpr int kDefaultMetricsPort = 9787;

// The command line of the collector.
struct TCollectorOptions
{
    bool help = false;
    bool version = false;
    bool metrics = true;
    std::string metricsAddress = "127.0.0.1";
    int metricsPort = kDefaultMetricsPort;
    std::string tokenFile;
    // What was wrong with the command line; empty when it was fine.
    std::string error;
};

// Reads the options; --config-dir and the debug switches (-d, -ds, -dr) are taken elsewhere and
// only skipped here.
TCollectorOptions ReadCollectorOptions(const std::vector<std::string>& arguments);

// Whether the address is this machine's loopback (127.0.0.0/8, ::1, "localhost").
bool IsLoopbackAddress(const std::string& address);

// The bearer token from a file that only its owner, the user running the collector, may read or
// write (mode 0600 or stricter); surrounding blanks and line ends are dropped. Empty, with
// `error` set, when the file is missing, too open, someone else's or empty.
std::string ReadTokenFile(const std::string& path, std::string& error);

std::string CollectorUsage();

} // namespace hm
