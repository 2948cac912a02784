/*
 * Checks TAverage, which keeps at most kCapacity samples with the newest at index 0 and reports
 * the mean absolute difference between neighbouring samples. It also checks the TriState helpers
 * and their fixed numeric values.
 */
#include "core/foundation/average.h"

#include <vector>

#include <gtest/gtest.h>

namespace hm {
namespace {

TEST(Average, MeanDifferenceOfNeighbours)
{
    struct Case
    {
        std::vector<double> added; // oldest first
        double value;
    };
    // The differences are taken without sign: {0, 10, 0, 10} gives 10 from three gaps of 10. With
    // eleven samples the 1 drops out, leaving 100, 10, 9, ..., 2, which is one gap of 90 and eight
    // of 1 over nine pairs.
    const Case cases[] = {
        {{}, 0},           {{5}, 0}, // one sample has no neighbour
        {{1, 7, 10}, 4.5},           // newest first 10, 7, 1: (3 + 6) / 2
        {{3, 3, 3}, 0},    {{0, 10, 0, 10}, 10},
        {{-2, 2}, 4},      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 100}, (8 + 90) / 9.0}, // the 1 has been pushed out
    };
    for (const auto& c : cases) {
        TAverage average;
        for (double value : c.added) {
            average.Add(value);
        }
        EXPECT_DOUBLE_EQ(average.Value(), c.value) << c.added.size() << " samples";
    }
}

TEST(Average, KeepsTheNewestTen)
{
    TAverage average;
    for (int i = 1; i <= 25; ++i) {
        average.Add(i);
        ASSERT_EQ(average.Count(), i < TAverage::kCapacity ? i : TAverage::kCapacity);
        ASSERT_EQ(average.At(0), i);
        // Once the window is full, the oldest kept sample is i - 9, so after 25 additions it holds
        // 16 to 25.
        ASSERT_EQ(average.At(average.Count() - 1), i < TAverage::kCapacity ? 1 : i - 9);
    }
    // Indexes outside 0..Count()-1 answer 0 instead of failing.
    EXPECT_EQ(average.At(10), 0);
    EXPECT_EQ(average.At(-1), 0);

    const TAverage copy = average; // a record copies its averages with it
    average.Add(1000);
    EXPECT_EQ(copy.At(0), 25);
    // The copy still holds 16 to 25, and every pair of neighbours differs by 1.
    EXPECT_DOUBLE_EQ(copy.Value(), 1);

    average.Clear();
    EXPECT_EQ(average.Count(), 0);
    EXPECT_EQ(average.Value(), 0);
}

TEST(Average, TriState)
{
    EXPECT_EQ(tsUnknown, 0);
    EXPECT_EQ(tsTrue, 1);
    EXPECT_EQ(tsFalse, 2);
    EXPECT_EQ(TriStateOf(true), tsTrue);
    EXPECT_EQ(TriStateOf(false), tsFalse);
    EXPECT_TRUE(IsTriTrue(tsTrue));
    EXPECT_FALSE(IsTriTrue(tsFalse));
    EXPECT_FALSE(IsTriTrue(tsUnknown));
}

} // namespace
} // namespace hm
