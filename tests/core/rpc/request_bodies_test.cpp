/*
 * Checks, byte for byte, what each request helper sends. A fake server answers every request with
 * the same success element and logs the requests it receives. Each case pairs the expected body
 * with a lambda that calls one helper on a fresh client, and the server's log must grow by exactly
 * that body inside the wrapper tags. Two further tests check the layout of the proxy settings and
 * that operation kinds with no request of their own never open a connection.
 */
#include "core/foundation/digest.h"
#include "core/rpc/account_requests.h"
#include "core/rpc/command_requests.h"
#include "core/rpc/refresh_requests.h"
#include "request_test_util.h"

#include <functional>

#include <gtest/gtest.h>

namespace hm::test {
namespace {

// Every request as it goes over the wire. Values that users type or clients report are escaped
// (a URL with a query, a name with markup), the e-mail address goes in lower case and is hashed
// with the password, and a configuration document goes as the XML it is.
TEST(RequestBodies, EveryRequestAsSent)
{
    // The query holds both '&' and '<' so the escaping shows: '&' becomes "&amp;" and '<' becomes
    // "&lt;", while '>' goes out unchanged, as escapedUrl shows.
    const std::string url = "http://x.org/p?a=1&b=<2>";
    const std::string escapedUrl = "http://x.org/p?a=1&amp;b=&lt;2>";
    // One account record serves both the lookup and the create cases; only the create body carries
    // user_name, escaped as "me &amp; &lt;you>".
    TAccountIn account;
    account.url = url;
    account.email_addr = "Me@Example.ORG";
    account.user_name = "me & <you>";
    account.passwd = "pw";
    const std::string hash = Md5Hex("pwme@example.org");
    // These records are only output arguments the helpers need; no case reads what they hold,
    // since every reply here is a bare success element.
    TMessages messages;
    TClientInfo info;
    TProxyInfo proxy;
    TAccountMgrInfo acctMgr;
    TActivityState activity;
    TProjectConfig config;
    TAccountOut accountOut;
    TProjectAttachReply attachReply;
    TAcctMgrRpcReply acctMgrReply;

    // Some rows test edge cases. A duration of 0 or -5 leaves out the duration element. With
    // use_config_file set, the URL and credentials ("ignored") are dropped. Empty strings still
    // give empty elements.
    const struct
    {
        // The request as it should appear between the wrapper tags, including any line ends the
        // helper adds itself.
        std::string body;
        // The lambdas capture the locals above by reference, so the array must not outlive them.
        std::function<void(TRpcClient&)> send;
    } cases[] = {
        {"<get_state/>", [](TRpcClient& c) { GetState(c); }},
        {"<get_file_transfers/>", [](TRpcClient& c) { GetFileTransfers(c); }},
        {"<get_disk_usage/>", [](TRpcClient& c) { GetDiskUsage(c); }},
        {"<get_messages>\n  <seqno>17</seqno>\n</get_messages>\n",
         [&](TRpcClient& c) { GetMessages(c, 17, messages); }},
        {"<get_run_mode/>", [](TRpcClient& c) { GetRunMode(c); }},
        {"<get_network_mode/>", [](TRpcClient& c) { GetNetworkMode(c); }},
        {"<get_activity_state/>", [&](TRpcClient& c) { GetActivityState(c, 5.06, activity); }},
        {"<get_cc_status/>", [&](TRpcClient& c) { GetClientStatus(c, info); }},
        {"<get_proxy_settings/>", [&](TRpcClient& c) { GetProxySettings(c, proxy); }},
        {"<acct_mgr_info/>\n", [&](TRpcClient& c) { GetAcctMgrInfo(c, acctMgr); }},

        {"<project_detach><project_url>http://x.org/p?a=1&amp;b=&lt;2></project_url></project_detach>",
         [&](TRpcClient& c) { ProjectOperation(c, url, ckDetach); }},
        {"<project_update><project_url>u</project_url></project_update>",
         [](TRpcClient& c) { ProjectOperation(c, "u", ckUpdate); }},
        {"<project_reset><project_url>u</project_url></project_reset>",
         [](TRpcClient& c) { ProjectOperation(c, "u", ckReset); }},
        {"<project_suspend><project_url>u</project_url></project_suspend>",
         [](TRpcClient& c) { ProjectOperation(c, "u", ckSuspend); }},
        {"<project_resume><project_url>u</project_url></project_resume>",
         [](TRpcClient& c) { ProjectOperation(c, "u", ckResume); }},
        {"<project_allowmorework><project_url>u</project_url></project_allowmorework>",
         [](TRpcClient& c) { ProjectOperation(c, "u", ckAllowMoreWork); }},
        {"<project_nomorework><project_url>u</project_url></project_nomorework>",
         [](TRpcClient& c) { ProjectOperation(c, "u", ckNoMoreWork); }},
        {"<suspend_result><project_url>u</project_url><name>t&lt;1&amp;</name></suspend_result>",
         [](TRpcClient& c) { TaskOperation(c, "u", "t<1&", ckSuspend); }},
        {"<resume_result><project_url>u</project_url><name>t</name></resume_result>",
         [](TRpcClient& c) { TaskOperation(c, "u", "t", ckResume); }},
        {"<abort_result><project_url>u</project_url><name>t</name></abort_result>",
         [](TRpcClient& c) { TaskOperation(c, "u", "t", ckAbort); }},
        {"<retry_file_transfer>\n<project_url>u</project_url>\n<filename>f&amp;g</filename>\n</retry_file_transfer>",
         [](TRpcClient& c) { TransferOperation(c, "u", "f&g", ckRetry); }},
        {"<abort_file_transfer>\n<project_url>u</project_url>\n<filename>f</filename>\n</abort_file_transfer>",
         [](TRpcClient& c) { TransferOperation(c, "u", "f", ckAbort); }},
        {"<set_run_mode><always/></set_run_mode>", [](TRpcClient& c) { SetRunMode(c, mkAlways, 0); }},
        {"<set_run_mode><duration>3600</duration>\n<always/></set_run_mode>",
         [](TRpcClient& c) { SetRunMode(c, mkAlways, 3600); }},
        {"<set_network_mode><duration>600</duration>\n<never/></set_network_mode>",
         [](TRpcClient& c) { SetNetworkMode(c, mkNever, 600); }},
        {"<set_network_mode><auto/></set_network_mode>", [](TRpcClient& c) { SetNetworkMode(c, mkAuto, -5); }},
        {"<result_show_graphics>\n<project_url>u</project_url>\n<result_name>t</result_name>\n<full_screen/>\n"
         "<window_station>WinSta0</window_station>\n<desktop>Default</desktop>\n</result_show_graphics>\n",
         [](TRpcClient& c) { ShowGraphics(c, "u", "t", true); }},
        {"<run_benchmarks/>", [](TRpcClient& c) { RunBenchmarks(c); }},
        {"<network_available/>", [](TRpcClient& c) { NetworkAvailable(c); }},
        {"<quit/>\n", [](TRpcClient& c) { QuitClient(c); }},
        {"<read_cc_config/>\n", [](TRpcClient& c) { ReadCcConfig(c); }},
        {"<get_cc_config/>", [](TRpcClient& c) { GetCcConfig(c); }},
        {"<set_cc_config>\n<cc_config><options><ncpus>2</ncpus></options></cc_config>\n</set_cc_config>\n",
         [](TRpcClient& c) { SetCcConfig(c, "<cc_config><options><ncpus>2</ncpus></options></cc_config>\n"); }},

        {"<get_project_config>\n<url>http://x.org/p?a=1&amp;b=&lt;2></url>\n</get_project_config>\n",
         [&](TRpcClient& c) { GetProjectConfig(c, url); }},
        {"<get_project_config_poll/>\n", [&](TRpcClient& c) { GetProjectConfigPoll(c, config); }},
        {"<lookup_account>\n<url>http://x.org/p?a=1&amp;b=&lt;2></url>\n<email_addr>me@example.org</email_addr>\n"
         "<passwd_hash>" +
             hash + "</passwd_hash>\n</lookup_account>\n",
         [&](TRpcClient& c) { LookupAccount(c, account); }},
        {"<lookup_account_poll/>\n", [&](TRpcClient& c) { LookupAccountPoll(c, accountOut); }},
        {"<create_account>\n<url>http://x.org/p?a=1&amp;b=&lt;2></url>\n<email_addr>me@example.org</email_addr>\n"
         "<passwd_hash>" +
             hash + "</passwd_hash>\n<user_name>me &amp; &lt;you></user_name>\n</create_account>\n",
         [&](TRpcClient& c) { CreateAccount(c, account); }},
        {"<create_account_poll/>\n", [&](TRpcClient& c) { CreateAccountPoll(c, accountOut); }},
        {"<project_attach>\n<project_url>" + escapedUrl +
             "</project_url>\n<authenticator>a&amp;b</authenticator>\n"
             "</project_attach>",
         [&](TRpcClient& c) { ProjectAttach(c, url, "a&b"); }},
        {"<project_attach>\n<use_config_file/>\n</project_attach>\n",
         [&](TRpcClient& c) { ProjectAttach(c, url, "ignored", true); }},
        {"<project_attach_poll/>\n", [&](TRpcClient& c) { ProjectAttachPoll(c, attachReply); }},
        {"<acct_mgr_rpc>\n<url>" + escapedUrl +
             "</url>\n<name>n&lt;</name>\n<password>p&amp;</password>\n</acct_mgr_rpc>\n",
         [&](TRpcClient& c) { AcctMgrRpc(c, url, "n<", "p&"); }},
        {"<acct_mgr_rpc>\n<url></url>\n<name></name>\n<password></password>\n</acct_mgr_rpc>\n",
         [](TRpcClient& c) { AcctMgrRpc(c, "", "", ""); }},
        {"<acct_mgr_rpc>\n<use_config_file/>\n</acct_mgr_rpc>\n",
         [](TRpcClient& c) { AcctMgrRpc(c, "u", "n", "p", true); }},
        {"<acct_mgr_rpc_poll/>\n", [&](TRpcClient& c) { AcctMgrRpcPoll(c, acctMgrReply); }},
    };
    // A single server serves every case; its request log accumulates, which is why each case
    // counts the requests before it sends.
    TFakeRpcServer server(Always("<success/>\n"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // A new client per case, so no case depends on the connection or authorization state that
        // an earlier one left behind.
        TRpcClient client(kLocal, server.Port(), "", false, kWait, kWait);
        const std::size_t before = server.Requests().size();
        c.send(client);
        const auto requests = server.Requests();
        // Exactly one more request rules out helpers that send nothing as well as ones that send
        // twice.
        ASSERT_EQ(requests.size(), before + 1);
        // Wrapped adds only the wrapper tags; the server logs requests without the 0x03
        // terminator.
        EXPECT_EQ(requests.back(), Wrapped(c.body));
    }
}

// The proxy settings go in the client's own layout, escaped, with the fields this program does
// not edit, so that sending them back does not wipe them on the client.
TEST(RequestBodies, ProxySettingsKeepEveryField)
{
    // Every request gets a success reply, so SetProxySettings returning true shows that the
    // request went out and was read as accepted.
    TFakeRpcServer server(Always("<success/>\n"));
    TRpcClient client(kLocal, server.Port(), "", false, kWait, kWait);
    TProxyInfo proxy;
    // A true flag is sent as the empty element "<use_http_proxy/>", not as a number.
    proxy.SetUseHttpProxy(true);
    proxy.http_server_name = "proxy.lan";
    proxy.http_server_port = 3128;
    proxy.http_user_name = "me";
    // The '&' and '<' in the password must arrive escaped. The expected part ends in a bare '<',
    // so no text may follow the escaped word before the closing tag.
    proxy.http_user_passwd = "p&ss<word";
    proxy.no_proxy = "localhost,127.0.0.1";
    // This boolean goes out as the digit 1, unlike the use flag above.
    proxy.socks5_remote_dns = true;
    ASSERT_TRUE(SetProxySettings(client, proxy));
    // at(0) throws rather than reading past the end if nothing was sent; the assertion above has
    // already made sure a request exists.
    const std::string request = server.Requests().at(0);
    // The body begins directly with the set_proxy_settings and proxy_info tags, each on its own
    // line.
    EXPECT_TRUE(request.starts_with("<boinc_gui_rpc_request>\n<set_proxy_settings>\n<proxy_info>\n")) << request;
    EXPECT_TRUE(request.ends_with("</proxy_info>\n</set_proxy_settings>\n</boinc_gui_rpc_request>")) << request;
    // Each part is searched anywhere in the request, so only the presence of each field is
    // checked, not the order of the fields.
    for (const char* part : {"<use_http_proxy/>", "<http_server_name>proxy.lan</http_server_name>",
                             "<http_server_port>3128</http_server_port>", "<http_user_passwd>p&amp;ss&lt;word<",
                             "<no_proxy>localhost,127.0.0.1</no_proxy>", "<socks5_remote_dns>1</socks5_remote_dns>"}) {
        EXPECT_NE(request.find(part), std::string::npos) << part;
    }
}

// Kinds that have no request of their kind send nothing at all.
TEST(RequestBodies, KindsWithoutARequestSendNothing)
{
    TFakeRpcServer server(Always("<success/>\n"));
    TRpcClient client(kLocal, server.Port(), "", false, kWait, kWait);
    // A project operation has no retry or abort request, a task operation has no retry or detach
    // request, and a transfer operation has no suspend request; each of these returns false.
    EXPECT_FALSE(ProjectOperation(client, "u", ckRetry));
    EXPECT_FALSE(ProjectOperation(client, "u", ckAbort));
    EXPECT_FALSE(TaskOperation(client, "u", "t", ckRetry));
    EXPECT_FALSE(TaskOperation(client, "u", "t", ckDetach));
    EXPECT_FALSE(TransferOperation(client, "u", "f", ckSuspend));
    EXPECT_TRUE(server.Requests().empty());
    // Zero connections shows that the kind is checked before connecting, not just before writing.
    EXPECT_EQ(server.Connections(), 0);
}

} // namespace
} // namespace hm::test
