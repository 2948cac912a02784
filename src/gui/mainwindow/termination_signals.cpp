/*
 * Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the desktop thread through a socket pair.
 * The handler writes the signal number as one byte into one end. A socket notifier on the other
 * end reads that byte in the event loop and emits terminationRequested. The destructor puts the
 * default actions back before it closes both ends.
 */
#include "gui/mainwindow/termination_signals.h"

#include <QSocketNotifier>
#include <array>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace hm {

namespace {

std::array<int, 2> g_pipe{-1, -1};
constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

void OnSignal(int number)
{
    // The three signal numbers are small enough to fit in one byte whole.
    const auto byte = static_cast<unsigned char>(number);
    // Only async-signal-safe calls here; a full pipe loses the signal, which is then pending anyway.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
}

} // namespace

TTerminationSignals::TTerminationSignals(QObject* parent) : QObject(parent)
{
    // If the pair cannot be made, no handler is installed and the signals keep their default
    // action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe.data()) != 0) {
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        if (::read(g_pipe[1], &byte, 1) == 1) {
            emit terminationRequested(byte);
        }
    });
    struct sigaction action
    {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals) {
        ::sigaction(number, &action, nullptr);
    }
}

TTerminationSignals::~TTerminationSignals()
{
    for (const int number : kSignals) {
        ::signal(number, SIG_DFL);
    }
    delete m_notifier;
    for (int& fd : g_pipe) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

} // namespace hm
