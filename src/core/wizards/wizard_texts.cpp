/*
 * Words the messages the wizards show for each step's outcome: choosing a verifying computer,
 * checking a project or account manager website, looking up or creating an account, attaching, and
 * an account manager attach, update or detach. Each function maps an error number, and sometimes
 * the reply's messages, to translated text. An empty string or empty list means success with
 * nothing to say. The two website checks share the codes both word alike through CommonWebsiteText
 * and fall back to one generic text.
 */
#include "core/wizards/wizard_texts.h"

#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"
#include "core/foundation/version.h"
#include "core/log/log.h"
#include "core/model/status_texts.h"
#include "core/rpc/rpc_client.h"

namespace hm {

namespace {

// The texts both website checks share, by error_num; none for the codes each page words itself.
const char* CommonWebsiteText(std::int32_t errorNum)
{
    // Returns nullptr for unlisted codes, 0 included, so the caller goes on to its own cases.
    switch (errorNum) {
    case 301:
        return _("The website moved permanently, please check the URL.");
    case 302:
        return _("The website moved temporarily, please check the URL.");
    case 404:
        return _("The website couldn't be found, please check the URL.");
    case 502:
        return _("The gateway responsed with an error, please check your connection or your proxy settings.");
    case -113:
        return _("The hostname couldn't be resolved, please check the URL or the network connection.");
    default:
        return nullptr;
    }
}

const char* AnyOtherWebsiteText()
{
    return _("An error occured, please check the URL.");
}

// Indents each message by two spaces so it sits under the heading line.
void AddIndented(std::vector<std::string>& lines, const TStringList& messages)
{
    for (const std::string& message : messages) {
        lines.push_back("  " + message);
    }
}

} // namespace

std::string NoVerifierText()
{
    return _("No compatible client found for verification process. There must be at least one BOINC client 5.x "
             "active and online.");
}

std::string VerifierText(const std::string& computer, double clientVersion)
{
    // The spaces go inside the arguments, not the format string; e.g. computer "pc1" fills in as
    // "computer pc1".
    return TranslatedFormat(N_("Using computer%s with client%s for verification process ..."), (" " + computer).c_str(),
                            (" " + FormatVersion(clientVersion)).c_str());
}

std::string ProjectWebsiteError(bool taken, const TProjectConfig& config)
{
    // A refused request outranks any error number in the config.
    if (!taken) {
        return _("The client is not able to verify the URL.");
    }
    if (config.error_num == 0) {
        return {};
    }
    // Shared texts are tried before this page's own codes; any other nonzero code gets the generic
    // text.
    if (const char* text = CommonWebsiteText(config.error_num)) {
        return text;
    }
    switch (config.error_num) {
    case -184:
        return _("The website couldn't be contacted, please check the network connection.");
    case -112:
        return _("The website returned an incorrect reply, please check if it is the project website.");
    default:
        return AnyOtherWebsiteText();
    }
}

std::string AcctMgrWebsiteError(bool taken, const TProjectConfig& config)
{
    if (!taken) {
        return _("The client is not able to verify the URL.");
    }
    if (config.error_num == 0) {
        // A reachable website that answers without the account manager flag still fails here, with
        // its own text.
        return config.account_manager
                   ? std::string()
                   : _("Though the website represents a BOINC project, it doesn't contain an account manager.");
    }
    if (const char* text = CommonWebsiteText(config.error_num)) {
        return text;
    }
    // Unlike the project page, this one has no text of its own for -184, so that code gets the
    // generic text.
    if (config.error_num == -112) {
        return _("The website returned an incorrect reply, please check if the website contains an account manager.");
    }
    return AnyOtherWebsiteText();
}

std::vector<std::string> AccountStepLines(bool creating, std::int32_t errorNum, const std::string& authenticator,
                                          const TStringList& messages)
{
    switch (errorNum) {
    case 0:
        if (creating) {
            // With error 0 the verdict rests on the authenticator: an empty one still reports
            // failure.
            return {authenticator.empty() ? _("The account couldn't be created.")
                                          : _("The account was successfully created.")};
        }
        return {authenticator.empty() ? _("The account couldn't be verified.") : _("The account could be verified.")};
    case 404:
        return {_("Files required for the attach process are missing from the target server.")};
    case 500:
        return {_("An internal server error has occured.")};
    case -161:
        return {_("The account doesn't exist or the password is bad.")};
    case -207:
        // -207 is worded only when creating, and -206 and -205 only when logging in; in the other
        // mode each falls through to the generic lines below.
        if (creating) {
            return {_("The account already exists.")};
        }
        break;
    case -206:
        if (!creating) {
            return {_("The password is wrong.")};
        }
        break;
    case -205:
        if (!creating) {
            return {_("The email address couldn't be found.")};
        }
        break;
    default:
        break;
    }
    // The fallback heading says "couldn't be verified" even when creating, followed by the
    // messages indented.
    std::vector<std::string> lines{_("The account couldn't be verified.")};
    AddIndented(lines, messages);
    return lines;
}

std::vector<std::string> AttachStepLines(std::int32_t errorNum, const TStringList& messages)
{
    // Success shows nothing, and a 500 gets a fixed text. Any other code shows only the messages,
    // so the list may be empty.
    if (errorNum == 0) {
        return {};
    }
    if (errorNum == 500) {
        return {_("An internal server error has occured.")};
    }
    std::vector<std::string> lines;
    AddIndented(lines, messages);
    return lines;
}

std::string AcctMgrAttachResult(std::int32_t errorNum, const TStringList& messages)
{
    switch (errorNum) {
    case 0: {
        std::string text;
        // Each message is prefixed with a newline, so a text with messages starts with one; e.g.
        // "a" and "b" give "\na\nb".
        for (const std::string& message : messages) {
            text += "\n" + message;
        }
        return text;
    }
    case -206:
        return _("The password is wrong");
    case -205:
        return _("The email address or username is wrong");
    case beNotFound:
        return _("The account was not found");
    default:
        // Other codes are named through ExitStatusText inside the translated sentence.
        return TranslatedFormat(N_("An error, %s, occured while attaching"), ExitStatusText(errorNum).c_str());
    }
}

std::string AcctMgrUpdateResult(std::int32_t errorNum, const TStringList& messages)
{
    switch (errorNum) {
    case 0: {
        std::string text;
        for (const std::string& message : messages) {
            // Newlines go only between messages here: "a" and "b" give "a\nb", and no messages
            // give an empty text.
            text += (text.empty() ? "" : "\n") + message;
        }
        return text;
    }
    case -206:
        // The update words -206 and -205 as wrong saved credentials and has no not-found case;
        // every other code goes to the general text.
        return _("The saved password is wrong");
    case -205:
        return _("The saved email address or username is wrong");
    default:
        return TranslatedFormat(N_("An error, %s, occured while updating"), ExitStatusText(errorNum).c_str());
    }
}

std::string AcctMgrDetachFailure()
{
    return _("The client refused to detach from the account manager");
}

} // namespace hm
