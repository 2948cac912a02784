#pragma once

#include "core/foundation/text_file.h"
#include "core/foundation/xml_parser.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace hm {

// What the account lookup and creation requests send. The password stays in memory only: the
// requests send its hash.
class TAccountIn
{
public:
    // MD5 of the password followed by the lower-cased e-mail address, as 32 lower-case hex digits;
    // projects store the hash of the address as it was lower-cased at sign-up.
    std::string passwd_hash() const;
    // The address as the requests send it.
    std::string LowerEmail() const;

    std::string url;
    std::string email_addr; // as typed
    std::string user_name;  // for creation only
    std::string passwd;
};

// The shape shared by the poll replies of the asynchronous requests: `error_num` is -204 while the
// client still works on the request, 0 when it is done, another BOINC error number when it failed.
class TPollReply
{
public:
    std::int32_t error_num = -1;
    TStringList messages;

protected:
    // Reads a whole reply from its start, after resetting. True when the reply's own closing tag
    // was reached (error_num then becomes 0); false at the end of the text or at once after a
    // non-zero error_num.
    bool ParseReply(TXMLParser& parser, std::string_view element, std::string* authenticator);
};

// Reply of the account lookup and creation polls.
class TAccountOut : public TPollReply
{
public:
    bool Parse(TXMLParser& parser) { return ParseReply(parser, "account_out", &authenticator); }
    void Assign(const TAccountOut& source) { *this = source; }

    std::string authenticator;
};

// Reply of the project attach poll.
class TProjectAttachReply : public TPollReply
{
public:
    bool Parse(TXMLParser& parser) { return ParseReply(parser, "project_attach_reply", nullptr); }
    void Assign(const TProjectAttachReply& source) { *this = source; }
};

// Reply of the account manager request's poll.
class TAcctMgrRpcReply : public TPollReply
{
public:
    bool Parse(TXMLParser& parser) { return ParseReply(parser, "acct_mgr_rpc_reply", nullptr); }
    void Assign(const TAcctMgrRpcReply& source) { *this = source; }
};

} // namespace hm
