// 500 computers against the client farm, run as a process of its own (tests/support):
// 1. every computer with 200 tasks refreshed every 5 seconds: the CPU time that all refresh
//    threads together spend per second, next to the CPU time the farm spends producing and
//    sending the same replies (a ratio);
// 2. the wall time to stop all 500 refreshes when every client takes connections and requests
//    but never answers (each thread blocked in a read). Target: under 2 seconds.
//
//   ./build/bench/farm [--computers N] [--tasks N] [--seconds S]
#include "core/state/rpc_state.h"
#include "farm_process.h"
#include "support/client_farm.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;
using namespace hm::bench;

double Seconds(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::vector<std::unique_ptr<hm::TRpcState>> MakeStates(const std::vector<int>& ports, hm::TIntervals intervals)
{
    std::vector<std::unique_ptr<hm::TRpcState>> states;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        states.push_back(std::make_unique<hm::TRpcState>(hm::TClientInit{
            .Name = "farm-" + std::to_string(i), .Host = "127.0.0.1", .Port = ports[i], .Intervals = intervals}));
        // First refreshes spread over the online interval, as computers started over time would be.
        states.back()->SetStartDelay(static_cast<int>(i % static_cast<std::size_t>(intervals.Online)));
    }
    return states;
}

std::vector<hm::TRpcState*> Pointers(const std::vector<std::unique_ptr<hm::TRpcState>>& states)
{
    std::vector<hm::TRpcState*> pointers;
    for (const auto& state : states) {
        pointers.push_back(state.get());
    }
    return pointers;
}

// A tracker's share of the work: take each finished refresh in by emptying it.
int TakeIn(const std::vector<std::unique_ptr<hm::TRpcState>>& states)
{
    int taken = 0;
    for (const auto& state : states) {
        hm::TStateLock lock = state->TryLock();
        if (lock && state->Updated()) {
            state->SetUpdated(false);
            ++taken;
        }
    }
    return taken;
}

void SteadyRefresh(int computers, int tasks, int seconds)
{
    TFarm farm(computers, tasks);
    if (farm.ports.size() != static_cast<std::size_t>(computers)) {
        std::printf("the farm did not start\n");
        return;
    }
    auto states = MakeStates(farm.ports, {15, 5});
    for (auto& state : states) {
        state->Start();
    }
    // Two rounds to warm up: connections made, buffers grown, replies cached.
    const auto warm = TClock::now() + 10s;
    while (TClock::now() < warm) {
        TakeIn(states);
        std::this_thread::sleep_for(100ms);
    }
    const double process0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double main0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
    const double farm0 = ProcessCpuSeconds(farm.pid);
    const auto start = TClock::now();
    int refreshes = 0;
    while (TClock::now() - start < std::chrono::seconds(seconds)) {
        refreshes += TakeIn(states);
        std::this_thread::sleep_for(100ms);
    }
    const double wall = std::chrono::duration<double>(TClock::now() - start).count();
    const double refresh = (Seconds(CLOCK_PROCESS_CPUTIME_ID) - process0) - (Seconds(CLOCK_THREAD_CPUTIME_ID) - main0);
    const double served = ProcessCpuSeconds(farm.pid) - farm0;
    int online = 0;
    for (const auto& state : states) {
        online += state->online() ? 1 : 0;
    }
    hm::TRpcState::StopAll(Pointers(states));
    std::printf("steady refresh: %d computers x %d tasks, every 5 s, %.1f s measured, %d online\n", computers, tasks,
                wall, online);
    std::printf("  refreshes taken in: %.1f per second (expected %.1f)\n", refreshes / wall, computers / 5.0);
    std::printf("  CPU of all refresh threads: %.3f s per second\n", refresh / wall);
    std::printf("  CPU of the farm producing the replies: %.3f s per second\n", served / wall);
    if (served > 0) {
        std::printf("  ratio refresh / farm: %.2f\n", refresh / served);
    }
}

void StopUnreachable(int computers)
{
    TFarm farm(computers, 1, {"--silent"});
    if (farm.ports.size() != static_cast<std::size_t>(computers)) {
        std::printf("the farm did not start\n");
        return;
    }
    auto states = MakeStates(farm.ports, {15, 5});
    for (auto& state : states) {
        state->SetStartDelay(0);
        state->Start();
    }
    // Every thread connects, asks for the nonce and waits up to 6 s for an answer.
    std::this_thread::sleep_for(2500ms);
    int busy = 0;
    for (const auto& state : states) {
        busy += state->running_update() ? 1 : 0;
    }
    const auto start = TClock::now();
    hm::TRpcState::StopAll(Pointers(states));
    const double wall = std::chrono::duration<double>(TClock::now() - start).count();
    std::printf("stop all: %d computers whose clients never answer (%d blocked in a request): %.3f s "
                "(target under 2 s)\n",
                computers, busy, wall);
}

} // namespace

int main(int argc, char** argv)
{
    int computers = 500;
    int tasks = 200;
    int seconds = 30;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--computers") {
            computers = value;
        } else if (name == "--tasks") {
            tasks = value;
        } else if (name == "--seconds") {
            seconds = value;
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    hm::test::RaiseOpenFileLimit();
    SteadyRefresh(computers, tasks, seconds);
    StopUnreachable(computers);
    return 0;
}
