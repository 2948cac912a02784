#pragma once

#include "gui/grid/data.h"
#include "gui/grid/fresh_room.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

namespace hm {

// The row records of a grid, in blocks of a fixed number: a record never moves while it exists
// (the shown rows point at them), and room for many records is taken in a few large blocks whose
// pages can be faulted in before the records are written (std::deque takes a small block for
// every two records, each from the heap of the thread that writes them).
class TRecordPool
{
public:
    static constexpr std::size_t kBlock = 4096; // records

    TRecordPool() = default;
    TRecordPool(const TRecordPool&) = delete;
    TRecordPool& operator=(const TRecordPool&) = delete;
    ~TRecordPool() { clear(); }

    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    TData& operator[](std::size_t i) noexcept { return m_blocks[i / kBlock].get()[i % kBlock]; }
    const TData& operator[](std::size_t i) const noexcept { return m_blocks[i / kBlock].get()[i % kBlock]; }

    TData& emplace_back()
    {
        if (m_size == m_blocks.size() * kBlock) {
            m_blocks.emplace_back(Allocate());
        }
        TData* record = new (&m_blocks[m_size / kBlock].get()[m_size % kBlock]) TData();
        ++m_size;
        return *record;
    }
    // Ends the records from `count` on (their room stays).
    void shrink(std::size_t count) noexcept
    {
        for (; m_size > count; --m_size) {
            (*this)[m_size - 1].~TData();
        }
    }
    void clear() noexcept
    {
        shrink(0);
        m_blocks.clear();
    }
    // Takes room for `count` records in all; appends the new blocks (start, bytes) to `fresh`.
    void reserve(std::size_t count, TFreshBlocks& fresh)
    {
        while (m_blocks.size() * kBlock < count) {
            m_blocks.emplace_back(Allocate());
            fresh.emplace_back(reinterpret_cast<char*>(m_blocks.back().get()), kBlock * sizeof(TData));
        }
    }

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TData;
        using difference_type = std::ptrdiff_t;
        using pointer = const TData*;
        using reference = const TData&;

        const_iterator(const TRecordPool* pool, std::size_t at) : m_pool(pool), m_at(at) {}
        const TData& operator*() const noexcept { return (*m_pool)[m_at]; }
        const_iterator& operator++() noexcept
        {
            ++m_at;
            return *this;
        }
        bool operator==(const const_iterator& other) const noexcept { return m_at == other.m_at; }

    private:
        const TRecordPool* m_pool;
        std::size_t m_at;
    };
    const_iterator begin() const noexcept { return {this, 0}; }
    const_iterator end() const noexcept { return {this, m_size}; }

private:
    struct TFree
    {
        void operator()(TData* block) const noexcept { ::operator delete(block); }
    };
    using TBlock = std::unique_ptr<TData, TFree>;

    static TBlock Allocate() { return TBlock(static_cast<TData*>(::operator new(kBlock * sizeof(TData)))); }

    std::vector<TBlock> m_blocks;
    std::size_t m_size = 0;
};

} // namespace hm
