#pragma once

#include "core/computers/computer_tracker.h"
#include "core/foundation/time_utils.h"
#include "core/state/rpc_state.h"
#include "core/state/state_container.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

namespace hm {

class TResult;
class TResultLogger;
class TResultLoggers;

struct TClientOptions
{
    // Where the loggers of the log folders come from; none: the process's (DefaultResultLoggers).
    TResultLoggers* Loggers = nullptr;
    // The local date and time; empty: the system's.
    std::function<TDateTime()> Clock;
};

// The long-lived state of one computer's client: the command connection, the background refresh
// and, at every update on the desktop's thread, the merge of the refresh's data into this
// container. It follows every task to its end and writes the finished ones to the result logs
// (once: the logs of the last 7 days are asked first), with progress traces and XML dossiers
// when asked to.
class TClient final : public TStateContainer, public TComputerTracker
{
public:
    TClient(TComputer* computer, const TClientInit& settings, TClientOptions options = {});
    ~TClient() override;

    // Makes the command connection (6 s time-outs) and the refresh state, which waits the start
    // delay and then refreshes at the intervals; off frees the refresh (stopping it), then the
    // connection. What was learnt stays.
    void SetActive(bool active) override;
    bool Active() const override { return m_active; }

    std::string Host() const override;
    void SetHost(const std::string& host) override;
    int Port() const override;
    void SetPort(int port) override;
    std::string Pass() const override;
    void SetPass(const std::string& pass) override;
    TIntervals Intervals() const override;
    void SetIntervals(const TIntervals& intervals) override;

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
    TLogFlags logflags() const { return m_logFlags; }
    const std::string& logpath() const { return m_logPath; }

    bool HasNewData() const override { return updated(); }
    bool Online() const override { return online(); }
    bool Authorized() const override { return authorized(); }
    bool Suspended() const override { return suspended(); }
    double ClientVersion() const override;
    int RunMode() const override;
    int NetworkMode() const override;
    void ForceRefresh() override;

    void SetLogging(TLogFlags flags, const std::string& logPath) override;
    // Skips its turn while a refresh runs; otherwise clears the marks (online and authorized
    // only), merges, derives the display states, logs (online, authorized and computing only),
    // drops what the client no longer lists and, with the dump switch, writes the state. False
    // when a step failed.
    bool Update() override;

    std::shared_ptr<TRpcClient> CommandConnection() const override { return m_rpc; }
    const THostInfo* HostInfo() const override { return host_info.get(); }
    bool HasProjectHostId(std::int32_t hostId) const override;
    bool HoldsRecord(std::uint64_t recordId) const override;
    const TStateContainer* State() const override { return this; }

    // The refresh; none while inactive.
    TRpcState* RefreshState() const { return m_state.get(); }

private:
    std::string ComputerName() const;
    void Notice(const std::string& text) const;
    void LogResults(TDateTime now);
    // The CSV line of one task, when it is due; true when it was written.
    bool LogCsv(TResult& result, TDateTime now, bool folderExists);
    bool LogDossier(TResult& result, TDateTime now);
    void LogProgress(const TResult& result);
    void DumpState() const;

    TClientInit m_settings;
    TClientOptions m_options;
    bool m_active = false;
    TLogFlags m_logFlags;
    std::string m_logPath;
    std::shared_ptr<TResultLogger> m_logger;
    std::shared_ptr<TRpcClient> m_rpc;
    std::unique_ptr<TRpcState> m_state;
    // Tasks whose dossier is there: not looked for again.
    std::unordered_set<std::uint64_t> m_dossiers;
};

} // namespace hm
