#pragma once

#include <array>

// A running measure of how much a series of samples moves, and the three-valued flag of the
// client records.
namespace hm {

// The last 10 samples, newest first. Its value is the mean absolute difference between
// neighbouring samples. A plain value: copied with its record, used by one thread at a time.
class TAverage
{
public:
    static constexpr int kCapacity = 10;

    // Puts the sample in front; with 10 samples held the oldest is dropped.
    void Add(double value) noexcept;
    // 0 with fewer than two samples; else the sum of |v(i+1) - v(i)| over the neighbour pairs,
    // divided by their number.
    double Value() const noexcept;
    int Count() const noexcept { return m_count; }
    // The sample `index` places behind the newest (0 is the newest); 0 outside 0 to Count() - 1.
    double At(int index) const noexcept;
    void Clear() noexcept { m_count = 0; }

private:
    std::array<double, kCapacity> m_values{};
    int m_newest = 0; // ring index of the newest sample
    int m_count = 0;
};

enum TTriState
{
    tsUnknown,
    tsTrue,
    tsFalse,
};

constexpr TTriState TriStateOf(bool value) noexcept
{
    return value ? tsTrue : tsFalse;
}

constexpr bool IsTriTrue(TTriState value) noexcept
{
    return value == tsTrue;
}

} // namespace hm
