/*
 * Checks the readers of client replies outside the project state: polled replies of configuration,
 * account, attach and account-manager requests, account-manager info, the password hash of an
 * account, project lists read from a file or a reply, and the version feed with its cache.
 * ReadReply parses a text into a fresh record and returns whether it was complete together with
 * the error number the record kept. Several tests read again into the same record to show that
 * every read starts afresh instead of keeping fields from the last one.
 */
#include "client_record_checks.h"
#include "core/foundation/file_io.h"
#include "core/model/account.h"
#include "core/model/acct_mgr_info.h"
#include "core/model/boinc_version.h"
#include "core/model/project_config.h"
#include "core/model/project_list.h"
#include "support/sandbox.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

namespace hm {
namespace {

using test::Joined;
using test::ReadTestData;

// Each call parses into a fresh Reply, and each instantiation has the plain function signature the
// poll cases store as a pointer.
template <typename Reply> std::pair<bool, int> ReadReply(const std::string& text)
{
    TXMLParser parser(text);
    Reply reply;
    const bool complete = reply.Parse(parser);
    return {complete, reply.error_num};
}

TEST(PollReplies, RecordedPolls)
{
    struct Case
    {
        const char* file;
        std::pair<bool, int> (*read)(const std::string&);
        bool complete;
        int error;
    };
    // The recorded unknown_request file is read by two readers, which are expected to set
    // different error numbers for it: -150 for the configuration reader, -1 for the account
    // reader.
    const Case cases[] = {
        {"get_project_config_poll_first.txt", ReadReply<TProjectConfig>, false, -204},
        {"get_project_config_poll_final.txt", ReadReply<TProjectConfig>, false, -107},
        {"lookup_account_poll_first.txt", ReadReply<TAccountOut>, false, -204},
        {"lookup_account_poll_final.txt", ReadReply<TAccountOut>, false, -107},
        {"create_account_poll_first.txt", ReadReply<TAccountOut>, false, -204},
        {"create_account_poll_final.txt", ReadReply<TAccountOut>, false, -107},
        // 7.20 reports the finished attach as error_num 0
        {"project_attach_poll_first.txt", ReadReply<TProjectAttachReply>, true, 0},
        {"project_attach_poll_final.txt", ReadReply<TProjectAttachReply>, true, 0},
        {"acct_mgr_rpc_poll_first.txt", ReadReply<TAcctMgrRpcReply>, false, -204},
        {"acct_mgr_rpc_poll_final.txt", ReadReply<TAcctMgrRpcReply>, false, -204},
        // a client that does not know the request
        {"unknown_request.txt", ReadReply<TProjectConfig>, false, -150},
        {"unknown_request.txt", ReadReply<TAccountOut>, false, -1},
        {"malformed_empty.txt", ReadReply<TProjectAttachReply>, false, -1},
    };
    for (const Case& c : cases) {
        // Every poll file lies under the empty directory of the recorded data.
        const auto [complete, error] = c.read(ReadTestData(std::string("boinc-7.20/empty/") + c.file));
        EXPECT_EQ(complete, c.complete) << c.file;
        EXPECT_EQ(error, c.error) << c.file;
    }
}

TEST(PollReplies, FinishedRepliesAndReuse)
{
    TAccountOut account;
    TXMLParser done("<boinc_gui_rpc_reply>\n<account_out>\n<authenticator>abc123</authenticator>\n"
                    "<message>Welcome</message>\n<message>Second</message>\n</account_out>\n</boinc_gui_rpc_reply>");
    // A finished reply answers true with error 0, and each message element is added to the list in
    // order.
    ASSERT_TRUE(account.Parse(done));
    EXPECT_EQ(account.error_num, 0);
    EXPECT_EQ(account.authenticator, "abc123");
    EXPECT_EQ(account.messages, (TStringList{"Welcome", "Second"}));

    // one record serves the whole poll loop: every read starts afresh
    TXMLParser working("<boinc_gui_rpc_reply><account_out><error_num>-204</error_num></account_out>");
    EXPECT_FALSE(account.Parse(working));
    EXPECT_EQ(account.error_num, -204);
    EXPECT_TRUE(account.authenticator.empty());
    EXPECT_TRUE(account.messages.empty());

    TAccountOut copy;
    // Assign copies the error number along with the other fields.
    copy.Assign(account);
    EXPECT_EQ(copy.error_num, -204);

    TProjectAttachReply attach;
    TXMLParser failed("<project_attach_reply><error_num>-130</error_num><message>Already attached</message>"
                      "</project_attach_reply>");
    // A nonzero error number makes the read answer false even though the record is complete.
    EXPECT_FALSE(attach.Parse(failed));
    EXPECT_EQ(attach.error_num, -130);
    TXMLParser cut("<project_attach_reply><message>half");
    // A cut reply without an error number sets -1 and replaces the -130 of the read before.
    EXPECT_FALSE(attach.Parse(cut));
    EXPECT_EQ(attach.error_num, -1);
}

TEST(ProjectConfig, ReadsAFinishedConfiguration)
{
    TXMLParser parser(R"(<boinc_gui_rpc_reply>
<project_config>
    <name>Demo project</name>
    <master_url>http://127.0.0.1:1/demo/</master_url>
    <min_passwd_length>8</min_passwd_length>
    <uses_username/>
    <client_account_creation_disabled/>
    <platforms>
        <platform><platform_name>x86_64-pc-linux-gnu</platform_name></platform>
    </platforms>
    <message>Read the rules</message>
    <message>Be nice</message>
</project_config>
</boinc_gui_rpc_reply>)");
    TProjectConfig config;
    config.name = "stale";
    // The stale name must be replaced by the read.
    ASSERT_TRUE(config.Parse(parser));
    EXPECT_EQ(config.error_num, 0);
    EXPECT_EQ(config.name, "Demo project");
    EXPECT_EQ(config.min_passwd_length, 8);
    EXPECT_TRUE(config.uses_username);
    EXPECT_TRUE(config.client_account_creation_disabled);
    EXPECT_FALSE(config.account_manager);
    EXPECT_FALSE(config.account_creation_disabled);
    // Messages are joined into one string, each one preceded by a newline.
    EXPECT_EQ(config.messages, "\nRead the rules\nBe nice");

    TXMLParser zero("<project_config><error_num>0</error_num><name>Z</name></project_config>");
    // An explicit error number of 0 still answers true; the read resets the fields, so the
    // password length goes back to 6 and the messages become empty.
    ASSERT_TRUE(config.Parse(zero));
    EXPECT_EQ(config.name, "Z");
    EXPECT_EQ(config.min_passwd_length, 6);
    EXPECT_EQ(config.messages, "");

    TXMLParser error("<boinc_gui_rpc_reply><error>Missing URL</error><project_config></project_config>");
    // An error element before the configuration gives false and error number -1.
    EXPECT_FALSE(config.Parse(error));
    EXPECT_EQ(config.error_num, -1);
}

TEST(AccountMgrInfo, ReadsReplies)
{
    TAccountMgrInfo info;
    TXMLParser real(ReadTestData("boinc-7.20/demo/acct_mgr_info.txt"));
    ASSERT_TRUE(info.Parse(real));
    // The recorded info holds nothing beyond what a default-constructed record holds.
    EXPECT_EQ(info, TAccountMgrInfo());

    TXMLParser joined("<acct_mgr_info>\n<acct_mgr_url>https://bam.example/</acct_mgr_url>\n"
                      "<acct_mgr_name>BAM!</acct_mgr_name>\n<have_credentials/>\n</acct_mgr_info>");
    ASSERT_TRUE(info.Parse(joined));
    EXPECT_EQ(info.acct_mgr_name, "BAM!");
    EXPECT_EQ(info.acct_mgr_url, "https://bam.example/");
    EXPECT_TRUE(info.have_credentials);

    TXMLParser cut("<acct_mgr_info><acct_mgr_name>X</acct_mgr_name>");
    // A cut read answers false, keeps the name it got and leaves the URL reset to empty.
    EXPECT_FALSE(info.Parse(cut));
    EXPECT_EQ(info.acct_mgr_name, "X");
    EXPECT_EQ(info.acct_mgr_url, "");
}

TEST(AccountIn, PasswordHashOverTheLowerCasedAddress)
{
    // the hash a 7.20 client was sent in the recorded lookup_account
    TAccountIn account;
    account.passwd = "secret";
    account.email_addr = "user@example.invalid";
    // The hash depends on the password and the lower-cased address: changing only the address's
    // case keeps it, changing the password's case changes it.
    EXPECT_EQ(account.passwd_hash(), "b02896eca0fe13747216d97029135704");
    account.email_addr = "User@Example.INVALID";
    EXPECT_EQ(account.passwd_hash(), "b02896eca0fe13747216d97029135704");
    EXPECT_EQ(account.LowerEmail(), "user@example.invalid");
    // LowerEmail returns a lower-cased copy; email_addr keeps the case it was given.
    EXPECT_EQ(account.email_addr, "User@Example.INVALID");
    account.passwd = "Secret";
    EXPECT_NE(account.passwd_hash(), "b02896eca0fe13747216d97029135704");
}

TEST(ProjectList, LoadsTheProgramsFile)
{
    test::TSandbox sandbox;
    const std::string projects = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<projects>
  <project>
    <name>Demo</name>
    <url>http://127.0.0.1:1/demo/</url>
    <general_area>Biology</general_area>
    <specific_area>Proteins</specific_area>
    <desc> A <b>bold</b> project.
</desc>
    <home>Somewhere</home>
    <img>demo.png</img>
  </project>
  <project>
    <name>Second</name>
  </project>
</projects>
)";
    // The sandbox supplies the paths the list files are written to.
    ASSERT_TRUE(WriteFileAtomic(sandbox.File("project_list.xml"), projects));
    TProjectList list;
    ASSERT_TRUE(list.LoadFromFile(sandbox.File("project_list.xml")));
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0].Name, "Demo");
    EXPECT_EQ(list[0].Url, "http://127.0.0.1:1/demo/");
    EXPECT_EQ(list[0].GeneralArea, "Biology");
    EXPECT_EQ(list[0].SpecificArea, "Proteins");
    // The description keeps its inner markup and its trailing newline as text.
    EXPECT_EQ(list[0].Description, " A <b>bold</b> project.\n");
    EXPECT_EQ(list[0].Home, "Somewhere");
    EXPECT_EQ(list[0].Image, "demo.png");
    EXPECT_EQ(list[1].Name, "Second");

    const std::string cut = projects.substr(0, projects.find("<name>Second"));
    ASSERT_TRUE(WriteFileAtomic(sandbox.File("cut.xml"), cut));
    TProjectList partial;
    // The file is cut before the second project's name; the load answers false but keeps the first
    // project.
    EXPECT_FALSE(partial.LoadFromFile(sandbox.File("cut.xml")));
    EXPECT_EQ(partial.Count(), 1u);

    TProjectList missing;
    // A missing file answers false and leaves the list empty.
    EXPECT_FALSE(missing.LoadFromFile(sandbox.File("none.xml")));
    EXPECT_EQ(missing.Count(), 0u);
}

// The list a client keeps (all_projects_list.xml, also its get_all_projects_list reply): each
// platform is a `name` of its own, and account managers are no projects.
TEST(ProjectList, ReadsTheClientsList)
{
    TXMLParser parser(R"(<boinc_gui_rpc_reply>
<projects>
<project>
    <name>Loop &amp; Test</name>
    <id>3</id>
    <url>http://127.0.0.1:1/loop/</url>
    <web_url>http://127.0.0.1:1/loop/</web_url>
    <general_area>Mathematics</general_area>
    <specific_area>Numbers</specific_area>
    <description><![CDATA[Counts <i>numbers</i>.]]></description>
    <home>Nowhere</home>
    <platforms>
        <name>x86_64-pc-linux-gnu</name>
        <name>windows_x86_64</name>
    </platforms>
    <image>https://127.0.0.1:1/loop.png</image>
</project>
<account_manager>
    <name>Manager</name>
    <url>http://127.0.0.1:1/manager/</url>
</account_manager>
</projects>
</boinc_gui_rpc_reply>)");
    TProjectList list;
    ASSERT_TRUE(list.Parse(parser));
    // The account manager element is not counted, so one project remains.
    ASSERT_EQ(list.Count(), 1u);
    // The name keeps its entity as sent, and the description keeps its CDATA markers.
    EXPECT_EQ(list[0].Name, "Loop &amp; Test");
    EXPECT_EQ(list[0].Url, "http://127.0.0.1:1/loop/");
    EXPECT_EQ(list[0].SpecificArea, "Numbers");
    EXPECT_EQ(list[0].Description, "<![CDATA[Counts <i>numbers</i>.]]>");
    EXPECT_EQ(list[0].Home, "Nowhere");
    EXPECT_EQ(list[0].Image, "https://127.0.0.1:1/loop.png");
}

TEST(BoincVersion, AbsoluteUrls)
{
    struct Case
    {
        const char* url;
        const char* source;
        const char* expected;
    };
    // A relative URL goes behind the scheme and host of the source, dropping its path and query; a
    // URL with its own scheme stays; a source without a scheme and ending in a slash takes the URL
    // as it is; an empty source or an empty URL gives the URL back unchanged.
    const Case cases[] = {
        {"dl/boinc_7.20.2.exe", "http://boinc.example/download.php?xml=1", "http://boinc.example/dl/boinc_7.20.2.exe"},
        {"dl/x.exe", "https://boinc.example/a/b/version.xml", "https://boinc.example/dl/x.exe"},
        {"https://mirror.example/x.exe", "http://boinc.example/list", "https://mirror.example/x.exe"},
        {"http://mirror.example/x.exe", "https://boinc.example/list", "http://mirror.example/x.exe"},
        {"ftp://mirror.example/x.exe", "https://boinc.example/list", "ftp://mirror.example/x.exe"},
        {"x.exe", "https://boinc.example", "https://boinc.example/x.exe"},
        {"x.exe", "local/versions/", "local/versions/x.exe"},
        {"x.exe", "", "x.exe"},
        {"", "https://boinc.example/list", ""},
        // "://" later in the text is no scheme
        {"get?u=http://x", "https://boinc.example/list", "https://boinc.example/get?u=http://x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AbsoluteVersionUrl(c.url, c.source), c.expected) << c.url << " from " << c.source;
    }
}

TEST(BoincVersion, VersionFromTheFileName)
{
    struct Case
    {
        const char* filename;
        double number;
        const char* text;
    };
    // The digits behind the first underscore give major plus minor/100 plus release/10000: 7.20.2
    // gives 7 + 0.20 + 0.0002 = 7.2002; a name without digits gives -1 and empty text.
    const Case cases[] = {
        {"boinc_5.10_windows_intelx86.exe", 5.1, "5.10"},
        {"boinc_7.20.2_x86_64-pc-linux-gnu.sh", 7.2002, "7.20.2"},
        {"boinc_7.16.11.exe", 7.1611, "7.16.11"},
        {"boinc.exe", -1, ""},
        {"boinc_latest_x.exe", -1, ""},
    };
    for (const Case& c : cases) {
        TBoincVersionItem item;
        item.filename = c.filename;
        EXPECT_NEAR(item.VersionNumber(), c.number, 1e-9) << c.filename;
        EXPECT_EQ(item.version_str(), c.text) << c.filename;
    }
    TBoincVersionItem item;
    item.filename = "boinc_5.10_x.exe";
    // With version_num set, its 6.0214 is shown as 6.2.14 instead of the file name's version.
    item.version_num = 6.0214; // a number from the feed wins
    EXPECT_EQ(item.version_str(), "6.2.14");
}

TEST(BoincVersion, FeedToCacheAndBack)
{
    const std::string feed = R"(<versions>
<version>
  <platform>Linux x64</platform>
  <dbplatform>x86_64-pc-linux-gnu</dbplatform>
  <description>Recommended version</description>
  <date>2 Aug 2022</date>
  <version_num>7.20.2</version_num>
  <url>dl/boinc_7.20.2_x86_64-pc-linux-gnu.sh</url>
  <filename>boinc_7.20.2_x86_64-pc-linux-gnu.sh</filename>
  <size_mb>8.25</size_mb>
  <md5>0123456789abcdef0123456789abcdef</md5>
  <installer>Shell script</installer>
  <issues>
    <a href="https://boinc.example/issues">Known <b>issues</b></a>
  </issues>
  <features/>
</version>
<version>
  <description>Hivemeter version</description>
  <version_num>1.4.3</version_num>
  <url>https://hivemeter.example/hivemeter-1.4.3.tar.gz</url>
</version>
<version>
  <description>cut off
)";
    TXMLParser parser(feed);
    TBoincVersionList list;
    // The feed stops inside its third version, so Parse answers false but keeps the two complete
    // items, each with the given source.
    EXPECT_FALSE(list.Parse(parser, "https://boinc.example/download.php?xml=1&dev=1"));
    ASSERT_EQ(list.Count(), 2u);
    const TBoincVersionItem& first = list[0];
    EXPECT_EQ(first.source(), "https://boinc.example/download.php?xml=1&dev=1");
    EXPECT_NEAR(first.version_num, 7.2002, 1e-12);
    // The relative URL is made absolute against the source, as in the cases above.
    EXPECT_EQ(first.url, "https://boinc.example/dl/boinc_7.20.2_x86_64-pc-linux-gnu.sh");
    EXPECT_DOUBLE_EQ(first.size_mb, 8.25);
    EXPECT_EQ(first.issues, R"(<a href="https://boinc.example/issues">Known <b>issues</b></a>)");
    EXPECT_EQ(first.features, "");
    EXPECT_EQ(list[1].version_str(), "1.4.3");

    TStringList lines;
    list.Write(lines);
    // The source comes first with & written as &amp;, the version number with six decimals, the
    // size with three, and the issues markup on one line; only the first item's lines are
    // compared.
    const TStringList expected = {
        "<versions>",
        "<version>",
        "<source>https://boinc.example/download.php?xml=1&amp;dev=1</source>",
        "<platform>Linux x64</platform>",
        "<dbplatform>x86_64-pc-linux-gnu</dbplatform>",
        "<description>Recommended version</description>",
        "<date>2 Aug 2022</date>",
        "<version_num>7.200200</version_num>",
        "<url>https://boinc.example/dl/boinc_7.20.2_x86_64-pc-linux-gnu.sh</url>",
        "<filename>boinc_7.20.2_x86_64-pc-linux-gnu.sh</filename>",
        "<size_mb>8.250</size_mb>",
        "<md5>0123456789abcdef0123456789abcdef</md5>",
        "<installer>Shell script</installer>",
        R"(<issues><a href="https://boinc.example/issues">Known <b>issues</b></a></issues>)",
        "<features/>",
        "</version>",
    };
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(TStringList(lines.begin(), lines.begin() + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(lines.back(), "</versions>");

    // the cache is read back with each item's own source
    TXMLParser cache("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n" + Joined(lines));
    TBoincVersionList reloaded;
    // With an empty source, each item takes its source from its own source element, and both items
    // read back equal to those written.
    ASSERT_TRUE(reloaded.Parse(cache, ""));
    ASSERT_EQ(reloaded.Count(), 2u);
    EXPECT_EQ(reloaded[0], list[0]);
    EXPECT_EQ(reloaded[1], list[1]);

    TBoincVersionList empty;
    TStringList none;
    empty.Write(none);
    // An empty list writes a single self-closing line.
    EXPECT_EQ(none, TStringList{"<versions/>"});
}

} // namespace
} // namespace hm
