/*
 * Builds the sorted lists of computer names the wizards offer. SortedNames walks every computer
 * and keeps those that are active, online, run at least kWizardClientVersion and whose client
 * state passes a filter, then sorts the names ignoring case. AttachCandidates and
 * AcctMgrCandidates only supply that filter.
 */
#include "core/wizards/computer_lists.h"

#include "core/computers/computers.h"
#include "core/foundation/text_utils.h"
#include "core/state/state_container.h"

#include <algorithm>
#include <functional>

namespace hm {

namespace {

std::vector<std::string> SortedNames(const TComputers& computers,
                                     const std::function<bool(const TStateContainer&)>& wanted)
{
    std::vector<std::string> names;
    for (TComputer* computer = computers.First(); computer != nullptr; computer = computers.Next(computer)) {
        // A computer that fails any of these three tests is skipped before its state is read, so
        // the filter never sees it.
        if (!computer->Active() || !computer->Online() || computer->client_version() < kWizardClientVersion) {
            continue;
        }
        const TStateContainer* state = computer->State();
        // A computer without a state record is left out rather than handed to the filter.
        if (state != nullptr && wanted(*state)) {
            names.push_back(computer->Name());
        }
    }
    // stable_sort keeps names that differ only in case in the order the computers were walked.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return LessIgnoringCase(a, b); });
    return names;
}

} // namespace

std::vector<std::string> AttachCandidates(const TComputers& computers, std::string_view projectName)
{
    return SortedNames(computers, [projectName](const TStateContainer& state) {
        for (const TProject& project : state.projects) {
            // The match is exact and case-sensitive, and one project with that name is enough to
            // drop the computer.
            if (project.project_name == projectName) {
                return false;
            }
        }
        return true;
    });
}

std::vector<std::string> AcctMgrCandidates(const TComputers& computers, bool attached)
{
    return SortedNames(computers, [attached](const TStateContainer& state) {
        // A missing account manager record and one with an empty URL both count as not joined, so
        // `attached` false keeps exactly those computers.
        const bool joined = state.acct_mgr_info && !state.acct_mgr_info->acct_mgr_url.empty();
        return joined == attached;
    });
}

} // namespace hm
