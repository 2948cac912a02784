/*
 * Builds the attach wizard's login page from a project's configuration and checks what the user
 * typed there. Checks set one error text at a time, so the verdict carries only the last failure.
 * LogonUserName reads the process's user from the password database.
 */
#include "core/wizards/login_check.h"

#include "core/foundation/text_utils.h"
#include "core/foundation/translate.h"
#include "core/log/log.h"

#include <algorithm>

#include <pwd.h>
#include <unistd.h>

namespace hm {

namespace {

// Characters, a UTF-8 sequence counting as one.
std::size_t CharacterCount(const std::string& text)
{
    std::size_t count = 0;
    for (unsigned char c : text) {
        // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx); e.g. "é" is the two
        // bytes C3 A9 and counts once.
        count += (c & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

} // namespace

TLoginForm LoginForm(const TProjectConfig& config, bool creating)
{
    TLoginForm form;
    form.Question = TranslatedFormat(N_("Do you already have an account at %s?"), config.name.c_str());
    // Either flag set in the config hides account creation.
    form.CreationAllowed = !config.account_creation_disabled && !config.client_account_creation_disabled;
    // Only logging in to a project that uses user names asks for a user name; creating an account
    // always asks for an e-mail address.
    form.AddressLabel = !creating && config.uses_username ? _("Username:") : _("Email address:");
    form.ShowUserName = creating;
    form.ShowConfirmation = creating;
    return form;
}

TLoginVerdict CheckLogin(const TLoginInput& input, const TProjectConfig& config)
{
    TLoginVerdict verdict;
    // A negative minimum is clamped to 0, so then no password is too short; with a minimum of 6, a
    // five-character password fails.
    if (CharacterCount(input.Password) < static_cast<std::size_t>(std::max(config.min_passwd_length, 0))) {
        verdict.Error =
            TranslatedFormat(N_("The password is too short. The project demands a minimum of %d characters"),
                             static_cast<int>(config.min_passwd_length));
    }
    // The checks run in this order and each overwrites Error, so a password mismatch wins over
    // every other failure.
    if (!config.uses_username && !IsValidEmail(input.Address)) {
        verdict.Error = _("The email address is not vaild.");
    }
    if (input.Creating && input.UserName.empty()) {
        verdict.Error = _("Please enter an username.");
    }
    if (input.Creating && input.Password != input.Confirmation) {
        verdict.Error = _("The passwords are not identical, please re-type.");
        // Only the mismatch asks for the password fields to be cleared.
        verdict.ClearPasswords = true;
    }
    return verdict;
}

std::string LogonUserName()
{
    // No entry for the real user id, or an entry without a name, gives an empty string.
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_name != nullptr) {
        return user->pw_name;
    }
    return {};
}

} // namespace hm
