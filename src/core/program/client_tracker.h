/*
 * Adapts a TClient to the TComputerTracker interface. Every override passes straight through to
 * the owned m_client, so the registry reads status, modes, host data and state from the client.
 * The registry also drives the client through SetActive, Reconfigure, Update and ForceRefresh.
 * Stopping takes two steps, RequestStop then FinishStop, which the source file routes to the
 * client's current RPC state.
 */
#pragma once

#include "core/computers/computer_tracker.h"
#include "core/state/client.h"

namespace hm {

// The registry's tracker of a computer: its client, which keeps the state, refreshes it and logs
// the finished tasks.
class TClientTracker final : public TComputerTracker
{
public:
    // The settings and the moved options go to the client, which is built here.
    explicit TClientTracker(const TClientInit& settings, TClientOptions options = {})
        : m_client(settings, std::move(options))
    {}

    TClient& Client() { return m_client; }
    const TClient& Client() const { return m_client; }

    void SetActive(bool active) override { m_client.SetActive(active); }
    bool Active() const override { return m_client.Active(); }
    void Reconfigure(const TClientInit& settings) override { m_client.Reconfigure(settings); }
    // New data means the client's updated flag is set.
    bool HasNewData() const override { return m_client.updated(); }
    bool Online() const override { return m_client.online(); }
    bool Authorized() const override { return m_client.authorized(); }
    bool Suspended() const override { return m_client.suspended(); }
    double ClientVersion() const override { return m_client.ClientVersion(); }
    int RunMode() const override { return m_client.RunMode(); }
    int NetworkMode() const override { return m_client.NetworkMode(); }
    void ForceRefresh() override { m_client.ForceRefresh(); }
    std::string PeerAddress() const override { return m_client.PeerAddress(); }
    void SetLogging(TLogFlags flags, const std::string& logPath) override
    {
        // Logging is configured on the client's writer.
        m_client.Writer().SetLogging(flags, logPath);
    }
    bool Update() override { return m_client.Update(); }
    std::shared_ptr<TRpcClient> CommandConnection() const override { return m_client.CommandConnection(); }
    // Null while the client's host_info holds nothing.
    const THostInfo* HostInfo() const override { return m_client.host_info.get(); }
    bool HasProjectHostId(std::int32_t hostId) const override { return m_client.HasProjectHostId(hostId); }
    bool HoldsRecord(std::uint64_t recordId) const override { return m_client.HoldsRecord(recordId); }
    // The client is itself the state container, so this never returns null.
    const TStateContainer* State() const override { return &m_client; }
    void RequestStop() override;
    void FinishStop() override;

private:
    // Held by value, so the client lives exactly as long as the tracker.
    TClient m_client;
};

// Makes a TClientTracker for every computer.
TTrackerFactory ClientTrackerFactory(TClientOptions options = {});

// The client of a computer whose tracker is a TClientTracker; none otherwise.
TClient* ClientOf(const TComputer& computer);

} // namespace hm
