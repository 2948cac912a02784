/*
 * Moves a client configuration between XML text and a TTemplate. TConfigReader walks the parser's
 * items, looks each opening tag up in the template and stores the text that follows through
 * SetValue, reading a category's children through Group. TConfigWriter visits the template in
 * document order and emits one line per element: either only the items off their default,
 * indented, or every item flat. WrittenValue normalises each value on the way out, falling back on
 * the item's default for numbers that do not read.
 */
#include "core/clientconfig/config_text.h"

#include "core/clientconfig/template.h"
#include "core/foundation/file_io.h"
#include "core/foundation/number_format.h"
#include "core/foundation/numbers.h"
#include "core/foundation/text_utils.h"
#include "core/foundation/xml_parser.h"
#include "core/foundation/xml_text.h"

#include <cmath>
#include <optional>

namespace hm {

namespace {

// XmlUnescape knows "&lt;", "&amp;" and character references; a file written by hand may use the
// other three entities of XML as well. "&amp;gt;" stays "&gt;": the scan starts at each '&'.
std::string UnescapeValue(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("&gt;")) {
            out.push_back('>');
            i += 4;
        } else if (rest.starts_with("&quot;")) {
            out.push_back('"');
            i += 6;
        } else if (rest.starts_with("&apos;")) {
            out.push_back('\'');
            i += 6;
        } else {
            out.push_back(text[i]);
            ++i;
        }
    }
    // The three entities go first, so XmlUnescape still sees "&amp;" intact and turns it into '&'
    // exactly once.
    return XmlUnescape(out);
}

struct TToken
{
    bool isTag = false;
    std::string text;
};

class TConfigReader
{
public:
    TConfigReader(TTemplate& config, std::string_view text) : m_config(config), m_parser(TXMLParser::Over(text)) {}

    void Read()
    {
        TToken token;
        while (Next(token)) {
            bool empty = false;
            if (OpeningTag(token, empty)) {
                // FindTag searches the whole template, so an unknown outer element is stepped over
                // and the elements inside it still reach their items; a category found here reads
                // its children through Group.
                if (TTemplateItem* item = m_config.FindTag(token.text)) {
                    Take(*item, empty);
                }
            }
        }
    }

private:
    bool Next(TToken& token)
    {
        if (m_pending) {
            token = std::move(*m_pending);
            m_pending.reset();
            return true;
        }
        TXMLItem item;
        // NextItem answers true when no item is left, which ends the reading.
        if (m_parser.NextItem(item)) {
            return false;
        }
        token.isTag = item.IsTag;
        token.text.assign(item.Text);
        return true;
    }

    // An element's start: its name in the token, and whether it is empty ("<name/>"). Closing
    // tags, declarations and comments are none.
    static bool OpeningTag(TToken& token, bool& empty)
    {
        if (!token.isTag || token.text.empty() || token.text[0] == '/' || token.text[0] == '?' ||
            token.text[0] == '!') {
            return false;
        }
        // Example: "flag/" becomes "flag" with empty set; a bare "/" ends up empty and is refused.
        empty = token.text.back() == '/';
        while (!token.text.empty() && token.text.back() == '/') {
            token.text.pop_back();
        }
        return !token.text.empty();
    }

    void Take(TTemplateItem& item, bool empty)
    {
        if (item.category) {
            if (!empty) {
                Group(item);
            }
            return;
        }
        if (empty) {
            SetRead(item, "1");
            return;
        }
        TToken next;
        if (!Next(next)) {
            return;
        }
        // Only the token right after the opening tag matters. For "<n>5</n>" that is "5"; the
        // closing "</n>" comes later from Next, and OpeningTag drops it. A closing tag directly
        // after the opening one is taken without comparing its name.
        if (!next.isTag) {
            SetRead(item, next.text);
        } else if (!next.text.empty() && next.text[0] == '/') {
            SetRead(item, {}); // <name></name>
        } else {
            m_pending = std::move(next); // an element inside: not a value
        }
    }

    void Group(const TTemplateItem& group)
    {
        // Children are sought only among items whose ParentID is this group's ID, so a tag that
        // also occurs elsewhere binds to the one under this category. Reading stops at the group's
        // closing tag or at the end of the text.
        const int id = group.ID;
        const std::string tag = group.tag;
        TToken token;
        while (Next(token)) {
            if (token.isTag && token.text.size() > 1 && token.text[0] == '/' &&
                EqualsIgnoringCase(std::string_view(token.text).substr(1), tag)) {
                return;
            }
            bool empty = false;
            if (OpeningTag(token, empty)) {
                if (TTemplateItem* item = m_config.FindChild(id, token.text)) {
                    Take(*item, empty);
                }
            }
        }
    }

    static void SetRead(TTemplateItem& item, std::string_view text)
    {
        // Only "0" is false for a bool: " 0 " gives "0", while "", "no" or "false" give "1". Text
        // keeps its blanks. Numbers are trimmed and stored unchecked, so WrittenValue decides
        // later what they read as.
        switch (item.typ) {
        case itBool:
            item.SetValue(TrimBlanks(text) == "0" ? "0" : "1");
            break;
        case itText:
            item.SetValue(UnescapeValue(text));
            break;
        default:
            item.SetValue(std::string(TrimBlanks(text)));
            break;
        }
    }

    TTemplate& m_config;
    TXMLParser m_parser;
    std::optional<TToken> m_pending;
};

std::optional<double> NumberOf(std::string_view text)
{
    double value = 0;
    if (ParseDouble(text, value)) {
        return value;
    }
    // A text that ParseDouble refuses gets a second try with StrToFloatAny. A NaN or infinite
    // result counts as no number, and NAN is also its answer on failure.
    const double any = StrToFloatAny(text, NAN);
    return std::isfinite(any) ? std::optional<double>(any) : std::nullopt;
}

std::optional<std::int64_t> IntegerOf(std::string_view text)
{
    std::int64_t value = 0;
    if (ParseInt64(text, value)) {
        return value;
    }
    // What the client's own reader makes of "2.0".
    if (const auto number = NumberOf(text); number && std::fabs(*number) < 9e18) {
        // Truncates toward zero: "2.7" gives 2 and "-3.9" gives -3. The 9e18 bound keeps the cast
        // within int64, whose largest value is about 9.22e18.
        return static_cast<std::int64_t>(*number);
    }
    return std::nullopt;
}

class TConfigWriter
{
public:
    TConfigWriter(const TTemplate& config, bool all) : m_config(config), m_all(all) {}

    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        // Each Visit consumes an item with all its descendants. This relies on nested items
        // following their parent at once in the template.
        for (std::size_t i = 0; i < m_config.Count();) {
            i = Visit(i, 0, lines);
        }
        return lines;
    }

private:
    // Writes the item at `index` (a category with its group) and answers the index after it.
    std::size_t Visit(std::size_t index, int level, std::vector<std::string>& lines)
    {
        const TTemplateItem& item = m_config.Items(index);
        if (!item.category) {
            if (m_all || !item.AtDefault()) {
                lines.push_back(Indent(level) + "<" + item.tag + ">" + WrittenValue(item) + "</" + item.tag + ">");
            }
            return index + 1;
        }
        std::vector<std::string> inner;
        std::size_t next = index + 1;
        // Only direct children are taken here; deeper ones are consumed by the recursive Visit,
        // and the first item with another parent ends the group.
        while (next < m_config.Count() && m_config.Items(next).ParentID == item.ID) {
            next = Visit(next, level + 1, inner);
        }
        // Children are gathered first, so a category whose items all sit at their default is left
        // out of the file. Example: one changed child y at level 1 gives "<cat>", "  <y>…</y>",
        // "</cat>".
        if (m_all || !inner.empty()) {
            lines.push_back(Indent(level) + "<" + item.tag + ">");
            lines.insert(lines.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
            lines.push_back(Indent(level) + "</" + item.tag + ">");
        }
        return next;
    }

    std::string Indent(int level) const { return m_all ? std::string() : std::string(2 * level, ' '); }

    const TTemplate& m_config;
    const bool m_all;
};

} // namespace

void ReadConfiguration(TTemplate& config, std::string_view text)
{
    TConfigReader(config, text).Read();
}

bool BoolValue(std::string_view value)
{
    value = TrimBlanks(value);
    return !value.empty() && value != "0";
}

std::string WrittenValue(const TTemplateItem& item)
{
    switch (item.typ) {
    case itInteger:
        // A value that reads as no integer falls back to the default, then to 0: value "abc" with
        // default "5" writes "5".
        return FormatInt(IntegerOf(item.Value()).value_or(IntegerOf(item.Default).value_or(0)));
    case itFloat:
        return FormatFixed(NumberOf(item.Value()).value_or(NumberOf(item.Default).value_or(0)), 6);
    case itBool:
        return BoolValue(item.Value()) ? "1" : "0";
    case itText:
        break;
    }
    return XmlEscape(item.Value());
}

std::vector<std::string> ConfigurationLines(const TTemplate& config)
{
    return TConfigWriter(config, false).Lines();
}

std::string ConfigurationDocument(const TTemplate& config)
{
    std::string document;
    for (const auto& line : TConfigWriter(config, true).Lines()) {
        document.append(line).push_back('\n');
    }
    return document;
}

TSaveResult SaveConfiguration(const TTemplate& config, const std::string& path)
{
    const auto lines = ConfigurationLines(config);
    // Returns before WriteFileAtomic is called, so an existing file is neither replaced nor
    // removed.
    if (lines.empty()) {
        return TSaveResult::NothingToSave;
    }
    std::string bytes;
    for (const auto& line : lines) {
        bytes.append(line).append("\r\n");
    }
    return WriteFileAtomic(path, bytes) ? TSaveResult::Written : TSaveResult::Failed;
}

} // namespace hm
