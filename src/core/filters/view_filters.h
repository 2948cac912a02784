#pragma once

#include "core/filters/filter_list.h"
#include "core/model/result_state.h"
#include "core/settings/ini_file.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace hm {

class TComputers;
class TMessageDesc;
class TProject;
class TStateContainer;

// The views that have a filter switch, by the number the settings file keeps it under.
enum TFilterView : int
{
    fvProjects,
    fvTasks,
    fvHosts,
    fvTransfers,
    fvMessages,
};

inline constexpr int kFilterViewCount = 5;
inline constexpr int kProjectStateCount = 12;
inline constexpr int kDefaultMessageCount = 1000;

// The view filters: the lists of projects, users, teams, project states, task states and debug
// message kinds, the message options, kept in "filter.ini", and the five "Use filter" switches,
// kept in the program's settings. The views ask the predicates (true means hide) on the desktop's
// thread; the marks are read live, so a change counts from the next rebuild on.
class TViewFilters
{
public:
    // `fileName`: "filter.ini" in the settings folder.
    explicit TViewFilters(std::string fileName);

    const std::string& FileName() const { return m_file.FileName(); }
    // "filter.ini" is there but could not be read at the last Load: it is never written.
    bool Unreadable() const { return m_file.Unreadable(); }

    TFilterList& Projects() { return m_projects; }
    TFilterList& Users() { return m_users; }
    TFilterList& Teams() { return m_teams; }
    TFilterList& ProjectStatus() { return m_projectStatus; }
    TFilterList& ResultStatus() { return m_resultStatus; }
    TFilterList& Debug() { return m_debug; }
    const TFilterList& Projects() const { return m_projects; }
    const TFilterList& Users() const { return m_users; }
    const TFilterList& Teams() const { return m_teams; }
    const TFilterList& ProjectStatus() const { return m_projectStatus; }
    const TFilterList& ResultStatus() const { return m_resultStatus; }
    const TFilterList& Debug() const { return m_debug; }

    // "Show only client warnings".
    bool OnlyClientWarnings = false;
    // The number of messages the messages view shows, as stored.
    int MessageCount = kDefaultMessageCount;

    // Reads "filter.ini" again (a missing file reads as empty) and brings every list into shape:
    // the names of the projects, users and teams of every active, online and authorized computer
    // of `computers` (when given) join their lists unchecked, all checked when the section held
    // fewer than two entries; the debug kinds and the state lists get their fixed entries.
    void Load(const TComputers* computers = nullptr);
    // Writes every list, then the message options, to "filter.ini".
    [[nodiscard]] bool Save();

    // The switches, in section "UseFilter" of the program's settings.
    bool UseFilter(TFilterView view) const;
    void SetUseFilter(TFilterView view, bool on);
    void LoadSwitches(const TIniFile& settings);
    void SaveSwitches(TIniFile& settings) const;

    // The predicates; `now` in seconds since 1601-01-01 UTC.
    bool HideProject(const TProject& project, const TStateContainer& state, double now) const;
    bool HideTask(std::string_view projectName, TResultState state) const;
    bool HideTransfer(std::string_view projectName) const;
    bool HideMessage(const TMessageDesc& message) const;

    // The debug message kinds a new filter lists, in their order.
    static std::span<const char* const> DefaultDebugKinds();
    // The untranslated labels of the project states and the task states, by index.
    static const char* ProjectStateLabel(int index);
    static const char* TaskStateLabel(int index);

private:
    void AddComputerNames(const TComputers& computers);
    static void LoadStates(TFilterList& list, std::size_t count, bool exactly);

    TIniFile m_file;
    TFilterList m_projects{"projects", true};
    TFilterList m_users{"users", true};
    TFilterList m_teams{"teams", true};
    TFilterList m_projectStatus{"projectstatus", false};
    TFilterList m_resultStatus{"resultstatus", false};
    TFilterList m_debug{"debug", false};
    std::array<bool, kFilterViewCount> m_switches{};
};

} // namespace hm
