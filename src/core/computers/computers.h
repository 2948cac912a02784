#pragma once

#include "core/computers/computer.h"
#include "core/settings/ini_file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hm {

class THMPreferences;

struct TComputersOptions
{
    // "computers.ini" in the settings folder.
    std::string ConfigFile;
    // The program's settings ("hivemeter.ini"), read instead when ConfigFile does not exist.
    const TIniFile* FallbackConfig = nullptr;
    // Makes each computer's tracker; empty: computers without one (they never come online).
    TTrackerFactory MakeTracker;
    // Below which the installed client's password file is looked for on a first start.
    std::string SystemRoot;
    // Whether a host name is this machine, told without a name server; empty: none is (the
    // address the refresh reached the client at still tells).
    std::function<bool(const std::string& host)> IsLocalHost;
    // Empty: the system's clocks.
    const TRegistryClock* Clock = nullptr;
    // Never writes "computers.ini" (a second program reading the desktop's settings).
    bool ReadOnly = false;
};

// The monitored computers in their order and their file "computers.ini" (mode 0600: it holds the
// passwords). No two computers share a name. Used on the desktop's thread only; jobs get copies
// of what they need.
class TComputers
{
public:
    TComputers(const THMPreferences& preferences, TComputersOptions options);
    // Stops the computers; writes the file when it was loaded and changed since the last save.
    ~TComputers();
    TComputers(const TComputers&) = delete;
    TComputers& operator=(const TComputers&) = delete;

    std::size_t Count() const { return m_computers.size(); }
    bool IsEmpty() const { return m_computers.empty(); }
    TComputer* Items(std::size_t index) const;
    TComputer* First() const;
    // None after the last and for a computer not in the list.
    TComputer* Next(const TComputer* computer) const;

    // Appends an inactive computer; none when the name is in use.
    TComputer* Add(const TClientInit& settings);
    // Removes and frees the computer, which stops its tracker. False when it is not in the list.
    bool Delete(TComputer* computer);
    // False when another computer has that name.
    [[nodiscard]] bool Rename(TComputer& computer, const std::string& name);

    // `base`, or else `base` with the first number from 1 on that makes a name no computer has
    // ("unnamed", "unnamed1", ...).
    std::string FirstFreeName(const std::string& base) const;

    // Names compare exactly (case counts).
    TComputer* FindByName(std::string_view name) const;
    TComputer* FindByID(std::uint64_t id) const;
    // The first computer whose client reports that IP address and domain name (each only when
    // not empty) and knows the host under `hostId` in one of its projects.
    TComputer* FindByHost(std::int32_t hostId, std::string_view ip = {}, std::string_view domain = {}) const;
    // The first (next) computer that is active, online, authorized and runs at least that client
    // version; -1 accepts any.
    TComputer* FirstReady(double minimumVersion) const;
    TComputer* NextReady(double minimumVersion, const TComputer* after) const;
    // The first ready computer that is this machine.
    TComputer* LocalClient() const;

    bool Contains(const TComputer* computer) const;
    // Whether some computer's tracker holds the record with that ID.
    bool ContainsRecord(std::uint64_t recordId) const;

    // How long the desktop's cycle merges at most (milliseconds): when hundreds of computers bring
    // new data at once (after start-up or an outage), the rest merge on the following cycles. The
    // view then rebuilds the rows of every computer merged, which takes longer than their merge
    // did: the two together stay well under 100 ms.
    static constexpr std::int64_t kCycleMergeMs = 15;

    // Every computer's update in turn; one that fails is logged and skipped. With a budget above 0
    // (milliseconds of the registry clock), once that much time went by no further computer takes
    // in its new data: they keep it for the next call, which starts with them (MergesPending).
    // At least one merge happens per call.
    void Update(std::int64_t budgetMs = 0);
    // The last Update left new data of some computer unmerged.
    bool MergesPending() const { return m_mergesPending; }
    bool Updated() const;
    void SetUpdated(bool updated);
    // The latest of the computers'; -1 without computers.
    TDateTime LastStateChange() const;

    // Stops every computer's refresh: all are asked first, then each is waited for. What they
    // learnt stays.
    void StopAll();

    // Keep the command connections of the online computers open between requests, or close them.
    void KeepConnectionsOpen();
    void CloseConnections();

    // Reads the computers and activates them as their `active` key says; with none, sets up this
    // machine's client.
    void Load();
    [[nodiscard]] bool Save();
    // How many computers the file lists, before loading.
    int ComputersCount() const;

    TIniFile& Config() { return m_config; }
    const THMPreferences& Preferences() const { return m_preferences; }
    const TRegistryClock& Clock() const { return m_options.Clock != nullptr ? *m_options.Clock : m_systemClock; }

private:
    friend class TComputer;
    std::unique_ptr<TComputerTracker> MakeTracker(TComputer& computer, const TClientInit& settings) const;
    bool IsLocalHost(const std::string& host) const;
    bool ReadConfig();
    void AddLocalComputer();
    std::string FreeName(const std::string& name) const;

    const THMPreferences& m_preferences;
    TComputersOptions m_options;
    TRegistryClock m_systemClock;
    TIniFile m_config;
    bool m_loaded = false;
    bool m_unreadable = false; // the file exists but could not be read: never overwritten
    std::string m_savedText;   // what the file held after the last load or write
    std::vector<std::unique_ptr<TComputer>> m_computers;
    std::size_t m_mergeFrom = 0; // where the next Update starts: the first computer left pending
    bool m_mergesPending = false;
};

} // namespace hm
