/*
 * Computes the account password hash and reads the poll replies shared by the account, attach and
 * account manager requests. ParseReply resets its outputs, then reads items until it meets the
 * reply's closing tag or a non-zero error number.
 */
#include "core/model/account.h"

#include "core/foundation/digest.h"
#include "core/foundation/text_utils.h"
#include "core/model/read_helpers.h"

namespace hm {

std::string TAccountIn::passwd_hash() const
{
    return Md5Hex(passwd + LowerEmail());
}

std::string TAccountIn::LowerEmail() const
{
    return LowerAscii(email_addr);
}

bool TPollReply::ParseReply(TXMLParser& parser, std::string_view element, std::string* authenticator)
{
    error_num = -1;
    messages.clear();
    if (authenticator != nullptr) {
        authenticator->clear();
    }
    TXMLItem item;
    std::string message;
    while (!parser.NextItem(item)) {
        if (MatchesJoined(item, "/", element, {})) {
            // Reaching the closing tag sets error_num to 0 even when no error_num item came,
            // replacing the starting -1.
            error_num = 0;
            return true;
        }
        if (parser.ReadInteger(item, "error_num", error_num)) {
            // BOINC 7 also reports a finished request as error_num 0; only a failure or the
            // still-working -204 ends the read here.
            if (error_num != 0) {
                return false;
            }
            continue;
        }
        if (parser.ReadString(item, "message", message)) {
            messages.push_back(message);
            continue;
        }
        // Any other item is offered as the authenticator, and only when the caller asked for one.
        if (authenticator != nullptr) {
            parser.ReadString(item, "authenticator", *authenticator);
        }
    }
    return false;
}

} // namespace hm
