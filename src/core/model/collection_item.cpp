#include "core/model/collection_item.h"

#include <atomic>

namespace hm {

std::uint64_t NextRecordNumber() noexcept
{
    // Each thread takes numbers in blocks, so a refresh reading thousands of records does not
    // contend on one counter.
    constexpr std::uint64_t kBlock = 1024;
    static std::atomic<std::uint64_t> nextBlock{1};
    thread_local std::uint64_t next = 0;
    thread_local std::uint64_t last = 0;
    if (next == last) {
        next = nextBlock.fetch_add(kBlock, std::memory_order_relaxed);
        last = next + kBlock;
    }
    return next++;
}

} // namespace hm
