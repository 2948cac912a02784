/*
 * Checks how the request helpers read replies. Each test starts a fake server that answers every
 * request with one fixed body, then compares the records, modes, verdicts or failure numbers the
 * helpers produce. The tests cover the modes and activity of older clients, which element decides
 * success, and how error texts map to numbers. They also check that missing fields are reset, that
 * quoted error elements and CDATA in messages are handled, and what each helper returns when no
 * connection is possible. The last test checks the reply dumps and trace lines written under the
 * debug switches.
 */
#include "core/foundation/file_io.h"
#include "core/rpc/account_requests.h"
#include "core/rpc/command_requests.h"
#include "core/rpc/refresh_requests.h"
#include "core/rpc/reply_dump.h"
#include "request_test_util.h"
#include "rpc_test_util.h"
#include "support/log_collector.h"
#include "support/sandbox.h"
#include "support/test_data.h"

#include <climits>
#include <filesystem>

#include <gtest/gtest.h>

namespace hm::test {
namespace {

// Clients up to 5.6.1 are asked for their modes and activity separately. The oldest ones (below
// 5.4) only say whether anything is suspended; what they leave out counts as not suspended.
TEST(RequestReplies, ModesAndActivityOfOldClients)
{
    // The same reply is given to both the run-mode and the network-mode query, and both must read
    // the same mode. So ModeFromReply takes a mode from either element name, and an error reply
    // gives mkUnknown.
    const struct
    {
        const char* reply;
        std::int32_t mode;
    } modes[] = {
        {"<run_mode>\n<always/>\n</run_mode>\n", mkAlways},
        {"<network_mode>\n<never/>\n</network_mode>\n", mkNever},
        {"<run_mode>\n<auto/>\n</run_mode>\n", mkAuto},
        {"<error>unrecognized op: get_run_mode/</error>\n", mkUnknown},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.reply);
        TFakeRpcServer server(Always(m.reply));
        TRpcClient client(kLocal, server.Port(), "", false, kWait, kWait);
        // GetRunMode returns the raw reply text; ModeFromReply turns it into the mode number.
        EXPECT_EQ(ModeFromReply(GetRunMode(client)), m.mode);
        EXPECT_EQ(ModeFromReply(GetNetworkMode(client)), m.mode);
    }

    // For the oldest rows, activities_suspended as an empty element means "suspended". Task then
    // becomes INT_MAX while the network stays 0, and an element holding 0 gives 0. At the newest
    // version the reason numbers are copied as they stand.
    const struct
    {
        double version;
        const char* reply;
        std::int32_t task;
        std::int32_t network;
    } activities[] = {
        {5.0210, "<activity_state>\n<activities_suspended/>\n</activity_state>\n", INT_MAX, 0},
        {5.0210, "<activity_state>\n<network_suspended/>\n</activity_state>\n", 0, INT_MAX},
        {5.0210, "<activity_state>\n<activities_suspended>0</activities_suspended>\n</activity_state>\n", 0, 0},
        {5.0601,
         "<activity_state>\n<task_suspend_reason>4</task_suspend_reason>\n"
         "<network_suspend_reason>32</network_suspend_reason>\n</activity_state>\n",
         4, 32},
        // The later element wins.
        {5.0601,
         "<activity_state>\n<activities_suspended/>\n<task_suspend_reason>8</task_suspend_reason>\n</activity_state>\n",
         8, -1},
        {5.0400, "<activity_state>\n</activity_state>\n", -1, -1},
    };
    for (const auto& a : activities) {
        SCOPED_TRACE(a.reply);
        TFakeRpcServer server(Always(a.reply));
        TRpcClient client(kLocal, server.Port(), "", false, kWait, kWait);
        TActivityState state;
        // GetActivityState succeeds for every row, so the -1 values come from the reply contents,
        // not from a failed read.
        EXPECT_TRUE(GetActivityState(client, a.version, state));
        EXPECT_EQ(state.task_suspend_reason, a.task);
        EXPECT_EQ(state.network_suspend_reason, a.network);
    }
}

// The first element directly under the reply decides; an error before a success is a failure.
// The client configuration also counts a zero status as success (older clients).
TEST(RequestReplies, ErrorOrSuccessDecides)
{
    // The two columns differ only for a status of 0, which only the verdict readers accept. A
    // success element that holds content, an error placed first, an unauthorized element or an
    // empty reply all fail on both paths.
    const struct
    {
        const char* reply;
        bool command;  // a command through CallForSuccess
        bool ccConfig; // set_cc_config and the other verdict readers
    } cases[] = {
        {"<success/>\n", true, true},
        {"<status>0</status>\n", false, true},
        {"<status>-108</status>\n", false, false},
        {"<error>x</error>\n<success/>\n", false, false},
        {"<success>0</success>\n", false, false},
        {"<error>unrecognized op: set_cc_config</error>\n", false, false},
        {"<unauthorized/>\n", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // Always answers each of the five calls below with this same body, so all five read the
        // same reply.
        TFakeRpcServer server(Always(c.reply));
        TRpcClient client(kLocal, server.Port(), "", false, kWait, kWait);
        EXPECT_EQ(ProjectOperation(client, "u", ckUpdate), c.command);
        EXPECT_EQ(RunBenchmarks(client), c.command);
        EXPECT_EQ(SetCcConfig(client, "<cc_config/>\n"), c.ccConfig);
        EXPECT_EQ(GetProjectConfig(client, "http://x/"), c.ccConfig);
        EXPECT_EQ(AcctMgrRpc(client, "http://x/", "n", "p"), c.ccConfig);
    }
}

// The failure numbers of the requests that answer one.
TEST(RequestReplies, FailureNumbersOfStartedRequests)
{
    // Success gives 0, and each known error text maps to its own number. Any other error text
    // falls back to beNotFound.
    const struct
    {
        const char* reply;
        std::int32_t number;
    } cases[] = {
        {"<success/>\n", 0},
        {"<error>Already attached to project</error>\n", beAlreadyAttached},
        {"<error>Missing authenticator</error>\n", beAuthentication},
        {"<error>Missing URL</error>\n", beMissingUrl},
        {"<error>unrecognized op: project_attach</error>\n", beUnknownOperation},
        {"<error>something else</error>\n", beNotFound},
    };
    // A default account is enough, because only the reply decides the number each helper returns.
    TAccountIn account;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        TFakeRpcServer server(Always(c.reply));
        TRpcClient client(kLocal, server.Port(), "", false, kWait, kWait);
        EXPECT_EQ(ProjectAttach(client, "http://x/", "a"), c.number);
        EXPECT_EQ(LookupAccount(client, account), c.number);
        // ProjectAttach, LookupAccount and CreateAccount must map the same reply to the same
        // number.
        EXPECT_EQ(CreateAccount(client, account), c.number);
    }
}

// Fields a client leaves out stay unknown or at their defaults; nothing of an earlier read
// survives in a record that the request fills anew.
TEST(RequestReplies, RepliesWithMissingFields)
{
    {
        // The reply sets only the task mode 3 and the permanent network mode 1; every other field
        // must come out unknown.
        TFakeRpcServer server(
            Always("<cc_status>\n<task_mode>3</task_mode>\n<network_mode_perm>1</network_mode_perm>\n</cc_status>\n"));
        TRpcClient client(kLocal, server.Port(), "", false, kWait, kWait);
        TClientInfo info;
        // These preset values show that fields missing from the reply are reset to -1, not left
        // from the earlier read.
        info.network_status = 2;
        info.task_suspend_reason = 4;
        info.run_mode.perm = 2;
        ASSERT_TRUE(GetClientStatus(client, info));
        EXPECT_EQ(info.network_status, -1);
        EXPECT_EQ(info.task_suspend_reason, -1);
        // task_mode fills the temporary run mode; the permanent one stays unknown.
        EXPECT_EQ(info.run_mode.temp, 3);
        EXPECT_EQ(info.run_mode.perm, -1);
        EXPECT_EQ(info.network_mode.perm, 1);
        EXPECT_EQ(info.network_mode.temp, -1);
    }
    {
        TFakeRpcServer server(Always("<proxy_info>\n<http_server_name>p</http_server_name>\n</proxy_info>\n"));
        TRpcClient client(kLocal, server.Port(), "", false, kWait, kWait);
        TProxyInfo proxy;
        proxy.http_user_name = "old";
        // The user name set before the call is cleared, and the port falls back to 80 because the
        // reply gives none.
        ASSERT_TRUE(GetProxySettings(client, proxy));
        EXPECT_EQ(proxy.http_server_name, "p");
        EXPECT_EQ(proxy.http_user_name, "");
        EXPECT_EQ(proxy.http_server_port, 80);
    }
    {
        TFakeRpcServer server(Always("<acct_mgr_info>\n</acct_mgr_info>\n"));
        TRpcClient client(kLocal, server.Port(), "", false, kWait, kWait);
        TAccountMgrInfo info;
        info.acct_mgr_url = "http://old/";
        // An empty acct_mgr_info element is still a successful read, and it clears the URL read
        // before.
        EXPECT_TRUE(GetAcctMgrInfo(client, info));
        EXPECT_EQ(info.acct_mgr_url, "");
    }
    {
        // A poll reply without error_num is a finished request.
        TFakeRpcServer server(Always("<project_attach_reply>\n</project_attach_reply>\n"));
        TRpcClient client(kLocal, server.Port(), "", false, kWait, kWait);
        TProjectAttachReply reply;
        // A missing error_num reads as 0, which means finished, not still in progress.
        EXPECT_EQ(ProjectAttachPoll(client, reply), 0);
    }
    {
        // Cut off before its end: not complete.
        TFakeRpcServer server(Always("<account_out>\n<authenticator>abc</authenticator>\n"));
        TRpcClient client(kLocal, server.Port(), "", false, kWait, kWait);
        TAccountOut out;
        // The reply is missing its closing account_out tag, so the poll reports failure even
        // though an authenticator is present.
        EXPECT_FALSE(LookupAccountPoll(client, out));
    }
}

// A message body may quote an error element; only an error directly under the reply means the
// request failed. Bodies lose their CDATA wrapper.
TEST(RequestReplies, MessagesAndErrors)
{
    // The first message body quotes an error element inside CDATA. The newline right after the
    // CDATA opening and the one before its end are not part of the expected body. The second
    // message has an empty project.
    const std::string list =
        "<msgs>\n<msg>\n <project>P</project>\n <pri>2</pri>\n <seqno>8</seqno>\n"
        " <body><![CDATA[\nupload failed: <error>-108</error>\n]]></body>\n <time>1797120065</time>\n</msg>\n"
        "<msg>\n <project></project>\n <pri>1</pri>\n <seqno>9</seqno>\n <body><![CDATA[\nplain\n]]></body>\n"
        " <time>1797120066</time>\n</msg>\n</msgs>\n";
    {
        TFakeRpcServer server(Always(list));
        TRpcClient client(kLocal, server.Port(), "", false, kWait, kWait);
        TMessages messages;
        // Sequence number 7 is asked for, and both messages in the reply, 8 and 9, come back.
        ASSERT_TRUE(GetMessages(client, 7, messages));
        ASSERT_EQ(messages.Count(), 2u);
        EXPECT_EQ(messages[0].body, "upload failed: <error>-108</error>");
        EXPECT_EQ(messages[0].project, "P");
        EXPECT_EQ(messages[0].priority, 2);
        EXPECT_EQ(messages[1].seqno, 9);
        EXPECT_EQ(messages[1].time, 1797120066);
    }
    {
        TFakeRpcServer server(Always("<error>no messages</error>\n"));
        TRpcClient client(kLocal, server.Port(), "", false, kWait, kWait);
        TMessages messages;
        // An error element directly under the reply fails the read and leaves the list empty.
        EXPECT_FALSE(GetMessages(client, 0, messages));
        EXPECT_TRUE(messages.Empty());
    }
    {
        // A real client's reply, read whole.
        std::string reply = ReadTestData("boinc-7.20/demo/get_messages.txt");
        // The recording holds a complete reply, but Always expects a bare body, so the closing
        // wrapper tag and everything after it are cut off.
        reply = reply.substr(0, reply.rfind("</boinc_gui_rpc_reply>"));
        // This drops the first line, the recording's opening wrapper. If there were no newline,
        // find would give npos and npos + 1 wraps to 0, keeping the whole string.
        reply = reply.substr(reply.find('\n') + 1);
        TFakeRpcServer server(Always(reply));
        TRpcClient client(kLocal, server.Port(), "", false, kWait, kWait);
        TMessages messages;
        ASSERT_TRUE(GetMessages(client, 0, messages));
        ASSERT_GT(messages.Count(), 3u);
        EXPECT_EQ(messages[0].body, "Starting BOINC client version 7.20.5 for x86_64-pc-linux-gnu");
    }
}

// Without a connection every request answers its failure value at once and sends nothing; the
// records that are set unknown first are unknown.
TEST(RequestReplies, NoConnectionGivesTheFailureValues)
{
    // No server listens on this port, so each call fails to connect once the short timeouts run
    // out.
    TRpcClient client(kLocal, UnusedLoopbackPort(), "", false, 1000, 1000);
    TMessages messages;
    TClientInfo info;
    // These preset values show which records are reset on failure: the status and the activity
    // become -1. The attach reply below keeps its error_num.
    info.network_status = 1;
    TProxyInfo proxy;
    TAccountMgrInfo acctMgr;
    TActivityState activity{3, 3};
    TProjectConfig config;
    TAccountOut out;
    TProjectAttachReply attach;
    attach.error_num = beInProgress;
    TAccountIn account;
    EXPECT_EQ(GetState(client), "");
    // A failed connect is reported through Timeout.
    EXPECT_TRUE(client.Timeout());
    EXPECT_EQ(GetFileTransfers(client), "");
    EXPECT_EQ(GetDiskUsage(client), "");
    EXPECT_FALSE(GetMessages(client, 0, messages));
    EXPECT_EQ(GetRunMode(client), "");
    EXPECT_FALSE(GetActivityState(client, 5.06, activity));
    EXPECT_EQ(activity.task_suspend_reason, -1);
    EXPECT_FALSE(GetClientStatus(client, info));
    EXPECT_EQ(info.network_status, -1);
    EXPECT_FALSE(GetProxySettings(client, proxy));
    EXPECT_FALSE(GetAcctMgrInfo(client, acctMgr));
    EXPECT_FALSE(ProjectOperation(client, "u", ckUpdate));
    EXPECT_FALSE(SetRunMode(client, mkNever));
    EXPECT_FALSE(NetworkAvailable(client));
    EXPECT_FALSE(QuitClient(client));
    EXPECT_EQ(GetCcConfig(client), "");
    EXPECT_FALSE(SetCcConfig(client, "<cc_config/>"));
    EXPECT_FALSE(GetProjectConfig(client, "u"));
    EXPECT_FALSE(GetProjectConfigPoll(client, config));
    // The account and attach helpers return a failure number rather than false; beNoConnection
    // marks a call that never reached a client.
    EXPECT_EQ(LookupAccount(client, account), beNoConnection);
    EXPECT_EQ(CreateAccount(client, account), beNoConnection);
    EXPECT_FALSE(LookupAccountPoll(client, out));
    EXPECT_EQ(ProjectAttach(client, "u", "a"), beNoConnection);
    EXPECT_EQ(ProjectAttachPoll(client, attach), beNoConnection);
    // The poll does not touch the record when it cannot connect, so the value set before the call
    // is still there.
    EXPECT_EQ(attach.error_num, beInProgress);
}

// With the dump switch on, the three big replies are written whole into the dump folder under
// the host's name made fit for a file; with the switches on, a project operation is traced.
TEST(RequestReplies, DumpsAndTraceLines)
{
    // The dump folder is set to the sandbox; it is reset at the end so later tests dump nowhere.
    TSandbox sandbox;
    SetDumpFolder(sandbox.Path());
    TLogCollector log;
    const std::string state = ReadTestData("boinc-7.20/empty/get_state.txt");
    // The replies are used in order: the first state for the call with the switches off, the
    // second for the call with them on, and the success for the project operation.
    TFakeRpcServer server(fake::Answer({state, state, FakeReply("<success/>\n")}));
    TRpcClient client(kLocal, server.Port(), "", true, kWait, kWait);
    {
        // With both switches off, the reply is still returned but no file is written.
        TScopedSwitches switches(false, false);
        EXPECT_FALSE(GetState(client).empty());
        EXPECT_FALSE(std::filesystem::exists(sandbox.File("state_127.0.0.1.txt")));
    }
    TScopedSwitches switches(true, true);
    const std::string reply = GetState(client);
    // The recording ends in the 0x03 terminator, and the returned reply does not include it.
    EXPECT_EQ(reply + '\x03', state);
    EXPECT_EQ(ReadWholeFile(sandbox.File("state_127.0.0.1.txt")).value_or(""), reply);
    // The others_read permission bit must be clear on the dump file.
    EXPECT_EQ(std::filesystem::status(sandbox.File("state_127.0.0.1.txt")).permissions() &
                  std::filesystem::perms::others_read,
              std::filesystem::perms::none);

    EXPECT_TRUE(ProjectOperation(client, "u", ckNoMoreWork));
    // With the switches on, the project operation logs a line for the command sent and one for the
    // client's answer.
    EXPECT_TRUE(log.Contains(": sending command: don't allow more work"));
    EXPECT_TRUE(log.Contains(": client returned: success"));

    // Slashes and the colon in the host become underscores while the dots stay, giving
    // "transfers_.._up_host_31416.txt" in the dump folder itself.
    EXPECT_TRUE(DumpReply("transfers_", "../up/host:31416", "x"));
    EXPECT_TRUE(std::filesystem::exists(sandbox.File("transfers_.._up_host_31416.txt")));
    SetDumpFolder({});
}

} // namespace
} // namespace hm::test
