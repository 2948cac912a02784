#pragma once

#include "core/foundation/time_utils.h"
#include "core/history/result_writer.h"
#include "core/settings/client_init.h"
#include "core/state/rpc_state.h"
#include "core/state/state_container.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace hm {

class TResultLoggers;
class TRpcClient;

struct TClientOptions
{
    // Where the loggers of the log folders come from; none: the process's (DefaultResultLoggers).
    TResultLoggers* Loggers = nullptr;
    // The local date and time; empty: the system's.
    std::function<TDateTime()> Clock;
};

// The long-lived state of one computer's client: the command connection, the background refresh
// and, at every update on the desktop's thread, the merge of the refresh's data into this
// container. It follows every task to its end and hands the finished ones to its result writer.
class TClient final : public TStateContainer
{
public:
    explicit TClient(const TClientInit& settings, TClientOptions options = {});
    ~TClient() override;

    // Makes the command connection (6 s time-outs) and the refresh state, which waits the start
    // delay and then refreshes at the intervals; off frees the refresh (stopping it), then the
    // connection. What was learnt stays.
    void SetActive(bool active);
    bool Active() const { return m_active; }

    // New name, host, port, password or intervals; the start delay counts from the next
    // activation. The refresh and the command connection follow.
    void Reconfigure(const TClientInit& settings);
    const TClientInit& Settings() const { return m_settings; }

    // The refresh has data that Update has not taken in; false while inactive.
    bool updated() const;
    // New messages arrived since the last call.
    bool msgs_updated();
    bool online() const;
    bool authorized() const;
    // The client does not compute: off while offline; computing mode "never"; a suspend reason
    // other than CPU throttling; with no or only a throttling reason, data older than 1.1 times
    // the longer of the online interval and the venue's disk interval (60 s without
    // preferences). A failure to tell counts as suspended.
    bool suspended() const;
    // Seconds east of UTC of the client's host; this machine's while the host is unknown.
    std::int32_t timezone() const;
    // major + minor / 100 + release / 10000; -1 while unknown.
    double ClientVersion() const;
    // The current computing and network modes: 1 always, 2 auto, 3 never, -1 unknown.
    int RunMode() const;
    int NetworkMode() const;
    // Cuts the refresh's wait short.
    void ForceRefresh();
    // Where the refresh last reached the client ("address:port"); empty while unknown.
    std::string PeerAddress() const;

    TResultWriter& Writer() { return m_writer; }
    // Skips its turn while a refresh runs; otherwise clears the marks (online and authorized
    // only), merges, derives the display states, logs (online, authorized and computing only),
    // drops what the client no longer lists and, with the dump switch, writes the state. A task
    // that ended and is gone from the client's list while nothing is logged stays until it is.
    // False when a step failed.
    bool Update();

    // The connection for commands and jobs; none while inactive. Shared, so that a job that
    // borrowed it keeps it alive after the computer is switched off or removed.
    std::shared_ptr<TRpcClient> CommandConnection() const { return m_rpc; }
    // The refresh; none while inactive.
    TRpcState* RefreshState() const { return m_state.get(); }

private:
    void KeepUnloggedEnded();
    void DumpState() const;

    TClientInit m_settings;
    TClientOptions m_options;
    bool m_active = false;
    TResultWriter m_writer;
    std::shared_ptr<TRpcClient> m_rpc;
    std::unique_ptr<TRpcState> m_state;
};

} // namespace hm
