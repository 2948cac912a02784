#pragma once

#include "core/model/project_config.h"

#include <string>

namespace hm {

// What the login page of the attach wizard shows in each mode.
struct TLoginForm
{
    std::string Question;     // above the two modes
    bool CreationAllowed;     // "No, create an account" can be chosen
    std::string AddressLabel; // the label of the address field
    bool ShowUserName;        // the user name field and its label
    bool ShowConfirmation;    // the password confirmation and its label
};
TLoginForm LoginForm(const TProjectConfig& config, bool creating);

// What the user typed on the login page.
struct TLoginInput
{
    bool Creating = false;
    std::string Address; // the e-mail address, or the user name where the project uses names
    std::string UserName;
    std::string Password;
    std::string Confirmation;
};

struct TLoginVerdict
{
    // Empty when the wizard may move on; else the message of the last check that failed.
    std::string Error;
    // The passwords differed: both fields are to be emptied.
    bool ClearPasswords = false;
    bool Passed() const { return Error.empty(); }
};
TLoginVerdict CheckLogin(const TLoginInput& input, const TProjectConfig& config);

// The name of the user this program runs as; the user name fields start with it.
std::string LogonUserName();

} // namespace hm
