#pragma once

#include "core/computers/computer_tracker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace hm {

// A tracker that keeps no client state: the command connection, and a light check on a thread
// of its own that tells whether the client answers and accepts the password, which version it
// runs and its modes. It checks at the computer's intervals, after the start delay, like the full
// refresh does, and has no records to merge or log.
class TProbeTracker final : public TComputerTracker
{
public:
    explicit TProbeTracker(const TClientInit& settings);
    ~TProbeTracker() override;
    TProbeTracker(const TProbeTracker&) = delete;
    TProbeTracker& operator=(const TProbeTracker&) = delete;

    void SetActive(bool active) override;
    bool Active() const override { return m_active; }

    std::string Host() const override { return m_settings.Host; }
    void SetHost(const std::string& host) override;
    int Port() const override { return m_settings.Port; }
    void SetPort(int port) override;
    std::string Pass() const override { return m_settings.Password; }
    void SetPass(const std::string& pass) override;
    TIntervals Intervals() const override { return m_settings.Intervals; }
    void SetIntervals(const TIntervals& intervals) override;

    bool HasNewData() const override { return m_active && m_newData.load(); }
    bool Online() const override { return m_active && m_online.load(); }
    bool Authorized() const override { return m_active && m_authorized.load(); }
    bool Suspended() const override;
    double ClientVersion() const override { return m_version.load(); }
    int RunMode() const override { return m_runMode.load(); }
    int NetworkMode() const override { return m_networkMode.load(); }
    void ForceRefresh() override;

    void SetLogging(TLogFlags, const std::string&) override {}
    bool Update() override;

    std::shared_ptr<TRpcClient> CommandConnection() const override { return m_rpc; }

    const THostInfo* HostInfo() const override { return nullptr; }
    bool HasProjectHostId(std::int32_t) const override { return false; }
    bool HoldsRecord(std::uint64_t) const override { return false; }

private:
    void StartProbe();
    void StopProbe();
    // Stops the check, swaps the command connection for one with the current settings, and
    // starts the check again; a job holding the old connection finishes on it.
    void Restart();
    void Run(std::stop_token stop, TClientInit target, int startDelay);
    void Round(const TClientInit& target, std::unique_ptr<TRpcClient>& connection, std::stop_token stop);
    void Publish(bool online, bool authorized);
    // False when the wait ended because the check is to stop.
    bool Wait(std::stop_token stop, std::chrono::milliseconds span);

    TClientInit m_settings;
    int m_startDelay; // waited once, before the very first check
    bool m_active = false;
    std::shared_ptr<TRpcClient> m_rpc;

    std::atomic<bool> m_online{false};
    std::atomic<bool> m_authorized{false};
    std::atomic<bool> m_newData{false};
    std::atomic<double> m_version{-1};
    std::atomic<int> m_runMode{-1};
    std::atomic<int> m_networkMode{-1};
    std::atomic<int> m_suspendReason{-1};
    std::atomic<std::chrono::steady_clock::rep> m_lastAnswer{0};
    std::atomic<int> m_offlineInterval;
    std::atomic<int> m_onlineInterval;

    std::atomic<bool> m_force{false};
    std::mutex m_waitMutex;
    std::condition_variable_any m_wake;
    std::mutex m_probeMutex;
    TRpcClient* m_probe = nullptr; // the check's own connection, for interrupting it
    std::jthread m_thread;
};

} // namespace hm
