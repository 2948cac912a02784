// The quick split of log lines: each way of reading the blocks that this processor has (plain,
// AVX2, AVX-512) against the careful split, on lines damaged at random.
#include "core/history/log_lines.h"
#include "core/history/log_separators.h"
#include "core/history/result_csv.h"
#include "history_fixture.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace hm {
namespace {

// A line of today's layout whose fields are of many lengths (empty, a guarded formula, long ones
// that cross the 64-byte blocks).
std::string Line(std::mt19937& random)
{
    std::string line;
    for (std::size_t column = 0; column < kResultLogColumnCount; ++column) {
        if (column > 0) {
            line += ';';
        }
        line += '"';
        switch (random() % 6) {
        case 0:
            break;
        case 1:
            line += "'=1+2";
            break;
        case 2:
            line += std::string(20 + random() % 90, static_cast<char>('a' + column % 26));
            break;
        default:
            line += "v" + std::to_string(column);
        }
        line += '"';
    }
    return line;
}

TEST(LogSeparators, EveryFinderAgreesWithTheCarefulSplit)
{
    std::mt19937 random(5);
    const std::vector<std::pair<std::uint64_t, bool>> wants = {
        {kAllLogSeparators, true},
        {LogSeparatorsAround({1, 3, 4, 5, 9, 38, 42, 43, 52, 57}), true}, // what the statistics take
        {LogSeparatorsAround({0, 1, 4, 9, 10, 31, 38, 42}), false},       // the first columns only
    };
    std::vector<std::string_view> fields;
    int whole = 0;
    for (int n = 0; n < 3000; ++n) {
        std::string line = Line(random);
        // Most lines damaged a little: quotes and separators put in, taken out or changed.
        for (int change = static_cast<int>(random() % 4); change > 0; --change) {
            test::DamageLogLine(line, random);
        }
        SplitLogFields(line, fields, kResultLogColumnCount + 1);
        SCOPED_TRACE(line);
        for (const auto& [wanted, wholeLine] : wants) {
            TLogSeparators expected{};
            const bool plain = FindLogSeparatorsWith(TSeparatorFinder::Plain, line, expected, wanted, wholeLine);
            if (plain && wholeLine) {
                ++whole;
                ASSERT_EQ(fields.size(), kResultLogColumnCount);
            }
            for (const TSeparatorFinder finder :
                 {TSeparatorFinder::Plain, TSeparatorFinder::Wide, TSeparatorFinder::Widest}) {
                if (!CanFindLogSeparatorsWith(finder)) {
                    continue;
                }
                TLogSeparators separators{};
                ASSERT_EQ(FindLogSeparatorsWith(finder, line, separators, wanted, wholeLine), plain)
                    << static_cast<int>(finder);
                if (!plain) {
                    continue;
                }
                // Every field whose separators were wanted.
                for (std::size_t column = 0; column < kResultLogColumnCount; ++column) {
                    const std::uint64_t around = LogSeparatorsAround({column});
                    if ((wanted & around) == around && column < fields.size()) {
                        EXPECT_EQ(LogFieldAt(line, separators, column), fields[column])
                            << static_cast<int>(finder) << " column " << column;
                    }
                }
            }
        }
    }
    // The damage leaves enough lines whole for the comparison to mean something.
    EXPECT_GT(whole, 500);
}

} // namespace
} // namespace hm
