// A private BOINC client with the demo project, and a settings folder for Hivemeter that watches
// it: what `./run --demo` starts. Also usable by hand.
//
//   hm_demo_peer --settings DIR
//
// Starts the client on a free loopback port in a temporary data folder, writes
// DIR/computers.ini (mode 0600) with one computer "Demo" pointing at it, prints "ready PORT" on
// standard output and keeps the client until it gets SIGTERM, SIGINT or SIGHUP, or its standard
// input closes when that is a pipe. Then the client is stopped and its data folder removed.
#include "core/foundation/version.h"
#include "core/settings/client_init.h"
#include "core/settings/ini_file.h"
#include "peer/boinc_peer.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

std::string RandomPassword()
{
    std::random_device source;
    static constexpr char kLetters[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string password;
    for (int i = 0; i < 24; ++i) {
        password.push_back(kLetters[source() % (sizeof kLetters - 1)]);
    }
    return password;
}

bool WriteSettings(const std::string& folder, int port, const std::string& password)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    hm::TIniFile computers(folder + "/computers.ini", 0600);
    hm::TClientInit demo;
    demo.Name = "Demo";
    demo.Host = "127.0.0.1";
    demo.Port = port;
    demo.Password = password;
    demo.Write(computers, "path0");
    computers.WriteBool("path0", "active", true);
    // The demo's finished tasks are logged beside its settings, not among the user's logs.
    hm::TIniFile program(folder + "/hivemeter.ini", 0600);
    program.WriteString("Program", "Version", hm::ProgramVersion());
    program.WriteString("Program", "LogPath", folder + "/logs/");
    program.WriteInteger("Program", "Width", 1024);
    program.WriteInteger("Program", "Height", 640);
    // The demo opens on its tasks (the third tab: Projects, Hosts, Tasks).
    program.WriteInteger("Program", "Tab", 2);
    return computers.UpdateFile() && program.UpdateFile();
}

bool StdinIsPipe()
{
    struct stat info
    {};
    return ::fstat(STDIN_FILENO, &info) == 0 && S_ISFIFO(info.st_mode);
}

} // namespace

int main(int argc, char** argv)
{
    std::string settings;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--settings") {
            settings = argv[i + 1];
        }
    }
    if (settings.empty()) {
        std::fprintf(stderr, "usage: %s --settings DIR\n", argv[0]);
        return 2;
    }
    if (hm::test::TBoincPeer::ClientPath().empty()) {
        std::fprintf(stderr, "The BOINC client (Debian package boinc-client) is not installed.\n");
        return 1;
    }
    struct sigaction action
    {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(number, &action, nullptr);
    }

    hm::test::TBoincPeerOptions options;
    options.demo = true;
    options.password = RandomPassword();
    hm::test::TBoincPeer peer(options);
    std::string error;
    if (!peer.Start(error)) {
        std::fprintf(stderr, "The demo BOINC client did not start: %s\n", error.c_str());
        return 1;
    }
    if (!WriteSettings(settings, peer.Port(), options.password)) {
        std::fprintf(stderr, "Couldn't write the settings in %s\n", settings.c_str());
        return 1;
    }
    std::printf("ready %d\n", peer.Port());
    std::fflush(stdout);

    const bool watchStdin = StdinIsPipe();
    while (g_stop == 0 && peer.Running()) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (watchStdin && ::poll(&input, 1, 200) > 0) {
            char byte = 0;
            if (::read(STDIN_FILENO, &byte, 1) <= 0) {
                break;
            }
        } else if (!watchStdin) {
            ::usleep(200 * 1000);
        }
    }
    peer.Stop();
    return 0;
}
