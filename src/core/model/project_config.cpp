/*
 * Reads a project configuration reply into TProjectConfig: Parse resets the record, then walks the
 * parser's items until it reaches the closing project_config tag, an error element, a non-zero
 * error_num or the end of the text.
 */
#include "core/model/project_config.h"

namespace hm {

bool TProjectConfig::Parse(TXMLParser& parser)
{
    *this = TProjectConfig();
    TXMLItem item;
    std::string text;
    while (!parser.NextItem(item)) {
        if (MatchesJoined(item, "/", "project_config", {})) {
            error_num = 0;
            return true;
        }
        // An opening error tag and a self-closing error element both end the reply as failed; the
        // text is read only to spot an unknown operation.
        if (item.IsTag && (TXMLParser::Matches(item, "error") || MatchesJoined(item, {}, "error", "/"))) {
            if (parser.ReadString(item, "error", text) && text.find("unrecognized op") != std::string::npos) {
                error_num = -150;
            }
            return false;
        }
        // A zero error_num does not end the reply, so the fields that follow are still read.
        if (parser.ReadInteger(item, "error_num", error_num)) {
            // BOINC 7 may report a finished request as error_num 0 and go on with the fields.
            if (error_num != 0) {
                return false;
            }
            continue;
        }
        if (parser.ReadString(item, "message", text)) {
            messages += '\n';
            messages += text;
            continue;
        }
        // The readers are chained with ||, so the first one that recognises the item stores it and
        // the rest are skipped; unknown items fall through and are ignored.
        parser.ReadString(item, "name", name) || parser.ReadInteger(item, "min_passwd_length", min_passwd_length) ||
            parser.ReadBool(item, "account_manager", account_manager) ||
            parser.ReadBool(item, "uses_username", uses_username) ||
            parser.ReadBool(item, "account_creation_disabled", account_creation_disabled) ||
            parser.ReadBool(item, "client_account_creation_disabled", client_account_creation_disabled);
    }
    return false;
}

} // namespace hm
