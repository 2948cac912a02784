/*
 * Manages the reference-counted buffer behind TSharedString. One heap block holds the count, the
 * size, the cached hash and the bytes; copies raise the count, and the last release frees the
 * block.
 */
#include "core/model/shared_string.h"

#include <cstring>
#include <new>
#include <ostream>

namespace hm {

TSharedString::TSharedString(std::string_view text)
{
    if (text.empty()) {
        return;
    }
    // Header, bytes and a terminating zero go in one allocation; the count starts at 1 and the
    // hash at 0.
    void* block = ::operator new(sizeof(TRep) + text.size() + 1);
    m_rep = new (block) TRep{{1}, text.size(), {0}};
    char* bytes = Bytes(m_rep);
    std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = '\0';
}

TSharedString::TSharedString(const TSharedString& other) noexcept : m_rep(other.m_rep)
{
    if (m_rep != nullptr) {
        m_rep->refs.fetch_add(1, std::memory_order_relaxed);
    }
}

TSharedString& TSharedString::operator=(const TSharedString& other) noexcept
{
    // Copies that already share a buffer, self-assignment included, change no count.
    if (m_rep != other.m_rep) {
        if (other.m_rep != nullptr) {
            other.m_rep->refs.fetch_add(1, std::memory_order_relaxed);
        }
        Release();
        m_rep = other.m_rep;
    }
    return *this;
}

TSharedString& TSharedString::operator=(TSharedString&& other) noexcept
{
    if (this != &other) {
        Release();
        m_rep = other.m_rep;
        other.m_rep = nullptr;
    }
    return *this;
}

void TSharedString::clear() noexcept
{
    Release();
    m_rep = nullptr;
}

void TSharedString::Release() noexcept
{
    // acq_rel makes every other owner's use of the block happen before the last owner destroys it.
    if (m_rep != nullptr && m_rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_rep->~TRep();
        ::operator delete(m_rep);
    }
}

std::size_t TSharedString::Hash() const noexcept
{
    if (m_rep == nullptr) {
        return std::hash<std::string_view>{}({});
    }
    std::size_t hash = m_rep->hash.load(std::memory_order_relaxed);
    // A text whose hash is 0 is hashed again on each call; concurrent callers compute and store
    // the same value.
    if (hash == 0) {
        hash = std::hash<std::string_view>{}(view());
        m_rep->hash.store(hash, std::memory_order_relaxed);
    }
    return hash;
}

std::ostream& operator<<(std::ostream& out, const TSharedString& text)
{
    return out << text.view();
}

} // namespace hm
