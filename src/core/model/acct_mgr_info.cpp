/*
 * Reads an account manager information reply into a freshly reset record: the name, URL and
 * credentials flag, up to the closing tag.
 */
#include "core/model/acct_mgr_info.h"

namespace hm {

bool TAccountMgrInfo::Parse(TXMLParser& parser)
{
    *this = TAccountMgrInfo();
    TXMLItem item;
    while (!parser.NextItem(item)) {
        if (MatchesJoined(item, "/", "acct_mgr_info", {})) {
            return true;
        }
        parser.ReadString(item, "acct_mgr_name", acct_mgr_name) ||
            parser.ReadString(item, "acct_mgr_url", acct_mgr_url) ||
            parser.ReadBool(item, "have_credentials", have_credentials);
    }
    return false;
}

} // namespace hm
