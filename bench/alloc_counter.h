#pragma once

#include <cstdint>

namespace hm::bench {

// Heap allocations made by this process so far (operator new of any form).
std::uint64_t AllocationCount() noexcept;

} // namespace hm::bench
