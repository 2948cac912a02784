#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hm {

class TComputers;

// The lowest client version the wizards work with.
inline constexpr double kWizardClientVersion = 5;

// The names of the computers that are active, online and run client 5 or later and whose client
// has no project of that name, sorted as the check list shows them.
std::vector<std::string> AttachCandidates(const TComputers& computers, std::string_view projectName);

// The same computers, but those whose client is (`attached`) or is not joined to an account
// manager.
std::vector<std::string> AcctMgrCandidates(const TComputers& computers, bool attached);

} // namespace hm
