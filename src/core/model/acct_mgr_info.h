#pragma once

#include "core/foundation/xml_parser.h"

#include <string>

namespace hm {

// Reply of the account manager information request: the manager a client has joined, if any.
class TAccountMgrInfo
{
public:
    // Reads a whole reply from its start, after resetting; true at </acct_mgr_info>.
    bool Parse(TXMLParser& parser);
    void Assign(const TAccountMgrInfo& source) { *this = source; }

    friend bool operator==(const TAccountMgrInfo&, const TAccountMgrInfo&) = default;

    std::string acct_mgr_name;
    std::string acct_mgr_url;
    bool have_credentials = false;
};

} // namespace hm
