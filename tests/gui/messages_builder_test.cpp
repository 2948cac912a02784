// The messages view's pure builder: the newest messages of several computers merged by time, and
// the rows they give.
#include "core/filters/view_filters.h"
#include "core/model/messages.h"
#include "gui/grid/grid_format.h"
#include "gui/views/messages_builder.h"
#include "support/sandbox.h"

#include <QTest>
#include <random>

namespace hm {
namespace {

TMessages List(std::initializer_list<std::int64_t> times, std::int32_t firstSeqno = 1)
{
    TMessages list;
    std::int32_t seqno = firstSeqno;
    for (const std::int64_t time : times) {
        TMessageDesc message;
        message.seqno = seqno++;
        message.time = time;
        message.body = "message " + std::to_string(message.seqno);
        list.AddMessage(std::move(message));
    }
    return list;
}

// The rule as a user reads it: each list from its newest message, each message inserted before
// the first kept one that is strictly older, then the list cut back to `count`.
std::vector<const TMessageDesc*> Inserted(const std::vector<const TMessages*>& lists, std::size_t count)
{
    std::vector<const TMessageDesc*> kept;
    for (const TMessages* list : lists) {
        for (std::size_t i = list->Count(); i-- > 0;) {
            const TMessageDesc& message = (*list)[i];
            auto at = std::find_if(kept.begin(), kept.end(),
                                   [&](const TMessageDesc* other) { return other->time < message.time; });
            kept.insert(at, &message);
            while (kept.size() > count) {
                kept.pop_back();
            }
        }
    }
    return kept;
}

std::vector<const TMessageDesc*> Picked(const std::vector<const TMessages*>& lists, std::size_t count)
{
    std::vector<TPickedMessage> picked;
    PickNewestMessages(lists, count, nullptr, picked);
    std::vector<const TMessageDesc*> messages;
    for (const TPickedMessage& pick : picked) {
        messages.push_back(pick.message);
    }
    return messages;
}

std::vector<std::int64_t> Times(const std::vector<const TMessageDesc*>& messages)
{
    std::vector<std::int64_t> times;
    for (const TMessageDesc* message : messages) {
        times.push_back(message->time);
    }
    return times;
}

class MessagesBuilderTest : public QObject
{
    Q_OBJECT

private slots:
    // Two computers whose newest messages interleave, or whose second holds all the newest.
    void NewestOfTwoComputers()
    {
        const TMessages first = List({6, 8, 10});
        const TMessages second = List({7, 9});
        QCOMPARE(Times(Picked({&first, &second}, 3)), (std::vector<std::int64_t>{10, 9, 8}));
        const TMessages older = List({4, 5});
        const TMessages newer = List({8, 9, 10});
        QCOMPARE(Times(Picked({&older, &newer}, 3)), (std::vector<std::int64_t>{10, 9, 8}));
        QVERIFY(Picked({&older, &newer}, 0).empty());
    }

    // The partial sort picks exactly what inserting one message at a time would keep, ties,
    // unordered lists and all.
    void PickEqualsInsertion()
    {
        std::mt19937 random(20240613);
        for (int round = 0; round < 400; ++round) {
            std::vector<TMessages> lists(std::uniform_int_distribution<int>(0, 5)(random));
            for (TMessages& list : lists) {
                const int size = std::uniform_int_distribution<int>(0, 30)(random);
                std::int64_t time = 100;
                for (int i = 0; i < size; ++i) {
                    TMessageDesc message;
                    message.seqno = i + 1;
                    // Mostly rising times with many equal ones, now and then one from the past.
                    time += std::uniform_int_distribution<int>(0, 2)(random);
                    message.time = std::uniform_int_distribution<int>(0, 9)(random) == 0 ? time - 5 : time;
                    message.body = std::to_string(i);
                    list.AddMessage(std::move(message));
                }
            }
            std::vector<const TMessages*> pointers;
            for (const TMessages& list : lists) {
                pointers.push_back(&list);
            }
            const std::size_t count = std::uniform_int_distribution<std::size_t>(1, 50)(random);
            QVERIFY2(Picked(pointers, count) == Inserted(pointers, count), qPrintable(QString::number(round)));
        }
    }

    // The rows: designs by priority, "---" for a missing project, the merged order and the
    // filter's say.
    void RowsOfTheMergedMessages()
    {
        TMessages list = List({100, 200, 300});
        TMessages other;
        const std::pair<int, const char*> rows[] = {{1, ""}, {2, "Demo"}, {3, "Demo"}, {7, "Other"}};
        std::int64_t time = 150;
        for (const auto& [priority, project] : rows) {
            TMessageDesc message;
            message.seqno = priority;
            message.priority = priority;
            message.time = time++;
            message.project = project;
            message.body = std::string("priority ") + std::to_string(priority);
            other.AddMessage(std::move(message));
        }
        TGridModel grid;
        grid.SetColumns(MessagesColumns());
        TMessagesBuilder builder;
        TMessagesInput input;
        input.computers = {{1, "one", "alpha", &list}, {2, "two", "---", &other}};
        input.count = 6;
        builder.SetInput(input);
        RebuildGrid(grid, builder, nullptr);
        QCOMPARE(grid.RowCount(), 6);
        std::map<std::string, int> designs;
        std::map<std::string, std::string> projects;
        for (int i = 0; i < grid.RowCount(); ++i) {
            const TData& row = *grid.GetRowAt(i);
            designs[std::string(row.Texts(mcBody))] = row.Design;
            projects[std::string(row.Texts(mcBody))] = std::string(row.Texts(mcProject));
        }
        // The oldest message (time 100) is the one left out.
        QVERIFY(!designs.contains("message 1"));
        QCOMPARE(designs["priority 1"], 0);
        QCOMPARE(designs["priority 2"], 23);
        QCOMPARE(designs["priority 3"], 4);
        QCOMPARE(designs["priority 7"], 0);
        QCOMPARE(projects["priority 1"], std::string("---"));
        QCOMPARE(projects["message 3"], std::string("---"));

        // Only warnings and errors with the filter's switch on.
        test::TSandbox sandbox;
        TViewFilters filters(sandbox.File("filter.ini"));
        filters.OnlyClientWarnings = true;
        input.filters = &filters;
        builder.SetInput(input);
        RebuildGrid(grid, builder, nullptr);
        QCOMPARE(grid.RowCount(), 6);
        filters.SetUseFilter(fvMessages, true);
        RebuildGrid(grid, builder, nullptr);
        QCOMPARE(grid.RowCount(), 2);
        QCOMPARE(builder.Rows(), 2);
    }
};

} // namespace
} // namespace hm

QTEST_MAIN(hm::MessagesBuilderTest)
#include "messages_builder_test.moc"
