#pragma once

#include "core/foundation/text_file.h"
#include "core/foundation/xml_parser.h"

#include <cstdint>
#include <string>

namespace hm {

// A client's proxy settings. The user names and passwords are kept unescaped and in clear: they
// leave this record only in Write, for the client that needs them; never log or show them.
class TProxyInfo
{
public:
    // Reads up to </proxy_info>; false when the text ends first. Strings are unescaped, as the
    // client does with what it reads; both proxy flags are stored as they come.
    bool Parse(TXMLParser& parser);
    // `proxy_info` as the client writes and reads it, strings escaped. The client replaces all of
    // its settings with what it gets, so the fields this program does not edit are sent back too.
    void Write(TStringList& lines) const;
    void Assign(const TProxyInfo& source) { *this = source; }

    bool use_http_proxy() const noexcept { return m_useHttpProxy; }
    bool use_socks_proxy() const noexcept { return m_useSocksProxy; }
    // At most one proxy is switched on: switching one on switches the other off.
    void SetUseHttpProxy(bool value) noexcept;
    void SetUseSocksProxy(bool value) noexcept;

    friend bool operator==(const TProxyInfo&, const TProxyInfo&) = default;

    bool use_http_auth = false;
    std::int32_t socks_version = 4;
    std::string socks_server_name;
    std::int32_t socks_server_port = 80;
    std::string http_server_name;
    std::int32_t http_server_port = 80;
    std::string http_user_name;
    std::string http_user_passwd;
    std::string socks5_user_name;
    std::string socks5_user_passwd;
    // Kept so that sending the settings back does not wipe them on the client.
    bool socks5_remote_dns = false;
    std::string no_proxy; // hosts reached without the proxy, comma-separated
    bool no_autodetect = false;

private:
    bool m_useHttpProxy = false;
    bool m_useSocksProxy = false;
};

} // namespace hm
