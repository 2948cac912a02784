#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace hm {

// One token of the pull parser. The views point into the parser's text or into its scratch
// buffers; they stay valid until the parser reads its next token or gets a new text.
struct TXMLItem
{
    // True for anything between '<' and '>', false for character data.
    bool IsTag = false;
    // Tag: its name, a closing tag with its slash in front ("/project"), an empty element with its
    // slash behind ("authorized/"); every slash of the tag ends up here. Text: the character data,
    // trimmed of blanks.
    std::string_view Text;
    // Tag: everything after the name, trimmed, without slashes. Empty for text.
    std::string_view Attributes;
};

// A forward-only pull parser over one reply or file. It builds no tree, checks no well-formedness
// and converts no encoding: the text is bytes. A "blank" is any byte below 33. Readers try their
// fields one after the other on the token they just read: a typed read answers false and consumes
// nothing unless the token opens the element it was asked for.
class TXMLParser
{
public:
    TXMLParser();
    explicit TXMLParser(std::string text);
    // A parser over text it does not own: the caller keeps the text alive and unchanged while the
    // parser is used. Saves copying a large reply that must be kept anyway.
    static TXMLParser Over(std::string_view text);
    TXMLParser(TXMLParser&& other) noexcept;
    TXMLParser& operator=(TXMLParser&& other) noexcept;
    TXMLParser(const TXMLParser&) = delete;
    TXMLParser& operator=(const TXMLParser&) = delete;

    void SetText(std::string text);
    std::string_view GetText() const { return m_text; }
    // Bytes between the start of the text and the cursor (for parse-error messages).
    std::int64_t Position() const { return static_cast<std::int64_t>(m_cursor); }
    // Moves the cursor to `position` (at most the end of the text): what lies between is not read.
    void SkipTo(std::size_t position) noexcept { m_cursor = std::min(position, m_text.size()); }

    // Reads the next token. True when the text ended before a complete token: the item is then
    // to be ignored. Character data after the last tag is never delivered.
    bool NextItem(TXMLItem& item);
    // When the text at the cursor is `</name>` as it stands, moves past it and answers true (what
    // NextItem would read as the closing tag "/name"); otherwise reads nothing.
    bool SkipClosingTag(std::string_view name) noexcept
    {
        const std::size_t length = name.size() + 3;
        if (m_text.size() - m_cursor < length || m_text[m_cursor] != '<' || m_text[m_cursor + 1] != '/' ||
            m_text[m_cursor + length - 1] != '>' || m_text.compare(m_cursor + 2, name.size(), name) != 0) {
            return false;
        }
        m_cursor += length;
        return true;
    }

    // When the text at the cursor is character data without markup followed by `</name>` as it
    // stands, moves past both and answers true: the rest of an element whose opening tag was just
    // read and whose value is not wanted. Otherwise reads nothing.
    bool SkipValueAndClose(std::string_view name) noexcept
    {
        const void* open = std::memchr(m_text.data() + m_cursor, '<', m_text.size() - m_cursor);
        if (open == nullptr) {
            return false;
        }
        const std::size_t cursor = m_cursor;
        m_cursor = static_cast<std::size_t>(static_cast<const char*>(open) - m_text.data());
        if (SkipClosingTag(name)) {
            return true;
        }
        m_cursor = cursor;
        return false;
    }

    // The name test: a name shorter than the token's text matches when the text begins with the
    // name followed by a space; otherwise the two must be equal. Case-sensitive.
    static bool Matches(const TXMLItem& item, std::string_view name) noexcept;

    // Where `needle` first occurs in `text` at or after `from` (npos when nowhere): a closing tag
    // found ahead of the cursor. As std::string_view::find, faster on long texts where the
    // processor has AVX2; `wide` false takes the plain search (for tests).
    static std::size_t FindText(std::string_view text, std::string_view needle, std::size_t from,
                                bool wide = true) noexcept;

    // <name>value</name> or <name/> (empty value). The value is trimmed and not unescaped.
    bool ReadString(const TXMLItem& item, std::string_view name, std::string& value);
    // The raw inner text of <name>...</name>, nested tags and line ends included.
    bool ReadRaw(const TXMLItem& item, std::string_view name, std::string& value);
    // ReadString, then the whole value as a 32-bit signed integer. The target is kept on failure.
    bool ReadInteger(const TXMLItem& item, std::string_view name, std::int32_t& value);
    bool ReadInt64(const TXMLItem& item, std::string_view name, std::int64_t& value);
    // ReadString, then the whole value as a decimal number with a full stop, whatever the locale.
    bool ReadFloat(const TXMLItem& item, std::string_view name, double& value);
    // A flag: <name/> is true; <name>0</name> is false; any other content is true.
    bool ReadBool(const TXMLItem& item, std::string_view name, bool& value);
    // The value of name="..." in a tag's attribute text.
    static bool GetAttribute(const TXMLItem& item, std::string_view name, std::string& value);

    // The element's value as a view into the text; what ReadString reads, without copying it.
    bool ReadView(const TXMLItem& item, std::string_view name, std::string_view& value);

private:
    bool ReadTag(TXMLItem& item, std::size_t close);

    std::string m_owned;
    std::string_view m_text; // m_owned, or text that the caller owns
    bool m_borrowed = false;
    std::size_t m_cursor = 0;
    // Names and attribute texts that are not contiguous in the text (a tag with slashes in its
    // attributes) are assembled here; reused, so tokenizing does not allocate.
    std::string m_name;
    std::string m_attributes;
};

// True when the item's text equals `name` followed by `suffix` (or, under the Matches rule, begins
// with it and a space). Saves building "name/" or "/name" for the empty and closing tag tests.
bool MatchesJoined(const TXMLItem& item, std::string_view prefix, std::string_view name,
                   std::string_view suffix) noexcept;

} // namespace hm
