/*
 * Implements a tracker that only checks whether a client answers, on a thread of its own, and
 * publishes the outcome in atomics that other threads read. SetActive and the setters make the
 * shared command connection and start or restart the thread; StartProbe hands the thread a copy of
 * the settings, and StopProbe requests a stop, interrupts the check's own connection under
 * m_probeMutex and joins. Each round opens that connection, authenticates, asks for the version
 * and the status, then publishes; between rounds the thread sleeps in Wait for the online or
 * offline interval, which ForceRefresh can cut short.
 */
#include "core/computers/probe_tracker.h"

#include "core/foundation/xml_parser.h"
#include "core/model/client_info.h"
#include "core/rpc/rpc_client.h"

#include <algorithm>

namespace hm {

namespace {

using namespace std::chrono_literals;
using TSteady = std::chrono::steady_clock;

// Used as both the connect and the read time-out of every connection made here.
constexpr int kTimeout = 6000; // connect and read, milliseconds

std::shared_ptr<TRpcClient> MakeCommandConnection(const TClientInit& settings)
{
    return std::make_shared<TRpcClient>(settings.Host, settings.Port, settings.Password, false, kTimeout, kTimeout);
}

// The client's version from an exchange_versions reply; -1 without one.
double ServerVersion(std::string reply)
{
    TXMLParser parser(std::move(reply));
    TXMLItem item;
    // major starts at -1 so a reply without a major inside server_version gives -1; minor and
    // release default to 0.
    std::int32_t major = -1;
    std::int32_t minor = 0;
    std::int32_t release = 0;
    bool inside = false;
    while (!parser.NextItem(item)) {
        if (TXMLParser::Matches(item, "server_version")) {
            inside = true;
        } else if (TXMLParser::Matches(item, "/server_version")) {
            break;
        } else if (inside) {
            // The || chain stops at the first tag the item matches, so each item fills at most one
            // field.
            parser.ReadInteger(item, "major", major) || parser.ReadInteger(item, "minor", minor) ||
                parser.ReadInteger(item, "release", release);
        }
    }
    if (major < 0) {
        return -1;
    }
    // Version 7.24.1 gives 7 + 0.24 + 0.0001 = 7.2401, which orders correctly while minor and
    // release stay below 100.
    return major + minor / 100.0 + release / 10000.0;
}

} // namespace

TProbeTracker::TProbeTracker(const TClientInit& settings)
    : m_settings(settings), m_startDelay(settings.StartDelay), m_offlineInterval(settings.Intervals.Offline),
      m_onlineInterval(settings.Intervals.Online)
{}

TProbeTracker::~TProbeTracker()
{
    // The thread captures `this`, so it must be joined before any member is destroyed.
    StopProbe();
}

void TProbeTracker::SetActive(bool active)
{
    // Repeating the current value leaves thread and connections untouched.
    if (active == m_active) {
        return;
    }
    m_active = active;
    if (active) {
        // The shared command connection exists before the thread starts; the check opens a
        // separate connection of its own.
        m_rpc = MakeCommandConnection(m_settings);
        StartProbe();
    } else {
        // The thread is joined before the flags are cleared, so a late Publish cannot set them
        // again.
        StopProbe();
        m_rpc.reset();
        m_online = false;
        m_authorized = false;
        m_newData = false;
    }
}

void TProbeTracker::SetHost(const std::string& host)
{
    m_settings.Host = host;
    // Restart does nothing while inactive; the new value is used on the next SetActive(true).
    Restart();
}

void TProbeTracker::SetPort(int port)
{
    m_settings.Port = port;
    Restart();
}

void TProbeTracker::SetPass(const std::string& pass)
{
    m_settings.Password = pass;
    Restart();
}

void TProbeTracker::SetIntervals(const TIntervals& intervals)
{
    m_settings.Intervals = intervals;
    // The thread reads these atomics before each wait, so new intervals apply after the current
    // wait without a restart.
    m_offlineInterval = intervals.Offline;
    m_onlineInterval = intervals.Online;
}

void TProbeTracker::Restart()
{
    if (!m_active) {
        return;
    }
    // The connection is replaced only after the join; a job holding the old shared_ptr keeps that
    // object alive.
    StopProbe();
    m_rpc = MakeCommandConnection(m_settings);
    StartProbe();
}

bool TProbeTracker::Suspended() const
{
    if (!Online()) {
        return false;
    }
    // Run mode 3 counts as suspended whatever the reason.
    if (m_runMode.load() == 3) {
        return true;
    }
    const int reason = m_suspendReason.load();
    // Reason 0 gives false, and any positive reason other than 64 gives true.
    if (reason == 0) {
        return false;
    }
    if (reason > 0 && reason != 64) {
        return true;
    }
    // Reason unknown, or only throttling: suspended when the client has not answered for a while.
    const auto allowed = std::chrono::milliseconds(std::max(m_onlineInterval.load(), 60) * 1100);
    // m_lastAnswer holds clock ticks, rebuilt into a time point here; with an online interval of
    // 30 s the floor of 60 applies, 60 * 1100 = 66000 ms, so 66 s without an answer count as
    // suspended.
    const TSteady::time_point last{TSteady::duration(m_lastAnswer.load())};
    return TSteady::now() > last + allowed;
}

void TProbeTracker::ForceRefresh()
{
    if (!m_active) {
        return;
    }
    {
        // Setting m_force under m_waitMutex keeps the notify from slipping in between Wait testing
        // its predicate and going to sleep.
        std::lock_guard lock(m_waitMutex);
        m_force = true;
    }
    m_wake.notify_all();
}

bool TProbeTracker::Update()
{
    // There is nothing to merge: Update only acknowledges the change flag and always reports
    // success.
    m_newData = false;
    return true;
}

void TProbeTracker::StartProbe()
{
    const int delay = m_startDelay;
    // Zeroing the delay applies it only to the first start; a Restart checks at once.
    m_startDelay = 0;
    // The lambda copies m_settings, so later changes reach the thread only through a restart.
    m_thread = std::jthread([this, target = m_settings, delay](std::stop_token stop) { Run(stop, target, delay); });
}

void TProbeTracker::StopProbe()
{
    if (!m_thread.joinable()) {
        return;
    }
    m_thread.request_stop();
    {
        std::lock_guard lock(m_probeMutex);
        if (m_probe != nullptr) {
            // Interrupt breaks a connect or read that would otherwise hold up the join for a whole
            // time-out; the lock keeps m_probe from being cleared meanwhile.
            m_probe->Interrupt();
        }
    }
    m_thread.join();
}

bool TProbeTracker::Wait(std::stop_token stop, std::chrono::milliseconds span)
{
    std::unique_lock lock(m_waitMutex);
    m_wake.wait_for(lock, stop, span, [this] { return m_force.load(); });
    // Cleared after every wait, so a request made during a round causes exactly one early round.
    m_force = false;
    return !stop.stop_requested();
}

void TProbeTracker::Run(std::stop_token stop, TClientInit target, int startDelay)
{
    std::unique_ptr<TRpcClient> connection;
    // A delay of 0 or less checks at once; a stop during the delay skips every round.
    bool go = startDelay <= 0 || Wait(stop, std::chrono::seconds(startDelay));
    while (go) {
        Round(target, connection, stop);
        // A failed or unauthorized round drops the connection so the next one connects afresh;
        // while online and authorized it stays open between rounds.
        if (!m_online || !m_authorized) {
            std::lock_guard lock(m_probeMutex);
            m_probe = nullptr;
            connection.reset();
        }
        const int seconds = m_online ? m_onlineInterval.load() : m_offlineInterval.load();
        // The interval is read afresh and floored at 1 s, so 0 cannot make the loop spin.
        go = !stop.stop_requested() && Wait(stop, std::chrono::seconds(std::max(seconds, 1)));
    }
    std::lock_guard lock(m_probeMutex);
    // Cleared on exit while `connection` still lives; it is destroyed only when Run returns.
    m_probe = nullptr;
}

void TProbeTracker::Round(const TClientInit& target, std::unique_ptr<TRpcClient>& connection, std::stop_token stop)
{
    if (!connection) {
        // Not opened by the constructor: the connect may only start once it can be interrupted.
        auto made = std::make_unique<TRpcClient>(target.Host, target.Port, target.Password, false, kTimeout, kTimeout);
        made->SetStayOpen(true);
        // Published under m_probeMutex so StopProbe sees either no connection or a complete one.
        std::lock_guard lock(m_probeMutex);
        connection = std::move(made);
        m_probe = connection.get();
    }
    if (stop.stop_requested() || !connection->Open()) {
        Publish(false, false);
        return;
    }
    const bool authorized = connection->Authenticate(target.Password);
    if (connection->Timeout() || !authorized || stop.stop_requested()) {
        // A refused password with a reply counts as online but unauthorized; a time-out counts as
        // offline.
        Publish(!connection->Timeout(), false);
        return;
    }
    const double version = ServerVersion(connection->Call("<exchange_versions/>\n"));
    if (connection->Timeout() || stop.stop_requested()) {
        Publish(false, false);
        return;
    }
    TClientInfo info;
    TXMLParser parser(connection->Call("<get_cc_status/>\n"));
    // A timed-out or unparsable status leaves haveStatus false, and the modes and reason are
    // stored as -1.
    const bool haveStatus = !connection->Timeout() && info.ParseStatus(parser);
    // Compared before the stores below, so only a new version, run mode or network mode raises
    // m_newData.
    const bool changed = version != m_version.load() || info.run_mode.current() != m_runMode.load() ||
                         info.network_mode.current() != m_networkMode.load();
    m_version = version;
    m_runMode = haveStatus ? info.run_mode.current() : -1;
    m_networkMode = haveStatus ? info.network_mode.current() : -1;
    m_suspendReason = haveStatus ? info.task_suspend_reason : -1;
    m_lastAnswer = TSteady::now().time_since_epoch().count();
    if (changed) {
        m_newData = true;
    }
    // Authorization is taken from the connection after the calls, not from the earlier
    // Authenticate result.
    Publish(!connection->Timeout(), connection->Authorized());
}

void TProbeTracker::Publish(bool online, bool authorized)
{
    // Only a change of either flag raises m_newData, so identical rounds do not signal the views.
    if (online != m_online.load() || authorized != m_authorized.load()) {
        m_newData = true;
    }
    m_online = online;
    m_authorized = authorized;
}

} // namespace hm
