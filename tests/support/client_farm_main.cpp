// The client farm as a process of its own, for benchmarks that measure the farm apart from its
// callers and for trying the desktop program against many clients by hand.
//
//   hm_client_farm [--clients N] [--tasks N] [--projects N] [--messages N] [--transfers N] [--static]
//                  [--running-only] [--password PW] [--silent] [--slow MS]
//                  [--version MAJOR.MINOR.RELEASE]
//
// --messages sets how many messages each client has at the start (a changing farm adds one at
// each state it serves). --running-only: only the running tasks (a quarter) change between states,
// and no message is added. --transfers sets how many file transfers each client lists (2).
//
// Prints "ports P1 P2 ..." and then "ready" on standard output and serves until its standard
// input closes or it gets SIGTERM or SIGINT.
#include "support/client_farm.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

bool Parse(int argc, char** argv, hm::test::TFarmOptions& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (name == "--static") {
            options.changing = false;
        } else if (name == "--running-only") {
            options.onlyRunningMove = true;
        } else if (name == "--silent") {
            options.behaviour = hm::test::TFarmBehaviour::Silent;
        } else if (value == nullptr) {
            return false;
        } else if (name == "--clients") {
            options.clients = std::atoi(value);
        } else if (name == "--tasks") {
            options.tasksPerClient = std::atoi(value);
        } else if (name == "--projects") {
            options.projects = std::atoi(value);
        } else if (name == "--messages") {
            options.messages = std::atoi(value);
        } else if (name == "--transfers") {
            options.transfers = std::atoi(value);
        } else if (name == "--password") {
            options.password = value;
        } else if (name == "--slow") {
            options.behaviour = hm::test::TFarmBehaviour::Slow;
            options.slowDelay = std::chrono::milliseconds(std::atoi(value));
        } else if (name == "--version") {
            if (std::sscanf(value, "%d.%d.%d", &options.major, &options.minor, &options.release) != 3) {
                return false;
            }
        } else {
            return false;
        }
        if (name != "--static" && name != "--silent" && name != "--running-only") {
            ++i;
        }
    }
    return options.clients > 0 && options.tasksPerClient >= 0 && options.messages >= 0 && options.transfers >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    hm::test::TFarmOptions options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--clients N] [--tasks N] [--projects N] [--messages N] [--transfers N] [--static] "
                     "[--running-only] "
                     "[--password PW] "
                     "[--silent] [--slow MS] [--version MAJOR.MINOR.RELEASE]\n",
                     argv[0]);
        return 2;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    hm::test::TClientFarm farm(options);
    std::string error;
    if (!farm.Start(error)) {
        std::fprintf(stderr, "cannot start the farm: %s\n", error.c_str());
        return 1;
    }
    std::string line = "ports";
    for (int port : farm.Ports()) {
        line += " " + std::to_string(port);
    }
    std::printf("%s\nready\n", line.c_str());
    std::fflush(stdout);
    while (g_stop == 0) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 200) > 0) {
            char byte = 0;
            if (::read(STDIN_FILENO, &byte, 1) <= 0) {
                break;
            }
        }
    }
    farm.Stop();
    return 0;
}
