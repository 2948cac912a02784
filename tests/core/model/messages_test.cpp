#include "client_record_checks.h"
#include "core/model/messages.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

namespace hm {
namespace {

TMessageDesc Message(std::int32_t seqno, std::int64_t time = 1797120065, std::string body = "text")
{
    TMessageDesc message;
    message.seqno = seqno;
    message.time = time;
    message.body = std::move(body);
    return message;
}

TEST(Messages, ReadsARealLog)
{
    TXMLParser parser(test::ReadTestData("boinc-7.20/demo/get_messages.txt"));
    TMessages messages;
    ASSERT_TRUE(messages.Parse(parser));
    ASSERT_EQ(messages.Count(), 48u);
    const TMessageDesc& first = messages.Front();
    EXPECT_EQ(first.seqno, 1);
    EXPECT_EQ(first.priority, 1);
    EXPECT_EQ(first.time, 1797120065);
    EXPECT_EQ(first.project, "");
    // the CDATA wrapper and the line breaks around the text are gone
    EXPECT_EQ(first.body, "Starting BOINC client version 7.20.5 for x86_64-pc-linux-gnu");
    EXPECT_EQ(messages[6].project, "Demo project");
    for (std::size_t i = 0; i < messages.Count(); ++i) {
        EXPECT_EQ(messages[i].seqno, static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(messages[i].body.find("CDATA"), std::string::npos);
    }
}

TEST(Messages, BodyForms)
{
    struct Case
    {
        const char* body;
        const char* expected;
    };
    const Case cases[] = {
        {"<body><![CDATA[\nplain\n]]></body>", "plain"},
        // markup inside the wrapper is text, not tags
        {"<body><![CDATA[\n<b>bold</b> & x > y\n]]></body>", "<b>bold</b> & x > y"},
        // older clients send no wrapper
        {"<body>\n  Old client text  \n</body>", "Old client text"},
        // only one wrapper goes
        {"<body><![CDATA[<![CDATA[x]]>]]></body>", "<![CDATA[x]]>"},
        {"<body/>", ""},
    };
    for (const Case& c : cases) {
        TXMLParser parser(std::string("<msg><seqno>1</seqno>") + c.body + "<time>5</time></msg>");
        TXMLItem item;
        parser.NextItem(item);
        TMessageDesc message;
        ASSERT_TRUE(message.Parse(parser)) << c.body;
        EXPECT_EQ(message.body, c.expected) << c.body;
        EXPECT_EQ(message.time, 5) << c.body;
    }
}

TEST(Messages, TruncatedReplyKeepsTheCompleteMessages)
{
    std::string reply = test::ReadTestData("boinc-7.20/demo/get_messages.txt");
    reply.resize(reply.rfind("<seqno>48</seqno>"));
    TXMLParser parser(reply);
    TMessages messages;
    EXPECT_FALSE(messages.Parse(parser));
    EXPECT_EQ(messages.Count(), 47u);
    EXPECT_EQ(messages.Back().seqno, 47);
}

TEST(Messages, KeepsTheNewestThousand)
{
    TMessages messages;
    for (int seqno = 1; seqno <= 2500; ++seqno) {
        messages.AddMessage(Message(seqno, 1000 + seqno));
    }
    ASSERT_EQ(messages.Count(), TMessages::kCapacity);
    EXPECT_EQ(messages.Front().seqno, 1501);
    EXPECT_EQ(messages.Back().seqno, 2500);
    EXPECT_FALSE(messages.Contains(Message(1500, 2500)));
    EXPECT_TRUE(messages.Contains(Message(1501, 2501)));
    EXPECT_TRUE(messages.Contains(Message(2500, 3500)));
    ASSERT_NE(messages.FindBySeqno(2000), nullptr);
    EXPECT_EQ(messages.FindBySeqno(2000)->time, 3000);
    EXPECT_EQ(messages.FindBySeqno(1500), nullptr);
}

// The bytes the strings of a list hold, storage not in use included.
std::size_t HeldBytes(const TMessages& messages)
{
    std::size_t bytes = 0;
    for (const TMessageDesc& message : messages) {
        bytes += message.body.capacity() + message.project.capacity();
    }
    return bytes;
}

// A client may send a full reply of huge messages on every refresh: what a list keeps of them is
// bounded per message and in all, whatever the count.
TEST(Messages, HugeMessagesLeaveTheTextsHeldBounded)
{
    // "x" and then three-byte characters: a cut at the limit would split one.
    std::string body = "x";
    while (body.size() < 100 * 1024) {
        body += "\xE2\x82\xAC";
    }
    constexpr int kCount = 300;
    std::string reply = "<msgs>\n";
    for (int seqno = 1; seqno <= kCount; ++seqno) {
        reply += "<msg>\n<project>P</project>\n<pri>1</pri>\n<seqno>" + std::to_string(seqno) +
                 "</seqno>\n<body><![CDATA[\n" + body + "\n]]></body>\n<time>5</time>\n</msg>\n";
    }
    reply += "</msgs>\n";
    TXMLParser parser(std::move(reply));
    TMessages messages;
    ASSERT_TRUE(messages.Parse(parser));

    EXPECT_LE(messages.Bytes(), TMessages::kMaxBytes);
    EXPECT_LE(HeldBytes(messages), TMessages::kMaxBytes + 64 * messages.Count());
    EXPECT_GT(messages.Count(), 100u);
    EXPECT_EQ(messages.Back().seqno, kCount);
    for (const TMessageDesc& message : messages) {
        ASSERT_LE(message.body.size(), TMessages::kMaxBodyBytes);
        ASSERT_TRUE(message.body.ends_with(TMessages::kCutMark));
        const std::string_view kept =
            std::string_view(message.body).substr(0, message.body.size() - TMessages::kCutMark.size());
        ASSERT_GT(kept.size(), TMessages::kMaxBodyBytes - 16);
        // whole characters only
        ASSERT_EQ((kept.size() - 1) % 3, 0u);
        ASSERT_EQ(body.compare(0, kept.size(), kept), 0);
    }

    // Messages added one by one are held to the same limits, a long project name too.
    TMessages added;
    TMessageDesc huge = Message(1, 5, std::string(1 << 20, 'b'));
    huge.project = std::string(1 << 20, 'p');
    for (int seqno = 1; seqno <= kCount; ++seqno) {
        huge.seqno = seqno;
        added.AddMessage(huge);
    }
    EXPECT_LE(HeldBytes(added), TMessages::kMaxBytes + 64 * added.Count());
    EXPECT_LE(added.Back().project.size(), TMessages::kMaxProjectBytes);
    EXPECT_TRUE(added.Back().project.ends_with(TMessages::kCutMark));
    EXPECT_EQ(added.Back().seqno, kCount);
    // a copy, as a tracker takes it, is no larger
    TMessages copy;
    copy.CopyFrom(added);
    EXPECT_LE(HeldBytes(copy), TMessages::kMaxBytes + 64 * copy.Count());
    EXPECT_EQ(copy.Bytes(), added.Bytes());
}

TEST(Messages, SameMeansTimeSequenceAndBody)
{
    TMessageDesc base = Message(7, 100, "Body");
    base.project = "A";
    base.priority = 1;
    struct Case
    {
        const char* what;
        void (*change)(TMessageDesc&);
        bool same;
    };
    const Case cases[] = {
        {"other project", [](TMessageDesc& m) { m.project = "B"; }, true},
        {"other priority", [](TMessageDesc& m) { m.priority = 2; }, true},
        {"other time", [](TMessageDesc& m) { m.time = 101; }, false},
        {"other sequence number", [](TMessageDesc& m) { m.seqno = 8; }, false},
        {"body in other case", [](TMessageDesc& m) { m.body = "body"; }, false},
    };
    TMessages messages;
    messages.AddMessage(base);
    for (const Case& c : cases) {
        TMessageDesc other = base;
        c.change(other);
        EXPECT_EQ(TMessages::IsSame(&base, &other), c.same) << c.what;
        EXPECT_EQ(messages.Contains(other), c.same) << c.what;
    }
    EXPECT_FALSE(TMessages::IsSame(&base, nullptr));
    EXPECT_FALSE(TMessages::IsSame(nullptr, nullptr));
}

TEST(Messages, DuplicateSequenceNumbersAfterARestart)
{
    // A reinstalled client numbers its messages from 1 again.
    TMessages messages;
    messages.AddMessage(Message(1, 100, "old"));
    messages.AddMessage(Message(2, 100, "old two"));
    messages.AddMessage(Message(1, 900, "new"));
    EXPECT_TRUE(messages.Contains(Message(1, 100, "old")));
    EXPECT_TRUE(messages.Contains(Message(1, 900, "new")));
    EXPECT_FALSE(messages.Contains(Message(1, 900, "old")));
    EXPECT_EQ(messages.FindBySeqno(1)->body, "old");
}

TEST(Messages, CopyIsIndependentAndStillIndexed)
{
    TMessages source;
    for (int seqno = 1; seqno <= 1200; ++seqno) {
        source.AddMessage(Message(seqno));
    }
    TMessages copy;
    copy.AddMessage(Message(99999));
    copy.CopyFrom(source);
    ASSERT_EQ(copy.Count(), 1000u);
    EXPECT_FALSE(copy.Contains(Message(99999)));
    EXPECT_EQ(copy.Front(), source.Front());
    source.Clear();
    EXPECT_EQ(source.Count(), 0u);
    EXPECT_TRUE(copy.Contains(Message(201)));
    copy.AddMessage(Message(1201));
    EXPECT_EQ(copy.Front().seqno, 202);
    EXPECT_TRUE(copy.Contains(Message(1201)));
    EXPECT_EQ(copy.FindBySeqno(500)->seqno, 500);
}

// A tracker takes its refresh's list at every merge. Whatever happened to the source in between,
// the taken list equals the source and stays usable; when the source only lost its oldest messages
// and gained newer ones, the messages both hold keep their storage (nothing is copied again).
TEST(Messages, TakingAListAgainEqualsTheSource)
{
    // Bodies longer than a string holds in place, so that a copy would show in the storage.
    const auto body = [](int seqno) { return "message body number " + std::to_string(seqno); };
    const auto range = [&](int from, int to, std::int64_t time = 1000) {
        TMessages list;
        for (int seqno = from; seqno <= to; ++seqno) {
            list.AddMessage(Message(seqno, time + seqno, body(seqno)));
        }
        return list;
    };
    struct Case
    {
        const char* what;
        int takenTo;    // the list taken before holds messages 1..takenTo
        int sourceFrom; // the source got sourceFrom..sourceTo, and keeps the newest 1,000
        int sourceTo;
        std::int64_t sourceTime; // the source's messages' time base
        bool keepsStorage;
    };
    const Case cases[] = {
        {"unchanged", 400, 1, 400, 1000, true},
        {"newer messages added", 400, 1, 430, 1000, true},
        {"full: the oldest dropped", 1000, 1, 1050, 1000, true},
        {"a restarted client's new messages", 400, 1, 20, 5000, false},
        {"a reload with fewer messages", 400, 1, 300, 1000, false},
        {"nothing in common", 400, 2000, 2100, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMessages taken = range(1, c.takenTo);
        TMessages source = range(c.sourceFrom, c.sourceTo, c.sourceTime);
        const TMessageDesc& newest = taken.Back();
        const char* storage = newest.body.data();
        taken.CopyFrom(source);

        ASSERT_EQ(taken.Count(), source.Count());
        EXPECT_EQ(taken.Bytes(), source.Bytes());
        for (std::size_t i = 0; i < source.Count(); ++i) {
            ASSERT_EQ(taken[i], source[i]) << i;
            ASSERT_TRUE(taken.Contains(source[i])) << i;
            ASSERT_EQ(taken.FindBySeqno(source[i].seqno), &taken[i]) << i;
        }
        if (c.keepsStorage) {
            EXPECT_EQ(taken.FindBySeqno(c.takenTo)->body.data(), storage);
        }
        // and it goes on as a list of its own
        const TMessageDesc next = Message(c.sourceTo + 1, 99999, body(c.sourceTo + 1));
        taken.AddMessage(next);
        source.AddMessage(next);
        EXPECT_EQ(taken.Back(), source.Back());
        EXPECT_EQ(taken.Front(), source.Front());
        EXPECT_EQ(taken.Count(), source.Count());
    }
}

} // namespace
} // namespace hm
