// One request and a 2 MB reply through TRpcClient against an in-process server on loopback, next
// to the bare transfer of the same bytes over a loopback socket (the anchor): send the request,
// recv into a buffer that is kept, look for the terminator in what arrived. The ratio of the two
// is printed at the end; the target is 1.2 at most.
#include "core/rpc/rpc_client.h"
#include "peer/loopback.h"
#include "support/state_generator.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const std::string kBody = "<get_state/>";
const std::string kRequest = "<boinc_gui_rpc_request>\n" + kBody + "</boinc_gui_rpc_request>\x03";

// About 2 MB: a generated client state with 1,050 tasks.
const std::string& Reply()
{
    static const std::string reply = hm::test::GenerateStateReply({.projects = 4, .results = 1050}) + '\x03';
    return reply;
}

// Answers every request on every connection with the same reply; one connection at a time.
class TReplyServer
{
public:
    TReplyServer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = hm::test::Loopback(0);
        socklen_t length = sizeof address;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 4) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("reply server");
            std::abort();
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~TReplyServer()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    int Port() const { return m_port; }

private:
    void Run()
    {
        while (!m_stop) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            char chunk[4096];
            bool open = true;
            while (open && !m_stop) {
                const ssize_t received = ::recv(fd, chunk, sizeof chunk, 0);
                open = received > 0;
                if (open && std::memchr(chunk, '\x03', static_cast<std::size_t>(received)) != nullptr) {
                    const std::string& reply = Reply();
                    for (std::size_t sent = 0; open && sent < reply.size();) {
                        const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                        open = n > 0;
                        sent += open ? static_cast<std::size_t>(n) : 0;
                    }
                }
            }
            ::close(fd);
        }
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TReplyServer& Server()
{
    static TReplyServer server;
    return server;
}

void BareTransfer(benchmark::State& state)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = hm::test::Loopback(Server().Port());
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        state.SkipWithError("cannot connect");
        return;
    }
    std::vector<char> buffer(Reply().size() + 65536);
    std::size_t size = 0;
    for (auto _ : state) {
        if (::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kRequest.size())) {
            state.SkipWithError("send failed");
            break;
        }
        size = 0;
        for (;;) {
            const ssize_t received = ::recv(fd, buffer.data() + size, buffer.size() - size, 0);
            if (received <= 0) {
                state.SkipWithError("recv failed");
                break;
            }
            const bool done = std::memchr(buffer.data() + size, '\x03', static_cast<std::size_t>(received)) != nullptr;
            size += static_cast<std::size_t>(received);
            if (done) {
                break;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Reply().size()));
}

// The reply as a new string each time: its memory is taken and cleared for every reply.
void RpcClientCall(benchmark::State& state)
{
    hm::TRpcClient client("127.0.0.1", Server().Port(), "", true, 5000, 5000);
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string reply = client.Call(kBody);
        size = reply.size();
        benchmark::DoNotOptimize(reply.data());
    }
    if (size + 1 != Reply().size()) {
        state.SkipWithError("the reply was not returned whole");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Reply().size()));
}

// The last reply handed back, as a refresh that repeats its requests does.
void RpcClientCallReusing(benchmark::State& state)
{
    hm::TRpcClient client("127.0.0.1", Server().Port(), "", true, 5000, 5000);
    std::string reply;
    for (auto _ : state) {
        client.Call(kBody, reply);
        benchmark::DoNotOptimize(reply.data());
    }
    if (reply.size() + 1 != Reply().size()) {
        state.SkipWithError("the reply was not returned whole");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Reply().size()));
}

// Keeps each benchmark's best time per iteration over its repetitions (the run least disturbed by
// whatever else the machine does), to print the ratio after the table.
class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                auto [entry, added] = m_times.emplace(run.run_name.function_name, run.GetAdjustedRealTime());
                entry->second = std::min(entry->second, run.GetAdjustedRealTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatio() const
    {
        const auto bare = m_times.find("BareTransfer");
        if (bare == m_times.end() || bare->second <= 0) {
            return;
        }
        for (const char* name : {"RpcClientCall", "RpcClientCallReusing"}) {
            const auto rpc = m_times.find(name);
            if (rpc != m_times.end()) {
                std::printf("%s / BareTransfer of %zu bytes: %.3f (target: 1.2 at most)\n", name, Reply().size(),
                            rpc->second / bare->second);
            }
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

BENCHMARK(BareTransfer)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(10);
BENCHMARK(RpcClientCall)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(10);
BENCHMARK(RpcClientCallReusing)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(0.3)->Repetitions(10);

int main(int argc, char** argv)
{
    // Repetitions of the two alternate, so that a busy moment of the machine does not fall on
    // one side only.
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> arguments = {argv[0], interleave.data()};
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(argv[i]);
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    Reply();
    Server();
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio();
    benchmark::Shutdown();
    return 0;
}
