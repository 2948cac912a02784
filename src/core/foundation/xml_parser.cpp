/*
 * Walks XML-like text forward with a single cursor. NextItem yields either a tag, which is the
 * bytes between '<' and '>' split into a name and attribute text, or trimmed character data. The
 * Read helpers take a tag item NextItem has just returned and consume the value and closing tag
 * after it, moving the same cursor. Item texts are views into the parsed text or, for a tag with a
 * slash after its first blank, into the m_name and m_attributes buffers, which the next such tag
 * overwrites. The text is either owned (SetText, the string constructor) or borrowed (Over), in
 * which case the caller keeps it alive while the parser and its items are used.
 */
#include "core/foundation/xml_parser.h"

#include "core/foundation/numbers.h"
#include "core/foundation/text_utils.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <cstring>

namespace hm {

namespace {

// Everything below 33 counts as blank, tabs and line breaks included, as in TrimBlanks.
inline bool IsBlank(char c) noexcept
{
    return static_cast<unsigned char>(c) < 33;
}

// Index of the first blank in `text`, or its size. Tag names are long enough that looking at eight
// bytes at a time pays: a byte below 33 leaves its high bit set in (x - 0x21..) & ~x, and the
// lowest such byte is always a true match (borrows only run upwards).
std::size_t FirstBlank(std::string_view text) noexcept
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    std::size_t i = 0;
    // Only on a little-endian machine is the lowest set bit of `found` the earliest byte in
    // memory; elsewhere this loop is skipped and the byte loop does all the work. Bytes of 128 or
    // more are cleared by ~word, so they never count as blanks.
    for (; std::endian::native == std::endian::little && i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        const std::uint64_t found = (word - kOnes * 33) & ~word & kHighs;
        if (found != 0) {
            return i + static_cast<std::size_t>(__builtin_ctzll(found) / 8);
        }
    }
    while (i < text.size() && !IsBlank(text[i])) {
        ++i;
    }
    return i;
}

// The end of a tag's name that is followed directly by its '>': the position of that '>', or npos
// when a blank (attributes) or the end of the text comes first. Eight bytes at a time as above: a
// byte equal to '>' is a zero byte of word ^ '>>>>>>>>'.
std::size_t PlainTagEnd(const char* data, std::size_t from, std::size_t size) noexcept
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    std::size_t i = from;
    for (; std::endian::native == std::endian::little && i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        const std::uint64_t closes = word ^ (kOnes * '>');
        // Both tests share one mask: the lowest hit is whichever of '>' or a blank comes first,
        // and only a '>' there makes a plain tag. For "<name a=...>" the blank after "name" wins,
        // so npos sends the caller to ReadTag.
        const std::uint64_t found = ((word - kOnes * 33) & ~word & kHighs) | ((closes - kOnes) & ~closes & kHighs);
        if (found != 0) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctzll(found) / 8);
            return data[at] == '>' ? at : std::string_view::npos;
        }
    }
    for (; i < size; ++i) {
        if (data[i] == '>') {
            return i;
        }
        if (IsBlank(data[i])) {
            break;
        }
    }
    return std::string_view::npos;
}

#if defined(__x86_64__)
// Candidates are the places where the first and the last byte of the needle both fit, 32 at a
// time; the bytes between are compared only there.
__attribute__((target("avx2,bmi"))) std::size_t WideFindText(std::string_view text, std::string_view needle,
                                                             std::size_t from) noexcept
{
    const std::size_t length = needle.size();
    const __m256i first = _mm256_set1_epi8(needle.front());
    const __m256i last = _mm256_set1_epi8(needle.back());
    std::size_t at = from;
    // The bound keeps both 32-byte loads inside the text, since the second starts length - 1 bytes
    // later. With 100 bytes and a five-byte needle, blocks start at 0, 32 and 64, and the search
    // from 96 goes to std::string_view::find.
    for (; at + length - 1 + 32 <= text.size(); at += 32) {
        const char* here = text.data() + at;
        const __m256i starts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here));
        const __m256i ends = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(here + length - 1));
        auto candidates = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(starts, first), _mm256_cmpeq_epi8(ends, last))));
        while (candidates != 0) {
            const auto bit = static_cast<std::size_t>(std::countr_zero(candidates));
            // Only the middle bytes remain to compare; this relies on a needle of at least two
            // bytes, which FindText ensures.
            if (std::memcmp(here + bit + 1, needle.data() + 1, length - 2) == 0) {
                return at + bit;
            }
            // Clears the lowest bit, so candidates are checked left to right and the earliest
            // match in the block is returned.
            candidates &= candidates - 1;
        }
    }
    return text.find(needle, at);
}
#endif

} // namespace

bool MatchesJoined(const TXMLItem& item, std::string_view prefix, std::string_view name,
                   std::string_view suffix) noexcept
{
    const std::string_view text = item.Text;
    const std::size_t size = prefix.size() + name.size() + suffix.size();
    // With prefix "/" and name "result", "/result" and "/result x" match but "/results" does not;
    // the attributes are not consulted.
    if (text.size() < size || (text.size() > size && text[size] != ' ')) {
        return false;
    }
    return text.substr(0, prefix.size()) == prefix && text.substr(prefix.size(), name.size()) == name &&
           text.substr(prefix.size() + name.size(), suffix.size()) == suffix;
}

TXMLParser::TXMLParser()
{
    // Capacity for ReadTag's scratch buffers, used only for tags with a slash after the first
    // blank.
    m_name.reserve(128);
    m_attributes.reserve(256);
}

TXMLParser::TXMLParser(std::string text) : TXMLParser()
{
    SetText(std::move(text));
}

TXMLParser TXMLParser::Over(std::string_view text)
{
    TXMLParser parser;
    // A borrowed text leaves m_owned empty; `text` must outlive the parser and every item read
    // from it.
    parser.m_text = text;
    parser.m_borrowed = true;
    return parser;
}

TXMLParser::TXMLParser(TXMLParser&& other) noexcept
{
    *this = std::move(other);
}

TXMLParser& TXMLParser::operator=(TXMLParser&& other) noexcept
{
    if (this != &other) {
        m_borrowed = other.m_borrowed;
        m_owned = std::move(other.m_owned);
        // An owned text is viewed again through the moved-to string, because a short string's
        // bytes move with the object and the old view would still point into `other`.
        m_text = m_borrowed ? other.m_text : std::string_view(m_owned);
        m_cursor = other.m_cursor;
        m_name = std::move(other.m_name);
        m_attributes = std::move(other.m_attributes);
        // `other` is left empty at cursor 0, so a NextItem on it reports the end at once.
        other.m_text = {};
        other.m_cursor = 0;
    }
    return *this;
}

void TXMLParser::SetText(std::string text)
{
    m_owned = std::move(text);
    m_text = m_owned;
    m_borrowed = false;
    // Items read from a previous owned text must not be used after this, since that string has
    // been replaced.
    m_cursor = 0;
}

bool TXMLParser::Matches(const TXMLItem& item, std::string_view name) noexcept
{
    return MatchesJoined(item, {}, name, {});
}

// Returns true at the end of the text and false when `item` holds a tag or character data; `item`
// is cleared first, so at the end it is empty.
bool TXMLParser::NextItem(TXMLItem& item)
{
    item = TXMLItem{};
    const std::size_t size = m_text.size();
    const char* data = m_text.data();
    while (m_cursor < size && IsBlank(data[m_cursor])) {
        ++m_cursor;
    }
    if (m_cursor >= size) {
        return true;
    }
    if (data[m_cursor] == '<') {
        // Most tags are a bare name: it is the whole of the tag (slashes included, as ReadTag has it).
        if (const std::size_t end = PlainTagEnd(data, m_cursor + 1, size); end != std::string_view::npos) {
            item.IsTag = true;
            item.Text = std::string_view(data + m_cursor + 1, end - m_cursor - 1);
            m_cursor = end + 1;
            return false;
        }
        const void* close = std::memchr(data + m_cursor + 1, '>', size - m_cursor - 1);
        // An unclosed '<' ends the parse, and the rest of the text is skipped.
        if (close == nullptr) {
            m_cursor = size;
            return true;
        }
        return ReadTag(item, static_cast<std::size_t>(static_cast<const char*>(close) - data));
    }
    const void* open = std::memchr(data + m_cursor, '<', size - m_cursor);
    // Character data with no '<' after it is dropped, and the call reports the end.
    if (open == nullptr) {
        m_cursor = size;
        return true;
    }
    const auto end = static_cast<std::size_t>(static_cast<const char*>(open) - data);
    // "<a>  7 </a>" gives "7"; the cursor stays on the '<' for the next call.
    item.Text = TrimBlanks(std::string_view(data + m_cursor, end - m_cursor));
    m_cursor = end;
    return false;
}

// The bytes between '<' and '>' (at `close`): up to the first blank they form the name; from that
// blank on they form the attribute text, except slashes, which always go to the name.
bool TXMLParser::ReadTag(TXMLItem& item, std::size_t close)
{
    const char* data = m_text.data();
    const std::string_view inner(data + m_cursor + 1, close - m_cursor - 1);
    // The cursor passes the '>' first, so it has already moved on even though the split below may
    // fill the scratch buffers.
    m_cursor = close + 1;
    item.IsTag = true;

    const std::size_t blank = FirstBlank(inner);
    if (blank == inner.size()) {
        // No blank: the whole inner text is the name, a trailing slash included, as in "br/".
        item.Text = inner;
        return false;
    }
    const std::string_view rest = inner.substr(blank);
    // Without a slash, the name and the attributes are plain views into the text, and the scratch
    // buffers stay untouched.
    if (rest.find('/') == std::string_view::npos) {
        item.Text = inner.substr(0, blank);
        item.Attributes = TrimBlanks(rest);
        return false;
    }
    // `file a="1"/` gives the name "file/" and the attributes `a="1"`; any slash inside an
    // attribute value also moves to the name.
    m_name.assign(inner.substr(0, blank));
    m_attributes.clear();
    for (char c : rest) {
        if (c == '/') {
            m_name.push_back(c);
        } else {
            m_attributes.push_back(c);
        }
    }
    item.Text = m_name;
    item.Attributes = TrimBlanks(m_attributes);
    return false;
}

bool TXMLParser::ReadView(const TXMLItem& item, std::string_view name, std::string_view& value)
{
    if (!item.IsTag) {
        return false;
    }
    // "<name/>" counts as present with an empty value.
    if (MatchesJoined(item, {}, name, "/")) {
        value = {};
        return true;
    }
    if (!Matches(item, name)) {
        return false;
    }
    TXMLItem next;
    // The value must be character data; the items read here stay consumed whether or not the read
    // succeeds.
    if (NextItem(next) || next.IsTag) {
        return false;
    }
    const std::string_view text = next.Text; // character data is always a view into the text
    TXMLItem close;
    if (NextItem(close) || !close.IsTag || !MatchesJoined(close, "/", name, {})) {
        return false;
    }
    value = text;
    return true;
}

bool TXMLParser::ReadString(const TXMLItem& item, std::string_view name, std::string& value)
{
    std::string_view view;
    if (!ReadView(item, name, view)) {
        return false;
    }
    value.assign(view);
    return true;
}

bool TXMLParser::ReadInteger(const TXMLItem& item, std::string_view name, std::int32_t& value)
{
    std::string_view view;
    return ReadView(item, name, view) && ParseInt32(view, value);
}

bool TXMLParser::ReadInt64(const TXMLItem& item, std::string_view name, std::int64_t& value)
{
    std::string_view view;
    return ReadView(item, name, view) && ParseInt64(view, value);
}

bool TXMLParser::ReadFloat(const TXMLItem& item, std::string_view name, double& value)
{
    std::string_view view;
    return ReadView(item, name, view) && ParseDouble(view, value);
}

bool TXMLParser::ReadBool(const TXMLItem& item, std::string_view name, bool& value)
{
    if (!item.IsTag) {
        return false;
    }
    if (MatchesJoined(item, {}, name, "/")) {
        value = true;
        return true;
    }
    if (!Matches(item, name)) {
        return false;
    }
    TXMLItem next;
    if (NextItem(next) || next.IsTag) {
        return false;
    }
    // Any text other than exactly "0" counts as true; `value` is set before the closing tag is
    // checked.
    value = next.Text != "0";
    TXMLItem close;
    return !NextItem(close) && close.IsTag && MatchesJoined(close, "/", name, {});
}

bool TXMLParser::ReadRaw(const TXMLItem& item, std::string_view name, std::string& value)
{
    if (!item.IsTag) {
        return false;
    }
    if (MatchesJoined(item, {}, name, "/")) {
        value.clear();
        return true;
    }
    if (!Matches(item, name)) {
        return false;
    }
    // The value ends at the first closing tag of that name, even one of a nested element.
    const std::string_view text(m_text);
    // The search starts right after the opening tag. For `<msg><b>x</b></msg>` with the name msg,
    // `</b>` is skipped and the value is `<b>x</b>`, untrimmed.
    std::size_t search = m_cursor;
    for (;;) {
        const std::size_t slash = text.find("</", search);
        if (slash == std::string_view::npos) {
            // Without a closing tag, `value` gets the rest of the text and the parser stands at
            // its end.
            value.assign(text.substr(m_cursor));
            m_cursor = text.size();
            return false;
        }
        const std::size_t nameEnd = slash + 2 + name.size();
        if (nameEnd < text.size() && text[nameEnd] == '>' && text.substr(slash + 2, name.size()) == name) {
            value.assign(text.substr(m_cursor, slash - m_cursor));
            m_cursor = nameEnd + 1;
            return true;
        }
        search = slash + 2;
    }
}

bool TXMLParser::GetAttribute(const TXMLItem& item, std::string_view name, std::string& value)
{
    const std::string_view attributes = item.Attributes;
    std::size_t from = 0;
    while (from < attributes.size()) {
        const std::size_t at = attributes.find(name, from);
        if (at == std::string_view::npos) {
            break;
        }
        // The name must be followed directly by `="`: in `a="1" b="2"` the name b gives "2".
        const std::size_t quote = at + name.size() + 1;
        if (quote < attributes.size() && attributes[at + name.size()] == '=' && attributes[quote] == '"') {
            const std::size_t end = attributes.find('"', quote + 1);
            // When the closing quote is missing, the value runs to the end of the attribute text.
            value.assign(attributes.substr(quote + 1, end == std::string_view::npos ? end : end - quote - 1));
            return true;
        }
        // The search resumes one byte after the last hit, so a later occurrence of the name can
        // still match.
        from = at + 1;
    }
    value.clear();
    return false;
}

std::size_t TXMLParser::FindText(std::string_view text, std::string_view needle, std::size_t from, bool wide) noexcept
{
    // A start beyond the end finds nothing.
    if (from > text.size()) {
        return std::string_view::npos;
    }
#if defined(__x86_64__)
    // The CPU check runs once, when the function-local static is first initialized.
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
    // WideFindText compares the first and last bytes separately, so it needs a needle of at least
    // two bytes; `wide` lets the caller opt in.
    if (wide && avx2 && needle.size() >= 2) {
        return WideFindText(text, needle, from);
    }
#endif
    return text.find(needle, from);
}

} // namespace hm
