// What the headless collector costs next to the desktop program, both watching the same farm in
// the same run (500 computers with 200 tasks each by default, every client answering with changed
// values at each refresh, every 5 seconds): the CPU time of each process, every thread, as a
// share of one core; their resident memory; and how long the collector takes to answer
// GET /metrics (median and worst of 20).
//
//   ./build/bench/collector_cost [--computers N] [--tasks N] [--seconds S]
#include "farm_process.h"
#include "peer/loopback.h"
#include "support/sandbox.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#ifndef HM_HIVEMETER
#define HM_HIVEMETER "hivemeter"
#endif
#ifndef HM_COLLECTOR
#define HM_COLLECTOR "hivemeter-collector"
#endif

namespace {

using namespace std::chrono_literals;
using namespace hm::bench;

// The body's size of one GET /metrics; -1 when nothing answered.
long GetMetrics(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const char request[] = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    (void)::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    long total = 0;
    char buffer[1 << 16];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        total += got;
    }
    ::close(fd);
    return total;
}

struct TProcess
{
    pid_t pid = -1;
    int input = -1;
    std::FILE* output = nullptr;

    ~TProcess()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
            ForgetChild(pid);
        }
        if (input >= 0) {
            ::close(input);
        }
        if (output != nullptr) {
            std::fclose(output);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    const int clients = Arg(argc, argv, "--computers", 500);
    const int tasks = Arg(argc, argv, "--tasks", 200);
    const int seconds = Arg(argc, argv, "--seconds", 60);
    EndChildrenOnSignals();
    TFarm farm(clients, tasks);
    if (farm.ports.size() != static_cast<std::size_t>(clients)) {
        std::printf("the farm did not start\n");
        return 1;
    }
    hm::test::TSandbox sandbox;
    WriteSettings(sandbox.Path(), farm.ports);
    int lock = -1;
    const int port = hm::test::ReserveLoopbackPort(lock);
    ::close(lock);

    TProcess desktop;
    desktop.pid = Spawn({HM_HIVEMETER, "--config-dir", sandbox.Path()}, {"QT_QPA_PLATFORM=offscreen"}, &desktop.input,
                        &desktop.output);
    TProcess collector;
    collector.pid = Spawn({HM_COLLECTOR, "--config-dir", sandbox.Path(), "--metrics-port", std::to_string(port)}, {},
                          &collector.input, &collector.output);
    if (desktop.pid <= 0 || collector.pid <= 0) {
        std::printf("the programs did not start\n");
        return 1;
    }
    // Start-up, the first refresh of every computer, the first merges.
    std::this_thread::sleep_for(20s);
    const double desktopStart = ProcessCpuSeconds(desktop.pid);
    const double collectorStart = ProcessCpuSeconds(collector.pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double desktopCpu = ProcessCpuSeconds(desktop.pid) - desktopStart;
    const double collectorCpu = ProcessCpuSeconds(collector.pid) - collectorStart;
    const double desktopRss = ProcessResidentBytes(desktop.pid);
    const double collectorRss = ProcessResidentBytes(collector.pid);

    std::vector<double> renders;
    long bytes = 0;
    for (int i = 0; i < 20; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        bytes = GetMetrics(port);
        renders.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(renders.begin(), renders.end());
    std::printf("%d computers x %d tasks, %.0f s measured, load average %.2f\n", clients, tasks, wall, LoadAverage());
    std::printf("collector: %.2f%% of one core, resident %.1f MiB\n", collectorCpu / wall * 100,
                collectorRss / 1048576);
    std::printf("desktop:   %.2f%% of one core, resident %.1f MiB\n", desktopCpu / wall * 100, desktopRss / 1048576);
    std::printf("GET /metrics: %ld bytes, median %.1f ms, worst %.1f ms\n", bytes, renders[renders.size() / 2],
                renders.back());
    return 0;
}
