/*
 * Keeps a client's message log as a bounded queue. Each parsed or added message has its body and
 * project cut to size, then the oldest messages are dropped until the count and total text fit.
 * Each message also gets an increasing serial, indexed by sequence number. A lookup turns a serial
 * into a deque index by subtracting the oldest serial, so dropping from the front needs no
 * reindexing. CopyFrom tries CatchUp first, which moves only the difference between an older state
 * of a list and a newer one.
 */
#include "core/model/messages.h"

#include "core/foundation/text_utils.h"
#include "core/model/read_helpers.h"

#include <algorithm>

namespace hm {

namespace {

// The text itself when it fits `limit` bytes; else as much of it as fits with the cut mark, cut
// before the character that would be split (UTF-8: continuation bytes are 10xxxxxx).
std::string BoundedText(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit) {
        return std::string(text);
    }
    // Needs a limit above the cut mark's 6 bytes. With limit 65536 the cut starts at 65530; if
    // that byte continues a character, the loop steps back to its lead byte, at most 3 steps, the
    // longest tail a UTF-8 character has.
    std::size_t end = limit - TMessages::kCutMark.size();
    for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back) {
        --end;
    }
    std::string out;
    out.reserve(end + TMessages::kCutMark.size());
    out.append(text.substr(0, end)).append(TMessages::kCutMark);
    return out;
}

// Cuts the texts of a message over their limits, into strings of their new size (a shortened
// string would keep its old storage).
void BoundTexts(TMessageDesc& message)
{
    if (message.body.size() > TMessages::kMaxBodyBytes) {
        message.body = BoundedText(message.body, TMessages::kMaxBodyBytes);
    }
    if (message.project.size() > TMessages::kMaxProjectBytes) {
        message.project = BoundedText(message.project, TMessages::kMaxProjectBytes);
    }
}

std::size_t TextBytes(const TMessageDesc& message) noexcept
{
    return message.body.size() + message.project.size();
}

// BOINC 7 wraps every body in CDATA on lines of its own: "<![CDATA[\n...\n]]>".
std::string MessageBody(std::string_view raw)
{
    constexpr std::string_view open = "<![CDATA[";
    constexpr std::string_view close = "]]>";
    std::string_view text = TrimBlanks(raw);
    // The size check keeps the two markers from overlapping; text without both of them is kept as
    // it is.
    if (text.size() >= open.size() + close.size() && text.starts_with(open) && text.ends_with(close)) {
        text = text.substr(open.size(), text.size() - open.size() - close.size());
    }
    // Trimmed a second time to drop the line breaks that sit inside the markers.
    return BoundedText(TrimBlanks(text), TMessages::kMaxBodyBytes);
}

} // namespace

bool TMessageDesc::Parse(TXMLParser& parser)
{
    TXMLItem item;
    std::string raw;
    while (!parser.NextItem(item)) {
        if (MatchesJoined(item, "/", "msg", {})) {
            return true;
        }
        if (parser.ReadRaw(item, "body", raw)) {
            body = MessageBody(raw);
            continue;
        }
        // The chain stops at the first reader that takes the element; any other element is
        // skipped.
        parser.ReadString(item, "project", project) || parser.ReadInteger(item, "pri", priority) ||
            parser.ReadInteger(item, "seqno", seqno) || parser.ReadInt64(item, "time", time);
    }
    return false;
}

void TMessageDesc::Assign(const TMessageDesc& source)
{
    *this = source;
    updated = true;
}

void TMessages::AddMessage(const TMessageDesc& message)
{
    AddMessage(TMessageDesc(message));
}

void TMessages::AddMessage(TMessageDesc&& message)
{
    BoundTexts(message);
    const std::size_t bytes = TextBytes(message);
    // The emptiness check means the new message is always kept; a full list of 1000 loses one
    // message before the append.
    while (!m_items.empty() && (m_items.size() >= kCapacity || m_bytes + bytes > kMaxBytes)) {
        DropOldest();
    }
    m_items.push_back(std::move(message));
    m_items.back().updated = true;
    m_bytes += bytes;
    IndexNewest();
}

void TMessages::IndexNewest()
{
    // The newest message's serial: with oldest serial 5 and 3 items it is 7.
    m_bySeqno.emplace(m_items.back().seqno, m_oldestSerial + m_items.size() - 1);
}

void TMessages::DropOldest()
{
    // Several messages can share a sequence number, so only the entry holding the oldest serial is
    // erased.
    auto [first, last] = m_bySeqno.equal_range(m_items.front().seqno);
    for (auto it = first; it != last; ++it) {
        if (it->second == m_oldestSerial) {
            m_bySeqno.erase(it);
            break;
        }
    }
    m_bytes -= TextBytes(m_items.front());
    m_items.pop_front();
    // Raising the base keeps serial minus base equal to each remaining message's index.
    ++m_oldestSerial;
}

bool TMessages::IsSame(const TMessageDesc* a, const TMessageDesc* b) noexcept
{
    return a != nullptr && b != nullptr && a->time == b->time && a->seqno == b->seqno && a->body == b->body;
}

bool TMessages::Contains(const TMessageDesc& message) const
{
    auto [first, last] = m_bySeqno.equal_range(message.seqno);
    for (auto it = first; it != last; ++it) {
        if (IsSame(&m_items[it->second - m_oldestSerial], &message)) {
            return true;
        }
    }
    return false;
}

const TMessageDesc* TMessages::FindBySeqno(std::int32_t seqno) const
{
    auto [first, last] = m_bySeqno.equal_range(seqno);
    const TMessageDesc* found = nullptr;
    std::uint64_t foundSerial = 0;
    for (auto it = first; it != last; ++it) {
        // Serials grow in append order, so the smallest one belongs to the oldest message.
        if (found == nullptr || it->second < foundSerial) {
            foundSerial = it->second;
            found = &m_items[it->second - m_oldestSerial];
        }
    }
    return found;
}

void TMessages::CopyFrom(const TMessages& source)
{
    if (&source == this || CatchUp(source)) {
        return;
    }
    m_items = source.m_items;
    m_bySeqno = source.m_bySeqno;
    m_oldestSerial = source.m_oldestSerial;
    m_bytes = source.m_bytes;
}

bool TMessages::CatchUp(const TMessages& source)
{
    if (m_items.empty() || source.m_items.empty()) {
        return false;
    }
    // Where this list's newest message stands in the source; the source's messages up to it must be
    // this list's newest ones.
    const TMessageDesc& newest = m_items.back();
    std::size_t kept = 0; // messages of this list that stay
    auto [first, last] = source.m_bySeqno.equal_range(newest.seqno);
    // Example: with 5 messages here and a source that dropped 2 of them, this list's newest stands
    // at source index 2, the source's front must match this list's index 2, and kept becomes 3.
    for (auto it = first; it != last && kept == 0; ++it) {
        const std::size_t at = static_cast<std::size_t>(it->second - source.m_oldestSerial);
        if (at < m_items.size() && IsSame(&source.m_items[at], &newest) &&
            IsSame(&source.m_items.front(), &m_items[m_items.size() - 1 - at])) {
            kept = at + 1;
        }
    }
    if (kept == 0) {
        return false;
    }
    const std::size_t dropped = m_items.size() - kept;
    const auto mine = m_items.begin() + static_cast<std::ptrdiff_t>(dropped);
    // Checks the whole overlap cheaply by sequence number and time before anything changes, so a
    // false return leaves this list as it was.
    if (!std::equal(mine, m_items.end(), source.m_items.begin(), [](const TMessageDesc& a, const TMessageDesc& b) {
            return a.seqno == b.seqno && a.time == b.time;
        })) {
        return false;
    }
    for (std::size_t i = 0; i < dropped; ++i) {
        DropOldest();
    }
    // Appends the source's messages past the overlap, counting their bytes and indexing each one.
    for (std::size_t i = kept; i < source.m_items.size(); ++i) {
        m_items.push_back(source.m_items[i]);
        m_bytes += TextBytes(m_items.back());
        IndexNewest();
    }
    return true;
}

void TMessages::Clear()
{
    m_items.clear();
    m_bySeqno.clear();
    m_oldestSerial = 0;
    m_bytes = 0;
}

bool TMessages::Parse(TXMLParser& parser)
{
    TXMLItem item;
    while (!parser.NextItem(item)) {
        if (MatchesJoined(item, "/", "msgs", {})) {
            return true;
        }
        // Elements other than msg between messages are skipped.
        if (item.IsTag && TXMLParser::Matches(item, "msg")) {
            TMessageDesc message;
            if (!message.Parse(parser)) {
                return false;
            }
            AddMessage(std::move(message));
        }
    }
    return false;
}

} // namespace hm
