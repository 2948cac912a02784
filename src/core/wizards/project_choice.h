#pragma once

#include "core/jobs/job.h"
#include "core/model/project_list.h"
#include "core/wizards/wizard_requests.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hm {

class THMPreferences;

// The list of known projects as a client keeps it in its data folder (fetched from the BOINC web
// site now and then).
inline constexpr const char* kProjectListFile = "all_projects_list.xml";
// The data folder of the system's client.
inline constexpr const char* kSystemClientFolder = "/var/lib/boinc-client";

// Where the list may be read, in order: the data folder of the client this program starts, then
// the system client's.
std::vector<std::string> ProjectListFiles(const THMPreferences& preferences);

// What the project page shows for an entry of its list.
struct TProjectLabels
{
    std::string Name;
    std::string Home;
    std::string Goal;
    std::string Url; // what Next copies into the address field when not empty
};

// The project page's list: entry 0 stands for a project that is not listed, entry n for project
// n - 1 of the list of known projects.
class TProjectChoice
{
public:
    enum class TLoad
    {
        Missing, // nothing to read, or a list without projects
        Loaded,
        Faulty, // the list was cut off or malformed; what was read stays
    };

    // The first of the files that exists.
    TLoad LoadFiles(const std::vector<std::string>& files);
    // A client's answer to get_all_projects_list.
    TLoad LoadReply(std::string_view reply);

    bool HasProjects() const { return m_list && m_list->Count() > 0; }
    bool Faulty() const { return m_faulty; }
    std::size_t EntryCount() const { return 1 + (m_list ? m_list->Count() : 0); }
    std::string EntryText(std::size_t entry) const;
    // The entry whose project has exactly that URL; 0 when none has.
    std::size_t EntryOfUrl(std::string_view url) const;
    TProjectLabels Labels(std::size_t entry) const;

private:
    TLoad Load(std::string text);

    std::optional<TProjectList> m_list;
    bool m_faulty = false;
};

// A job that asks a client for its list of known projects; the reply lands in `reply`.
TJobProcedure ProjectListJob(TWizardIo io, std::shared_ptr<std::string> reply);

} // namespace hm
