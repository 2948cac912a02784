#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace hm {

// An immutable text whose copies share one buffer. Thousands of records of one client carry the
// same project URL; sharing it saves an allocation per record and makes equal URLs compare by
// pointer. Copies may travel between threads (the count is atomic).
class TSharedString
{
public:
    TSharedString() noexcept = default;
    TSharedString(std::string_view text); // NOLINT: implicit, so a URL can be assigned as text
    TSharedString(const char* text) : TSharedString(std::string_view(text)) {}
    TSharedString(const std::string& text) : TSharedString(std::string_view(text)) {}
    TSharedString(const TSharedString& other) noexcept;
    TSharedString(TSharedString&& other) noexcept : m_rep(other.m_rep) { other.m_rep = nullptr; }
    TSharedString& operator=(const TSharedString& other) noexcept;
    TSharedString& operator=(TSharedString&& other) noexcept;
    ~TSharedString() { Release(); }

    std::string_view view() const noexcept
    {
        return m_rep ? std::string_view(Bytes(m_rep), m_rep->size) : std::string_view();
    }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }
    const char* data() const noexcept { return m_rep ? Bytes(m_rep) : ""; }
    std::size_t size() const noexcept { return m_rep ? m_rep->size : 0; }
    bool empty() const noexcept { return m_rep == nullptr; }
    void clear() noexcept;
    // The same value as std::hash<std::string_view> of the text, computed once per buffer.
    std::size_t Hash() const noexcept;

    friend bool operator==(const TSharedString& a, const TSharedString& b) noexcept
    {
        return a.m_rep == b.m_rep || a.view() == b.view();
    }
    friend bool operator==(const TSharedString& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const TSharedString& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const TSharedString& a, const char* b) noexcept { return a.view() == b; }

private:
    // The bytes follow the header in the same block, with a terminating zero.
    struct TRep
    {
        std::atomic<std::uint32_t> refs;
        std::size_t size;
        std::atomic<std::size_t> hash; // 0: not computed yet
    };
    static char* Bytes(TRep* rep) noexcept { return reinterpret_cast<char*>(rep + 1); }
    void Release() noexcept;

    TRep* m_rep = nullptr; // null for the empty text
};

std::ostream& operator<<(std::ostream& out, const TSharedString& text);

} // namespace hm
