#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace hm {

// The bytes of the texts of rows, one after the other. A grid's rows share one that the grid
// empties on each rebuild, so that a rebuild writes all its texts in one stream and allocates
// nothing once the texts have been as long before.
class TTextStore
{
public:
    std::uint32_t Size() const { return m_size; }
    std::uint32_t Capacity() const { return m_capacity; }
    const char* Data() const { return m_chars.get(); }
    void Clear() { m_size = 0; }
    // Room for `bytes` in all (as far as the store can take them).
    void Reserve(std::size_t bytes)
    {
        if (bytes > m_capacity) {
            (void)Grow(bytes - m_size);
        }
    }
    bool Holds(const char* text) const { return text >= m_chars.get() && text < m_chars.get() + m_size; }
    // Appends the text and answers where it starts; false when the store cannot take it.
    bool Append(std::string_view text, std::uint32_t& offset)
    {
        if (text.size() > m_capacity - m_size && !Grow(text.size())) {
            return false;
        }
        offset = m_size;
        Copy(m_chars.get() + m_size, text.data(), text.size());
        m_size += static_cast<std::uint32_t>(text.size());
        return true;
    }

private:
    // Texts are short: word-sized moves beat a call into the C library's copy.
    static void Copy(char* to, const char* from, std::size_t size)
    {
        if (size >= 8) {
            std::size_t at = 0;
            for (; at + 8 <= size; at += 8) {
                std::uint64_t word;
                std::memcpy(&word, from + at, 8);
                std::memcpy(to + at, &word, 8);
            }
            if (at < size) {
                std::uint64_t word;
                std::memcpy(&word, from + size - 8, 8);
                std::memcpy(to + size - 8, &word, 8);
            }
        } else if (size >= 4) {
            std::uint32_t head;
            std::uint32_t tail;
            std::memcpy(&head, from, 4);
            std::memcpy(&tail, from + size - 4, 4);
            std::memcpy(to, &head, 4);
            std::memcpy(to + size - 4, &tail, 4);
        } else {
            for (std::size_t at = 0; at < size; ++at) {
                to[at] = from[at];
            }
        }
    }

    bool Grow(std::size_t more);

    std::unique_ptr<char[]> m_chars;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 0;
};

} // namespace hm
