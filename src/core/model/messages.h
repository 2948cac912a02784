#pragma once

#include "core/foundation/xml_parser.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace hm {

// One line of the client's message log.
class TMessageDesc
{
public:
    // Reads up to </msg> (the opening tag is already read); false when the text ends first.
    bool Parse(TXMLParser& parser);
    void Assign(const TMessageDesc& source);

    friend bool operator==(const TMessageDesc&, const TMessageDesc&) = default;

    std::string project; // may be empty
    std::int32_t seqno = 0;
    std::int32_t priority = 0;
    std::int64_t time = 0; // Unix seconds
    std::string body;
    bool updated = true;
};

// The newest messages of one client, oldest first, at most kCapacity of them and kMaxBytes of text.
// Dropping the oldest shifts nothing, and the lookups by sequence number are hashed, so a refresh
// that checks every message of a full list stays linear.
class TMessages
{
public:
    static constexpr std::size_t kCapacity = 1000;
    // A client decides how long its messages are: a longer body or project name is cut at a
    // character boundary and ends in kCutMark, and the oldest messages go once the texts of all
    // together would pass kMaxBytes. So a list, and every copy of it, stays small whatever a
    // client sends.
    static constexpr std::size_t kMaxBodyBytes = 64 * 1024;
    static constexpr std::size_t kMaxProjectBytes = 1024;
    static constexpr std::size_t kMaxBytes = 16 * 1024 * 1024;
    static constexpr std::string_view kCutMark = " [\xE2\x80\xA6]"; // " […]"

    std::size_t Count() const noexcept { return m_items.size(); }
    // The bytes of the bodies and project names held.
    std::size_t Bytes() const noexcept { return m_bytes; }
    bool Empty() const noexcept { return m_items.empty(); }
    // 0 is the oldest message.
    const TMessageDesc& operator[](std::size_t index) const { return m_items[index]; }
    const TMessageDesc& Front() const { return m_items.front(); }
    const TMessageDesc& Back() const { return m_items.back(); }
    auto begin() const noexcept { return m_items.begin(); }
    auto end() const noexcept { return m_items.end(); }

    // Appends a copy; with the list full, the oldest message goes first.
    void AddMessage(const TMessageDesc& message);
    void AddMessage(TMessageDesc&& message);
    // Same time, sequence number and body (project and priority are not compared); false when
    // either is missing.
    static bool IsSame(const TMessageDesc* a, const TMessageDesc* b) noexcept;
    bool Contains(const TMessageDesc& message) const;
    // The oldest message with that sequence number, or none.
    const TMessageDesc* FindBySeqno(std::int32_t seqno) const;
    // Becomes a copy of `source`, in its order. When this list is an older state of `source` (the
    // source dropped some of its oldest messages and added newer ones), only those are dropped and
    // copied: a tracker takes its refresh's list at every merge.
    void CopyFrom(const TMessages& source);
    void Clear();

    // Reads a `msgs` reply from its start, appending each complete `msg`. True when </msgs> was
    // reached; a message cut off by the end of the text is dropped.
    bool Parse(TXMLParser& parser);

private:
    // The catch-up of CopyFrom; false, with nothing changed, when this list is no older state of
    // `source`.
    bool CatchUp(const TMessages& source);
    void DropOldest();
    void IndexNewest();

    std::deque<TMessageDesc> m_items;
    // Sequence number -> serial of the message; a message's index is its serial less that of the
    // oldest one.
    std::unordered_multimap<std::int32_t, std::uint64_t> m_bySeqno;
    std::uint64_t m_oldestSerial = 0;
    std::size_t m_bytes = 0;
};

} // namespace hm
