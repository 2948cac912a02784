#include "core/foundation/average.h"

#include <cmath>

namespace hm {

void TAverage::Add(double value) noexcept
{
    // The ring runs backwards: the slot before the newest takes the next sample, which over a full
    // ring is the oldest one.
    m_newest = (m_newest + kCapacity - 1) % kCapacity;
    m_values[static_cast<std::size_t>(m_newest)] = value;
    if (m_count < kCapacity) {
        ++m_count;
    }
}

double TAverage::At(int index) const noexcept
{
    if (index < 0 || index >= m_count) {
        return 0;
    }
    return m_values[static_cast<std::size_t>((m_newest + index) % kCapacity)];
}

double TAverage::Value() const noexcept
{
    if (m_count < 2) {
        return 0;
    }
    double sum = 0;
    for (int i = 0; i + 1 < m_count; ++i) {
        sum += std::fabs(At(i + 1) - At(i));
    }
    return sum / (m_count - 1);
}

} // namespace hm
