#pragma once

#include "core/foundation/text_file.h"
#include "core/model/project_config.h"

#include <cstdint>
#include <string>
#include <vector>

// The texts the wizards show for what the clients answered: translated, ready for a label, a memo
// line or a grid cell.
namespace hm {

// "No compatible client found for verification process. ..."
std::string NoVerifierText();
// "Using computer <name> with client <version> for verification process ..."
std::string VerifierText(const std::string& computer, double clientVersion);

// The outcome of a website check on the attach wizard's page: empty when the wizard may move on.
// `taken` tells whether the client took the request at all.
std::string ProjectWebsiteError(bool taken, const TProjectConfig& config);
// The same on the account-manager wizard's page: a project that is no account manager is refused.
std::string AcctMgrWebsiteError(bool taken, const TProjectConfig& config);

// The memo lines of the account step by the final error_num of its poll. `authenticator` is the
// reply's; the step succeeded when it is not empty and error_num is 0.
std::vector<std::string> AccountStepLines(bool creating, std::int32_t errorNum, const std::string& authenticator,
                                          const TStringList& messages);
// The memo lines after "Attaching at ..." for one computer: none for success.
std::vector<std::string> AttachStepLines(std::int32_t errorNum, const TStringList& messages);

// The result texts of the account-manager jobs; empty for a plain success.
std::string AcctMgrAttachResult(std::int32_t errorNum, const TStringList& messages);
std::string AcctMgrUpdateResult(std::int32_t errorNum, const TStringList& messages);
std::string AcctMgrDetachFailure();

} // namespace hm
