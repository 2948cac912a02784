#pragma once

#include "core/foundation/xml_parser.h"

#include <cstdint>
#include <string>

namespace hm {

// Reply of the project configuration poll: what a project asks of new accounts.
class TProjectConfig
{
public:
    // Reads a whole reply from its start, after resetting. True at </project_config> (error_num
    // then becomes 0); false at the end of the text, at an `error` (-150 for an operation the
    // client does not know) or at once after a non-zero error_num.
    bool Parse(TXMLParser& parser);
    void Assign(const TProjectConfig& source) { *this = source; }

    friend bool operator==(const TProjectConfig&, const TProjectConfig&) = default;

    std::int32_t error_num = -1;
    std::string name;
    std::int32_t min_passwd_length = 6;
    bool account_manager = false;
    bool uses_username = false;
    bool account_creation_disabled = false;
    bool client_account_creation_disabled = false;
    std::string messages; // each message after a line feed
};

} // namespace hm
