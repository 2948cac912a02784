/*
 * Converts a client's proxy settings between XML and TProxyInfo. Parse reads the fields by name
 * and unescapes strings through a local helper. Write emits a proxy_info element with the strings
 * escaped again. The two setters keep at most one proxy switched on, while Parse stores both flags
 * as they come.
 */
#include "core/model/proxy_info.h"

#include "core/foundation/xml_text.h"
#include "core/foundation/xml_writer.h"

namespace hm {

namespace {

// False when the item is not this element, leaving value untouched; otherwise the raw text is
// unescaped into value.
bool ReadUnescaped(TXMLParser& parser, const TXMLItem& item, std::string_view name, std::string& value)
{
    std::string_view text;
    if (!parser.ReadView(item, name, text)) {
        return false;
    }
    value = XmlUnescape(text);
    return true;
}

} // namespace

void TProxyInfo::SetUseHttpProxy(bool value) noexcept
{
    m_useHttpProxy = value;
    // Only switching a proxy on clears the other flag; switching one off leaves the other as it
    // is, so both can end up off.
    if (value) {
        m_useSocksProxy = false;
    }
}

void TProxyInfo::SetUseSocksProxy(bool value) noexcept
{
    m_useSocksProxy = value;
    if (value) {
        m_useHttpProxy = false;
    }
}

bool TProxyInfo::Parse(TXMLParser& parser)
{
    TXMLItem item;
    while (!parser.NextItem(item)) {
        if (MatchesJoined(item, "/", "proxy_info", {})) {
            return true;
        }
        // Same first-match chain as the other records. The flags are written straight into the
        // members and bypass the setters, so a reply with both proxies on is kept that way.
        parser.ReadBool(item, "use_http_proxy", m_useHttpProxy) ||
            parser.ReadBool(item, "use_socks_proxy", m_useSocksProxy) ||
            parser.ReadBool(item, "use_http_auth", use_http_auth) ||
            parser.ReadInteger(item, "socks_version", socks_version) ||
            ReadUnescaped(parser, item, "socks_server_name", socks_server_name) ||
            parser.ReadInteger(item, "socks_server_port", socks_server_port) ||
            ReadUnescaped(parser, item, "http_server_name", http_server_name) ||
            parser.ReadInteger(item, "http_server_port", http_server_port) ||
            ReadUnescaped(parser, item, "http_user_name", http_user_name) ||
            ReadUnescaped(parser, item, "http_user_passwd", http_user_passwd) ||
            ReadUnescaped(parser, item, "socks5_user_name", socks5_user_name) ||
            ReadUnescaped(parser, item, "socks5_user_passwd", socks5_user_passwd) ||
            parser.ReadBool(item, "socks5_remote_dns", socks5_remote_dns) ||
            ReadUnescaped(parser, item, "no_proxy", no_proxy) || parser.ReadBool(item, "no_autodetect", no_autodetect);
    }
    return false;
}

void TProxyInfo::Write(TStringList& lines) const
{
    // Child elements are indented by two spaces inside an unindented proxy_info element.
    constexpr std::string_view in = "  ";
    xml::Open(lines, {}, "proxy_info");
    // The element order differs from the order Parse checks, which does not matter because Parse
    // matches each item by name.
    xml::Flag(lines, in, "use_http_proxy", m_useHttpProxy);
    xml::Flag(lines, in, "use_socks_proxy", m_useSocksProxy);
    xml::Flag(lines, in, "use_http_auth", use_http_auth);
    xml::String(lines, in, "socks_server_name", XmlEscape(socks_server_name));
    xml::Int(lines, in, "socks_server_port", socks_server_port);
    xml::String(lines, in, "http_server_name", XmlEscape(http_server_name));
    xml::Int(lines, in, "http_server_port", http_server_port);
    xml::String(lines, in, "socks5_user_name", XmlEscape(socks5_user_name));
    xml::String(lines, in, "socks5_user_passwd", XmlEscape(socks5_user_passwd));
    xml::Bool01(lines, in, "socks5_remote_dns", socks5_remote_dns);
    xml::String(lines, in, "http_user_name", XmlEscape(http_user_name));
    xml::String(lines, in, "http_user_passwd", XmlEscape(http_user_passwd));
    xml::String(lines, in, "no_proxy", XmlEscape(no_proxy));
    xml::Bool01(lines, in, "no_autodetect", no_autodetect);
    xml::Close(lines, {}, "proxy_info");
}

} // namespace hm
