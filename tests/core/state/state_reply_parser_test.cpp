/*
 * Checks how client reply text is read into a TStateContainer or a list: ParseStateReply,
 * ParseResultsReply and ParseFileTransfers fill a container, ApplyDiskUsage fills projects, and
 * the message helpers merge message lists. Recorded replies from a demo client are read whole,
 * while hand-built replies probe the reply wrapper, records that come before any project, records
 * cut off by the end of the text, and the text hash. A TLogCollector created in a test gathers
 * what is logged, so a test can check the exact error line or that nothing was logged. Most tests
 * use a fresh container per read; the hash test reuses one, calling RecycleRecords before each
 * read.
 */
#include "core/foundation/str_format.h"
#include "core/state/state_reply_parser.h"
#include "support/log_collector.h"
#include "support/state_generator.h"
#include "support/test_data.h"

#include <cstring>

#include <gtest/gtest.h>

// Reading a refresh's replies into its container.
namespace hm::test {
namespace {

// Wraps a body in the reply element. With TStateSource::Reply the parser reads only inside this
// wrapper: the unwrapped case in the next test reads no project.
std::string Reply(const std::string& body)
{
    return "<boinc_gui_rpc_reply>\n" + body + "</boinc_gui_rpc_reply>\n";
}

std::string Recorded(const std::string& name)
{
    // The recorded file may end in a 0x03 byte. It is dropped so the parser sees only the reply
    // text, and an empty file is returned as it is.
    std::string text = ReadTestData("boinc-7.20/demo/" + name);
    if (!text.empty() && text.back() == '\x03') {
        text.pop_back();
    }
    return text;
}

TEST(StateReplyParser, RecordedStateFillsTheContainer)
{
    TStateContainer state;
    TLogCollector log;
    // 0 means the read met no parse error; a record cut off by the end of the text makes it 1, as
    // a later test shows.
    EXPECT_EQ(ParseStateReply(state, Recorded("get_state.txt"), TStateSource::Reply, "pc"), 0);
    ASSERT_TRUE(state.client_info && state.host_info && state.time_stats && state.net_stats && state.global_prefs);
    EXPECT_NEAR(state.client_info->version(), 7.2005, 1e-9);
    EXPECT_EQ(state.projects.Count(), 1u);
    EXPECT_EQ(state.results.Count(), 8u);
    EXPECT_GE(state.apps.Count(), 1u);
    EXPECT_EQ(state.workunits.Count(), 8u);
    // Each task takes the URL of the project read before it, so every task of the one-project demo
    // carries that URL.
    for (const TResult& result : state.results) {
        EXPECT_EQ(result.project_url.view(), "http://127.0.0.1:1/demo/");
    }
    // An empty log means the recorded reply gave neither warnings nor errors.
    EXPECT_TRUE(log.Lines().empty());
}

TEST(StateReplyParser, ReplyIsReadOnlyFromItsWrapperAndFileWithout)
{
    const std::string body = "<client_state>\n<project>\n<master_url>http://a/</master_url>\n</project>\n"
                             "</client_state>\n";
    struct Case
    {
        std::string text;
        TStateSource source;
        std::size_t projects;
    };
    // In order: the wrapped reply is read; the same body unwrapped, read as a reply, gives 0
    // projects; as a file it gives 1 without any wrapper; two client_state elements give 2; empty
    // text gives 0.
    const Case cases[] = {
        {Reply(body), TStateSource::Reply, 1},
        {body, TStateSource::Reply, 0},
        {body, TStateSource::File, 1},
        // Two client_state elements: both are read.
        {body + body, TStateSource::File, 2},
        {"", TStateSource::File, 0},
    };
    for (const Case& c : cases) {
        TStateContainer state;
        // The return value is not checked here; only the project count is compared.
        ParseStateReply(state, c.text, c.source, "pc");
        EXPECT_EQ(state.projects.Count(), c.projects) << c.text;
    }
}

TEST(StateReplyParser, RecordsBeforeAnyProjectAreSkippedWhole)
{
    // The result's inner project element must not become a project of its own.
    const std::string text = Reply("<client_state>\n"
                                   "<app>\n<name>orphan</name>\n</app>\n"
                                   "<workunit>\n<name>orphan_wu</name>\n</workunit>\n"
                                   "<result>\n<name>orphan_0</name>\n<project>\n</project>\n</result>\n"
                                   "<project>\n<master_url>http://a/</master_url>\n</project>\n"
                                   "<app>\n<name>app_a</name>\n</app>\n"
                                   "<result>\n<name>task_a</name>\n<wu_name>wu_a</wu_name>\n</result>\n"
                                   "</client_state>\n");
    TStateContainer state;
    TLogCollector log;
    EXPECT_EQ(ParseStateReply(state, text, TStateSource::Reply, "pc"), 0);
    ASSERT_EQ(state.projects.Count(), 1u);
    ASSERT_EQ(state.apps.Count(), 1u);
    EXPECT_EQ(state.apps[0].name, "app_a");
    // The only workunit came before the project; task_a names wu_a, which is never present, and is
    // still kept.
    EXPECT_EQ(state.workunits.Count(), 0u);
    ASSERT_EQ(state.results.Count(), 1u);
    EXPECT_EQ(state.results[0].name, "task_a");
    // The task takes its URL from the project read before it, not from a field of its own.
    EXPECT_EQ(state.results[0].project_url.view(), "http://a/");
    EXPECT_TRUE(log.Lines().empty());
}

TEST(StateReplyParser, ClientFieldsAndVenue)
{
    // host_venue names the venue, and the venue element named work inside global_preferences is
    // the one CurrentVenue returns.
    const std::string text = Reply("<client_state>\n<host_venue>work</host_venue>\n"
                                   "<core_client_major_version>5</core_client_major_version>\n"
                                   "<core_client_minor_version>6</core_client_minor_version>\n"
                                   "<core_client_release>1</core_client_release>\n"
                                   "<platform_name>x86_64-pc-linux-gnu</platform_name>\n"
                                   "<user_run_request>3</user_run_request>\n"
                                   "<global_preferences>\n<work_buf_min_days>0.5</work_buf_min_days>\n"
                                   "<venue name=\"work\">\n<work_buf_min_days>2</work_buf_min_days>\n</venue>\n"
                                   "</global_preferences>\n</client_state>\n");
    TStateContainer state;
    ParseStateReply(state, text, TStateSource::Reply, "pc");
    ASSERT_TRUE(state.client_info);
    EXPECT_EQ(state.client_info->venue, "work");
    EXPECT_EQ(state.client_info->minor_version, 6);
    // user_run_request is stored as the permanent run mode.
    EXPECT_EQ(state.client_info->run_mode.perm, 3);
    ASSERT_TRUE(state.global_prefs);
    ASSERT_NE(state.global_prefs->CurrentVenue(), nullptr);
    // The work venue's 2 is read, not the 0.5 outside any venue, because host_venue is work.
    EXPECT_EQ(state.global_prefs->CurrentVenue()->work_buf_min_days, 2);

    // A later client_state starts the client information afresh.
    ParseStateReply(state, Reply("<client_state>\n</client_state>\n"), TStateSource::Reply, "pc");
    // With no host_venue in the new element the venue falls back to global, and the minor version
    // to 0.
    EXPECT_EQ(state.client_info->venue, "global");
    EXPECT_EQ(state.client_info->minor_version, 0);
}

// A record cut off by the end of the text: the log names the computer and the position where the
// parser stopped; records of the collections are taken out again, single records kept as read.
TEST(StateReplyParser, ParseErrorsNameComputerAndPosition)
{
    // Each case adds one unclosed element after a complete project, so the text ends inside that
    // element and the logged position is text.size().
    const std::string head = "<boinc_gui_rpc_reply>\n<client_state>\n"
                             "<project>\n<master_url>http://a/</master_url>\n</project>\n";
    struct Case
    {
        std::string tail;
        std::string element;
    };
    const Case cases[] = {
        {"<host_info>\n<p_ncpus>4</p_ncpus>\n", "host_info"},
        {"<time_stats>\n<on_frac>0.5</on_frac>\n", "time_stats"},
        {"<net_stats>\n<bwup>1</bwup>\n", "net_stats"},
        {"<project>\n<master_url>http://b/</master_url>\n", "project"},
        {"<app>\n<name>x</name>\n", "app"},
        {"<workunit>\n<name>x</name>\n", "workunit"},
        {"<result>\n<name>x</name>\n", "result"},
        {"<global_preferences>\n<max_cpus>2</max_cpus>\n", "global_preferences"},
    };
    for (const Case& c : cases) {
        const std::string text = head + c.tail;
        TStateContainer state;
        TLogCollector log;
        // The return is 1 for every case and names the computer passed in, host-7.
        EXPECT_EQ(ParseStateReply(state, text, TStateSource::Reply, "host-7"), 1) << c.element;
        const auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u) << c.element;
        EXPECT_EQ(lines[0].computer, "host-7");
        EXPECT_EQ(lines[0].text, "Parse error: in <" + c.element + "> at position " + std::to_string(text.size()));
        EXPECT_EQ(lines[0].level, llError);
        // Even in the cut-project case the count stays 1: the half-read second project is removed
        // and the complete one is kept.
        EXPECT_EQ(state.projects.Count(), 1u) << c.element;
        EXPECT_TRUE(state.apps.empty() && state.workunits.empty() && state.results.empty()) << c.element;
        // host_info is a single record, so the 4 read before the cut stays in place.
        if (c.element == "host_info") {
            ASSERT_TRUE(state.host_info);
            EXPECT_EQ(state.host_info->p_ncpus, 4);
        }
    }
}

TEST(StateReplyParser, TransfersWithParseError)
{
    const std::string good = "<file_transfer>\n<project_url>http://a/</project_url>\n<name>f1</name>\n"
                             "<nbytes>100</nbytes>\n</file_transfer>\n";
    // The second file_transfer comes after the reply wrapper closes and is not read, so only f1 is
    // listed.
    const std::string text = Reply("<file_transfers>\n" + good + "</file_transfers>\n") +
                             "<file_transfer>\n<name>not inside the list</name>\n</file_transfer>\n";
    TStateContainer state;
    TLogCollector log;
    EXPECT_EQ(ParseFileTransfers(state, text, "pc"), 0);
    ASSERT_EQ(state.file_transfers.Count(), 1u);
    EXPECT_EQ(state.file_transfers[0].name, "f1");
    EXPECT_EQ(state.file_transfers[0].project_url.view(), "http://a/");

    // f1 is complete, f2 is cut by the end of the text: f1 stays, f2 is dropped, and the return is
    // 1.
    const std::string cut = Reply("<file_transfers>\n" + good) + "<file_transfer>\n<name>f2</name>\n";
    TStateContainer other;
    EXPECT_EQ(ParseFileTransfers(other, cut, "pc"), 1);
    EXPECT_EQ(other.file_transfers.Count(), 1u);
    EXPECT_TRUE(log.Contains("Parse error: in <file_transfer> at position " + std::to_string(cut.size())));

    TStateContainer recorded;
    // The recorded demo reply must give at least one transfer without error.
    EXPECT_EQ(ParseFileTransfers(recorded, Recorded("get_file_transfers.txt"), "pc"), 0);
    EXPECT_GE(recorded.file_transfers.Count(), 1u);
}

TEST(StateReplyParser, DiskUsageCarriesValuesOverAndStopsAtProjectsEnd)
{
    TProjects projects;
    for (const char* url : {"http://a/", "http://b/", "http://c/", "http://d/"}) {
        projects.Add().master_url = url;
        projects.ItemChanged();
    }
    // b has no value (takes a's); the element after a's repeats b's URL with its own value; c
    // comes after </projects> and is not read.
    const std::string text = Reply("<disk_usage_summary>\n"
                                   "<project>\n<master_url>http://a/</master_url>\n<disk_usage>100</disk_usage>\n"
                                   "</project>\n<project>\n<master_url>http://b/</master_url>\n</project>\n"
                                   "<project>\n<disk_usage>300</disk_usage>\n</project>\n"
                                   "<project>\n<master_url>http://d/</master_url>\n<disk_usage>400</disk_usage>\n"
                                   "</project>\n</projects>\n"
                                   "<project>\n<master_url>http://c/</master_url>\n<disk_usage>500</disk_usage>\n"
                                   "</project>\n</disk_usage_summary>\n");
    // Trace: a gets 100. b's element has no disk_usage, so b gets the carried 100. The next
    // element has no URL, so it uses b's again and writes 300, which is b's final value. d gets
    // 400. The element after </projects> is not read, so c keeps 0.
    ApplyDiskUsage(projects, text);
    EXPECT_EQ(projects.FindByUrl("http://a/")->disk_usage, 100);
    EXPECT_EQ(projects.FindByUrl("http://b/")->disk_usage, 300);
    EXPECT_EQ(projects.FindByUrl("http://c/")->disk_usage, 0);
    EXPECT_EQ(projects.FindByUrl("http://d/")->disk_usage, 400);

    TProjects demo;
    demo.Add().master_url = "http://127.0.0.1:1/demo/";
    demo.ItemChanged();
    ApplyDiskUsage(demo, Recorded("get_disk_usage.txt"));
    // The recorded summary gives the demo project 98304.
    EXPECT_EQ(demo[0].disk_usage, 98304);
}

// Builds a message with only seqno, time and body set; the tests use the time and body to tell the
// messages apart.
TMessageDesc Message(int seqno, std::int64_t time, const std::string& body)
{
    TMessageDesc message;
    message.seqno = seqno;
    message.time = time;
    message.body = body;
    return message;
}

TEST(StateReplyParser, MessagesStartAfterTheNewestAndAreAddedOnceInRisingOrder)
{
    TMessages list;
    // An empty list starts at 0.
    EXPECT_EQ(MessagesStartSeqno(list), 0);
    for (int seqno : {4, 5, 6}) {
        list.AddMessage(Message(seqno, 1000 + seqno, "m" + std::to_string(seqno)));
    }
    // The start is the larger of the two end seqnos minus one: max(4, 6) - 1 = 5.
    EXPECT_EQ(MessagesStartSeqno(list), 5);

    // Newest first, as some clients send them; 6 is held already.
    TMessages fresh;
    for (int seqno : {8, 7, 6}) {
        fresh.AddMessage(Message(seqno, 1000 + seqno, "m" + std::to_string(seqno)));
    }
    // 6 is already held, so only 8 and 7 are added, and they are appended in rising order 7, 8,
    // even though they arrived newest first.
    EXPECT_EQ(AddNewMessages(list, fresh), 2u);
    ASSERT_EQ(list.Count(), 5u);
    EXPECT_EQ(list[3].seqno, 7);
    EXPECT_EQ(list[4].seqno, 8);
    // The same batch again adds nothing, since 6, 7 and 8 are all held now.
    EXPECT_EQ(AddNewMessages(list, fresh), 0u);

    // After a restart of the client its numbering begins again: same numbers, other messages.
    TMessages restarted;
    for (int seqno : {1, 2}) {
        restarted.AddMessage(Message(seqno, 5000 + seqno, "r" + std::to_string(seqno)));
    }
    // 1 and 2 are below the newest held number 8, yet both are added and appended at the end, so
    // the list keeps arrival order, not seqno order.
    EXPECT_EQ(AddNewMessages(list, restarted), 2u);
    EXPECT_EQ(list.Back().body, "r2");
    // The first message (4) is now the larger number of the two ends.
    EXPECT_EQ(MessagesStartSeqno(list), 3);
}

// The hash a read gives its text changes with any byte, wherever it lies (in a task, a workunit,
// between them, on their tags), whether the records are read or taken back unchanged.
TEST(StateReplyParser, TheTextHashTellsEveryChangedByte)
{
    // The replies generated from this spec hold 2 projects and 12 tasks; tick is passed as it
    // stands.
    const TStateSpec spec{.projects = 2, .results = 12, .tick = 1};
    for (const bool tasksOnly : {false, true}) {
        SCOPED_TRACE(tasksOnly ? "tasks reply" : "state reply");
        const std::string text = tasksOnly ? GenerateResultsReply(spec) : GenerateStateReply(spec);
        // Each read first recycles the container's records, so a read into kept can take back the
        // records of the previous read.
        const auto hashOf = [&](TStateContainer& state, const std::string& reply) {
            state.RecycleRecords();
            std::uint64_t hash = 0;
            if (tasksOnly) {
                ParseResultsReply(state, reply, "pc", &hash);
            } else {
                ParseStateReply(state, reply, TStateSource::Reply, "pc", &hash);
            }
            return hash;
        };
        TStateContainer kept;
        const std::uint64_t first = hashOf(kept, text);
        // The second read of the same text takes every record back unchanged and must still give
        // the same hash.
        EXPECT_EQ(hashOf(kept, text), first) << "every record taken back";
        EXPECT_EQ(kept.results.Count(), 12u);
        TStateContainer fresh;
        // A fresh container gives the same hash, so the hash depends on the text and not on
        // whether records were reused.
        EXPECT_EQ(hashOf(fresh, text), first);

        // The byte positions to change: every 61st byte, plus, for each tag, its first byte, its
        // last byte, the byte after it, and the byte before each of these.
        std::vector<std::size_t> places;
        for (std::size_t at = 0; at < text.size(); at += 61) {
            places.push_back(at);
        }
        for (const char* tag : {"<result>", "</result>", "<workunit>", "</workunit>"}) {
            for (std::size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
                for (const std::size_t edge : {at, at + std::strlen(tag) - 1, at + std::strlen(tag)}) {
                    places.push_back(edge);
                    if (edge > 0) {
                        places.push_back(edge - 1);
                    }
                }
            }
        }
        for (const std::size_t at : places) {
            std::string changed = text;
            // Flipping the lowest bit changes exactly one byte.
            changed[at] = static_cast<char>(changed[at] ^ 0x01);
            const std::uint64_t hash = hashOf(kept, changed);
            EXPECT_NE(hash, first) << "byte " << at;
            TStateContainer other;
            // The changed text must hash the same whether it is read over the kept records or into
            // an empty container.
            EXPECT_EQ(hashOf(other, changed), hash) << "byte " << at;
            // Reading the original text again puts kept back on the unchanged records before the
            // next position is tried.
            hashOf(kept, text);
        }
        std::string empty;
        // The hash a read reports matches StateTextHash for the same text, checked here with an
        // empty reply.
        EXPECT_EQ(hashOf(fresh, empty), StateTextHash(empty));
    }
}

// Writes a task with its own Write method and joins the lines with newlines, so two tasks can be
// compared field for field as text.
std::string Written(const TResult& result)
{
    TStringList lines;
    result.Write(lines);
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// A 7.20 client's tasks reply holds the tasks of its state reply, text for text: read fresh or
// over the records of the state read (all taken back), they are the state's tasks.
TEST(StateReplyParser, TasksReplyReadsTheTasksOfTheState)
{
    TLogCollector log;
    TStateContainer whole;
    ASSERT_EQ(ParseStateReply(whole, Recorded("get_state.txt"), TStateSource::Reply, "pc"), 0);
    TStateContainer fresh;
    EXPECT_EQ(ParseResultsReply(fresh, Recorded("get_results.txt"), "pc"), 0);
    TStateContainer kept;
    ASSERT_EQ(ParseStateReply(kept, Recorded("get_state.txt"), TStateSource::Reply, "pc"), 0);
    // Recycling only the tasks lets the tasks reply take back the records of the state read;
    // TakenUnchanged of 8 means every task matched.
    kept.results.Recycle();
    EXPECT_EQ(ParseResultsReply(kept, Recorded("get_results.txt"), "pc"), 0);
    EXPECT_EQ(kept.results.TakenUnchanged(), 8u);
    for (const TStateContainer* tasks : {&fresh, &kept}) {
        ASSERT_EQ(tasks->results.Count(), whole.results.Count());
        for (std::size_t i = 0; i < whole.results.Count(); ++i) {
            EXPECT_EQ(tasks->results[i].project_url.view(), "http://127.0.0.1:1/demo/");
            // Each task, whether read fresh or taken back, must be written out the same as the
            // state reply's task at the same index.
            EXPECT_EQ(Written(tasks->results[i]), Written(whole.results[i])) << i;
        }
    }
    // A tasks reply fills only the tasks: there are no projects, workunits, apps or client or host
    // records.
    EXPECT_EQ(fresh.projects.Count() + fresh.workunits.Count() + fresh.apps.Count(), 0u);
    EXPECT_FALSE(fresh.client_info || fresh.host_info);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(StateReplyParser, TasksReplyWithoutListOrProject)
{
    // The %s is filled with a project_url line, or left empty for a task without one.
    const std::string task = "<result>\n<name>t</name>\n<wu_name>w</wu_name>\n%s<state>2</state>\n</result>\n";
    struct Case
    {
        std::string text;
        int answer;
        std::vector<std::string> projects; // of the tasks read
        std::string error;                 // the one line logged
    };
    // Builds a wrapped results list with one task for each URL line.
    const auto list = [&](std::initializer_list<const char*> urls) {
        std::string body = "<results>\n";
        for (const char* url : urls) {
            body += StrFormat(task.c_str(), url);
        }
        return Reply(body + "</results>\n");
    };
    const std::string cut = Reply("<results>\n<result>\n<name>t</name>\n<project_url>http://a/</project_url>\n");
    const Case cases[] = {
        {"", -1, {}, ""},
        {Reply("<error>unrecognized op</error>\n"), -1, {}, ""},
        {"<results>\n</results>\n", -1, {}, ""}, // no reply wrapper
        {Reply("<results>\n</results>\n"), 0, {}, ""},
        {list({"<project_url>http://a/</project_url>\n", "", "<project_url> http://b/\n</project_url>\n",
               "<project_url></project_url>\n"}),
         0,
         {"http://a/", "http://b/"},
         ""},
        {cut, 1, {}, "Parse error: in <result> at position " + std::to_string(cut.size())},
    };
    for (const Case& c : cases) {
        TLogCollector log;
        TStateContainer state;
        EXPECT_EQ(ParseResultsReply(state, c.text, "pc"), c.answer) << c.text;
        std::vector<std::string> projects;
        for (const TResult& result : state.results) {
            projects.emplace_back(result.project_url.view());
        }
        // Only the tasks that were kept are compared, by their project URLs in order.
        EXPECT_EQ(projects, c.projects) << c.text;
        const auto lines = log.Lines();
        EXPECT_EQ(lines.size(), c.error.empty() ? 0u : 1u) << c.text;
        if (!lines.empty()) {
            EXPECT_EQ(lines[0].text, c.error);
        }
    }
}

} // namespace
} // namespace hm::test
