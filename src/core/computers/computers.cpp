/*
 * Keeps the monitored computers in list order, backed by the ini file whose sections "path0",
 * "path1", ... each hold one computer's settings and its `active` flag. Load reads the file, or
 * copies the fallback's path sections when the file is missing. It adds each computer under a
 * unique name and activates it, and with none it adds this machine's client. Update visits the
 * computers round-robin and limits merges with a time budget, remembering where to resume. Save
 * rewrites every path section from the list. A file that existed but could not be read is never
 * written, and the destructor writes only when the text changed since the last load or save.
 */
#include "core/computers/computers.h"

#include "core/computers/local_host.h"
#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"
#include "core/log/logging.h"
#include "core/model/host_info.h"
#include "core/rpc/rpc_client.h"

#include <algorithm>
#include <chrono>

#include <sys/stat.h>

namespace hm {

namespace {

using namespace std::chrono_literals;

// 0600 gives read and write to the owner only.
constexpr mode_t kConfigMode = 0600; // the file holds the clients' passwords
// The desktop's thread does not wait longer for a connection a job is using.
constexpr auto kConnectionWait = 50ms;

std::string PathSection(std::size_t number)
{
    // Sections are numbered from 0 without gaps, and every loop over them stops at the first
    // missing number: a file with "path0", "path1" and "path3" yields two computers.
    return "path" + std::to_string(number);
}

bool FileExists(const std::string& path)
{
    struct stat info
    {};
    // An empty path counts as absent without calling stat; any stat failure counts as absent too.
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

} // namespace

TComputers::TComputers(const THMPreferences& preferences, TComputersOptions options)
    : m_preferences(preferences), m_options(std::move(options)), m_config(m_options.ConfigFile, kConfigMode)
{}

TComputers::~TComputers()
{
    // The text comparison skips a write when nothing changed since Load or the last successful
    // Save. A failed write here can only be logged.
    if (m_loaded && !m_unreadable && !m_options.ReadOnly && m_config.Text() != m_savedText && !m_config.UpdateFile()) {
        LogAdd({}, StrFormat(_("Couldn't write %s"), m_config.FileName().c_str()), llError);
    }
}

std::unique_ptr<TComputerTracker> TComputers::MakeTracker(TComputer& computer, const TClientInit& settings) const
{
    // With no factory the computer gets no tracker, and every tracker check in this file treats
    // that as nothing to report.
    return m_options.MakeTracker ? m_options.MakeTracker(computer, settings) : nullptr;
}

bool TComputers::IsLocalHost(const std::string& host) const
{
    return m_options.IsLocalHost && m_options.IsLocalHost(host);
}

TComputer* TComputers::Items(std::size_t index) const
{
    return index < m_computers.size() ? m_computers[index].get() : nullptr;
}

TComputer* TComputers::First() const
{
    return Items(0);
}

TComputer* TComputers::Next(const TComputer* computer) const
{
    // This is a linear search by pointer, so walking the whole list with First/Next costs
    // quadratic time in the count.
    const auto found = std::find_if(m_computers.begin(), m_computers.end(),
                                    [computer](const auto& item) { return item.get() == computer; });
    if (found == m_computers.end() || found + 1 == m_computers.end()) {
        return nullptr;
    }
    return (found + 1)->get();
}

TComputer* TComputers::Add(const TClientInit& settings)
{
    // Names compare exactly, so "Box" and "box" can both exist.
    if (FindByName(settings.Name) != nullptr) {
        return nullptr;
    }
    m_computers.push_back(std::make_unique<TComputer>(*this, settings));
    return m_computers.back().get();
}

bool TComputers::Delete(TComputer* computer)
{
    const auto found = std::find_if(m_computers.begin(), m_computers.end(),
                                    [computer](const auto& item) { return item.get() == computer; });
    if (found == m_computers.end()) {
        return false;
    }
    // Erasing the unique_ptr destroys the computer, and raw pointers to it dangle. A handle that
    // kept its ID gets null from FindByID instead.
    m_computers.erase(found);
    return true;
}

bool TComputers::Rename(TComputer& computer, const std::string& name)
{
    const TComputer* holder = FindByName(name);
    // Renaming a computer to the name it already has succeeds, because the holder is itself.
    if (holder != nullptr && holder != &computer) {
        return false;
    }
    computer.SetName(name);
    return true;
}

TComputer* TComputers::FindByName(std::string_view name) const
{
    for (const auto& computer : m_computers) {
        if (computer->Name() == name) {
            return computer.get();
        }
    }
    return nullptr;
}

TComputer* TComputers::FindByID(std::uint64_t id) const
{
    for (const auto& computer : m_computers) {
        if (computer->ID() == id) {
            return computer.get();
        }
    }
    return nullptr;
}

TComputer* TComputers::FindByHost(std::int32_t hostId, std::string_view ip, std::string_view domain) const
{
    for (const auto& computer : m_computers) {
        const TComputerTracker* tracker = computer->Tracker();
        const THostInfo* info = tracker != nullptr ? tracker->HostInfo() : nullptr;
        // A computer without a tracker or host information is skipped, and an empty `ip` or
        // `domain` filters nothing. FindByHost(42) matches the first computer with host
        // information whose projects know host 42.
        if (info == nullptr || (!ip.empty() && info->ip_addr != ip) ||
            (!domain.empty() && info->domain_name != domain)) {
            continue;
        }
        if (tracker->HasProjectHostId(hostId)) {
            return computer.get();
        }
    }
    return nullptr;
}

TComputer* TComputers::FirstReady(double minimumVersion) const
{
    return NextReady(minimumVersion, nullptr);
}

TComputer* TComputers::NextReady(double minimumVersion, const TComputer* after) const
{
    auto it = m_computers.begin();
    // A non-null `after` that is not in the list ends the walk rather than restarting from the
    // front.
    if (after != nullptr) {
        it = std::find_if(m_computers.begin(), m_computers.end(),
                          [after](const auto& item) { return item.get() == after; });
        if (it == m_computers.end()) {
            return nullptr;
        }
        ++it;
    }
    for (; it != m_computers.end(); ++it) {
        const TComputer& computer = **it;
        // ClientVersion is -1 while unknown, so a minimum of -1 also accepts clients whose version
        // is not yet known.
        if (computer.Active() && computer.Online() && computer.Authorized() &&
            computer.client_version() >= minimumVersion) {
            return it->get();
        }
    }
    return nullptr;
}

TComputer* TComputers::LocalClient() const
{
    // Local() may work out and keep its answer, which is why the loop holds non-const pointers.
    for (TComputer* computer = FirstReady(-1); computer != nullptr; computer = NextReady(-1, computer)) {
        if (computer->Local() == tsTrue) {
            return computer;
        }
    }
    return nullptr;
}

bool TComputers::Contains(const TComputer* computer) const
{
    return std::any_of(m_computers.begin(), m_computers.end(),
                       [computer](const auto& item) { return item.get() == computer; });
}

bool TComputers::ContainsRecord(std::uint64_t recordId) const
{
    return std::any_of(m_computers.begin(), m_computers.end(), [recordId](const auto& computer) {
        return computer->Tracker() != nullptr && computer->Tracker()->HoldsRecord(recordId);
    });
}

void TComputers::Update(std::int64_t budgetMs)
{
    const std::size_t count = m_computers.size();
    // The list may have shrunk since the resume point was stored; then the walk starts at 0. With
    // no computers the loop never runs, so the modulo below never divides by zero.
    const std::size_t first = m_mergeFrom < count ? m_mergeFrom : 0;
    // Without a budget the clock is never read.
    const std::int64_t start = budgetMs > 0 ? Clock().UptimeMs() : 0;
    bool merged = false;
    bool pending = false;
    for (std::size_t step = 0; step < count; ++step) {
        const std::size_t index = (first + step) % count;
        TComputer& computer = *m_computers[index];
        // The `!merged` term lets a computer merge until one actually has merged, whatever the
        // time. With a budget of 15 and A's merge taking 20 ms, B, C and D all run with mayMerge
        // false.
        const bool mayMerge = budgetMs <= 0 || !merged || Clock().UptimeMs() - start < budgetMs;
        try {
            // The call comes first in the expression, so every computer is updated even after
            // another has merged.
            merged = computer.Update(mayMerge) || merged;
        } catch (...) {
            // The failing computer leaves `merged` as it was, and the walk goes on.
            LogAdd({}, _("error while updating a computer"), llError);
        }
        // Only the first computer left holding unmerged data sets the resume point. In the
        // example, B becomes m_mergeFrom, and the next call visits B, C, D, then A.
        if (!mayMerge && !pending && computer.Tracker() != nullptr && computer.Tracker()->HasNewData()) {
            pending = true;
            m_mergeFrom = index;
        }
    }
    // With nothing pending, the next call starts from the front again.
    m_mergesPending = pending;
    if (!pending) {
        m_mergeFrom = 0;
    }
}

bool TComputers::Updated() const
{
    return std::any_of(m_computers.begin(), m_computers.end(),
                       [](const auto& computer) { return computer->Updated(); });
}

void TComputers::SetUpdated(bool updated)
{
    for (const auto& computer : m_computers) {
        computer->SetUpdated(updated);
    }
}

TDateTime TComputers::LastStateChange() const
{
    if (m_computers.empty()) {
        // -1 marks the empty registry, since no computer supplies a time.
        return -1;
    }
    TDateTime latest = m_computers.front()->LastStateChange();
    for (const auto& computer : m_computers) {
        latest = std::max(latest, computer->LastStateChange());
    }
    return latest;
}

void TComputers::KeepConnectionsOpen()
{
    for (const auto& computer : m_computers) {
        // Offline computers and those without a connection are skipped.
        if (const auto rpc = computer->Online() ? computer->rpc() : nullptr) {
            rpc->SetStayOpen(true);
        }
    }
}

void TComputers::CloseConnections()
{
    for (const auto& computer : m_computers) {
        const auto rpc = computer->Online() ? computer->rpc() : nullptr;
        if (!rpc) {
            continue;
        }
        // Stay-open is cleared even when the lock below is not obtained, so a job holding the
        // connection still closes it when it ends. The lock wait is bounded by kConnectionWait,
        // and Close runs only while it is held.
        rpc->SetStayOpen(false);
        // A job that holds the connection closes it itself when it ends.
        if (auto lock = rpc->TryLockFor(kConnectionWait); lock.owns_lock()) {
            rpc->Close();
        }
    }
}

bool TComputers::ReadConfig()
{
    // Clearing first keeps a reload from mixing in sections of an earlier read.
    m_config.Clear();
    if (FileExists(m_config.FileName())) {
        // m_unreadable makes Save refuse and the destructor skip, so the file that failed to load
        // stays as it is.
        if (!m_config.Load()) {
            m_unreadable = true;
            LogAdd({}, StrFormat(_("Couldn't read %s; it is left as it is"), m_config.FileName().c_str()), llError);
            return false;
        }
        // The loaded text becomes the baseline the destructor compares against.
        m_savedText = m_config.Text();
        return true;
    }
    // A missing file with no fallback is not an error: the registry starts empty.
    if (m_options.FallbackConfig == nullptr) {
        return true;
    }
    const TIniFile& fallback = *m_options.FallbackConfig;
    // Every key of each fallback path section is copied into the in-memory config. m_savedText is
    // not updated here, so the copied sections count as a change for the destructor.
    for (std::size_t number = 0; fallback.SectionExists(PathSection(number)); ++number) {
        const std::string section = PathSection(number);
        for (const auto& key : fallback.ReadSection(section)) {
            if (const std::string* value = fallback.FindValue(section, key)) {
                m_config.WriteString(section, key, *value);
            }
        }
    }
    return true;
}

std::string TComputers::FreeName(const std::string& name) const
{
    // Duplicate names get " (2)", " (3)", ...: with "box" and "box (2)" taken, "box" becomes "box
    // (3)". The loop ends because only finitely many names are in use.
    if (FindByName(name) == nullptr) {
        return name;
    }
    for (int number = 2;; ++number) {
        const std::string candidate = StrFormat("%s (%d)", name.c_str(), number);
        if (FindByName(candidate) == nullptr) {
            return candidate;
        }
    }
}

std::string TComputers::FirstFreeName(const std::string& base) const
{
    // FirstFreeName, unlike FreeName, appends the number directly and starts at 1.
    std::string name = base;
    for (int number = 1; FindByName(name) != nullptr; ++number) {
        name = base + std::to_string(number);
    }
    return name;
}

void TComputers::Load()
{
    // m_loaded is set before reading, so even a failed read enables the destructor's check, which
    // then stops at m_unreadable.
    m_loaded = true;
    ReadConfig();
    // The ReadConfig result is not checked; the sections present after it decide what is added.
    for (std::size_t number = 0; m_config.SectionExists(PathSection(number)); ++number) {
        const std::string section = PathSection(number);
        TClientInit settings = TClientInit::Read(m_config, section);
        LogAdd({}, StrFormat(_("Initating computer %s"), settings.Name.c_str()));
        // A name seen twice is changed with FreeName, so Add cannot then fail on it. The new name
        // reaches the file with the next Save.
        const std::string name = FreeName(settings.Name);
        if (name != settings.Name) {
            LogAdd({},
                   StrFormat(_("The name %s is used twice; the second computer is called %s"), settings.Name.c_str(),
                             name.c_str()),
                   llError);
            settings.Name = name;
        }
        if (TComputer* computer = Add(settings)) {
            // Add creates computers inactive; a missing `active` key counts as true, and
            // activating starts the tracker's refresh.
            computer->SetActive(m_config.ReadBool(section, "active", true));
        }
    }
    // With no computers loaded, the fallback is this machine's client.
    if (m_computers.empty()) {
        LogAdd({}, _("There are no computers defined - trying to set up localhost as default"));
        AddLocalComputer();
    }
}

void TComputers::AddLocalComputer()
{
    TClientInit settings;
    // Load calls this only on an empty list, so the name cannot clash and Add succeeds.
    settings.Name = LocalNetworkName();
    settings.Host = "localhost";
    settings.Port = TClientInit::kDefaultPort;
    // A user with the client installed sees it at once.
    settings.Password = ReadLocalClientPassword(m_options.SystemRoot);
    if (TComputer* computer = Add(settings)) {
        computer->SetActive(true);
    }
}

bool TComputers::Save()
{
    // In read-only mode, Save reports success without touching the file.
    if (m_options.ReadOnly) {
        return true;
    }
    if (m_unreadable) {
        LogAdd({}, StrFormat(_("Couldn't write %s: it could not be read at start"), m_config.FileName().c_str()),
               llError);
        return false;
    }
    // Erasing every path section first keeps removed computers from lingering: five old sections
    // and three computers leave path3 and path4 gone.
    for (std::size_t number = 0; m_config.SectionExists(PathSection(number)); ++number) {
        m_config.EraseSection(PathSection(number));
    }
    // Sections are written in list order, so the numbering stays gapless and the order survives a
    // reload.
    for (std::size_t number = 0; number < m_computers.size(); ++number) {
        const std::string section = PathSection(number);
        const TComputer& computer = *m_computers[number];
        computer.Settings().Write(m_config, section);
        m_config.WriteBool(section, "active", computer.Active());
    }
    // m_savedText changes only after a successful write, so the destructor tries again after a
    // failed Save.
    if (!m_config.UpdateFile()) {
        LogAdd({}, StrFormat(_("Couldn't write %s"), m_config.FileName().c_str()), llError);
        return false;
    }
    m_savedText = m_config.Text();
    return true;
}

void TComputers::StopAll()
{
    // Stops are requested from every tracker before any is waited for, so their threads wind down
    // together instead of one after another.
    for (const auto& computer : m_computers) {
        if (TComputerTracker* tracker = computer->Tracker()) {
            tracker->RequestStop();
        }
    }
    for (const auto& computer : m_computers) {
        if (TComputerTracker* tracker = computer->Tracker()) {
            tracker->FinishStop();
        }
    }
}

int TComputers::ComputersCount() const
{
    // A separate reader of the file on disk, not m_config: it works before Load and ignores
    // unsaved changes. A missing or unreadable file counts 0.
    TIniFile file(m_options.ConfigFile);
    if (!FileExists(m_options.ConfigFile) || !file.Load()) {
        return 0;
    }
    int count = 0;
    // The count stops at the first gap, as Load does.
    while (file.SectionExists(PathSection(static_cast<std::size_t>(count)))) {
        ++count;
    }
    return count;
}

} // namespace hm
