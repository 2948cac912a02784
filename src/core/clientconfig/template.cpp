/*
 * Builds the configuration editor's template from its XML file and keeps each setting's value
 * beside its default. TTemplateReader walks the parser's tags depth first and appends each item
 * before its nested ones. As a result, an item's ID is its position plus one and its children
 * follow it directly; ByID and the configuration writer depend on that order. TTemplateItem tracks
 * a value and whether SetValue has touched it. TemplateFileNames and FindTemplateFile pick the
 * template file for a language.
 */
#include "core/clientconfig/template.h"

#include "core/foundation/file_io.h"
#include "core/foundation/numbers.h"
#include "core/foundation/text_utils.h"
#include "core/foundation/xml_parser.h"

#include <algorithm>
#include <filesystem>

namespace hm {

namespace {

// The first `limit` characters of UTF-8 text (a cut never splits a sequence).
std::string CutCharacters(std::string text, std::size_t limit)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Thanks to &&, continuation bytes (10xxxxxx) are skipped before the count, so the count
        // rises once per character and the cut falls before the lead byte of character limit+1.
        // Example, limit 2, "aéb": 'a' and the lead byte of é count, its second byte is skipped,
        // and 'b' meets the limit, giving "aé".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == limit) {
            text.resize(i);
            break;
        }
    }
    return text;
}

TItemType TypeOf(std::string_view name)
{
    if (name == "integer") {
        return itInteger;
    }
    if (name == "float") {
        return itFloat;
    }
    if (name == "bool") {
        return itBool;
    }
    // Any other name, "string" and "category" among them, gives itText.
    return itText;
}

bool SafeLanguage(std::string_view language)
{
    return std::all_of(language.begin(), language.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Reads the fields of the item just opened, and the items nested in it, up to its closing tag.
// False when the template ends (at "/items").
class TTemplateReader
{
public:
    TTemplateReader(std::string_view text, std::vector<TTemplateItem>& items)
        : m_parser(TXMLParser::Over(text)), m_items(items)
    {}

    void Read()
    {
        TXMLItem tag;
        while (!m_parser.NextItem(tag)) {
            if (!tag.IsTag) {
                continue;
            }
            if (TXMLParser::Matches(tag, "/items")) {
                return;
            }
            // Reading ends at "/items", or as soon as an item runs into it or into the end of the
            // text.
            if (TXMLParser::Matches(tag, "item") && !ReadItem(0)) {
                return;
            }
        }
    }

private:
    bool ReadItem(int parentID)
    {
        m_items.emplace_back();
        const std::size_t index = m_items.size() - 1;
        // The ID is set before nested items are appended, so it equals the position plus one that
        // ByID reverses, and nested items receive it as their ParentID.
        m_items[index].ID = static_cast<int>(m_items.size());
        m_items[index].ParentID = parentID;
        TXMLItem tag;
        std::string text;
        while (!m_parser.NextItem(tag)) {
            if (!tag.IsTag) {
                continue;
            }
            if (TXMLParser::Matches(tag, "/item")) {
                return true;
            }
            if (TXMLParser::Matches(tag, "/items")) {
                return false;
            }
            if (TXMLParser::Matches(tag, "item")) {
                if (!ReadItem(m_items[index].ID)) {
                    return false;
                }
                continue;
            }
            // The item may have moved as nested ones were appended.
            TTemplateItem& item = m_items[index];
            bool flag = false;
            double number = 0;
            // The first field reader that matches wins. A tag that none of them knows is passed
            // over, so an unknown field does not stop the item.
            if (m_parser.ReadBool(tag, "category", flag)) {
                item.category = flag;
            } else if (m_parser.ReadBool(tag, "visible", flag)) {
                item.visible = flag;
            } else if (m_parser.ReadString(tag, "tag", text)) {
                item.tag = text;
            } else if (m_parser.ReadString(tag, "name", text)) {
                item.name = text;
            } else if (m_parser.ReadString(tag, "text", text)) {
                item.text = text;
            } else if (m_parser.ReadString(tag, "hint", text)) {
                item.hint = text;
            } else if (m_parser.ReadString(tag, "type", text)) {
                item.typ = TypeOf(text);
                // A type of "category" marks a category as well; its value type stays itText.
                if (text == "category") {
                    item.category = true;
                }
            } else if (m_parser.ReadString(tag, "default", text)) {
                // SetDefault also sets the value, so a fresh item starts at its default and
                // unchanged.
                item.SetDefault(text);
            } else if (m_parser.ReadString(tag, "min", text)) {
                item.min = text;
            } else if (m_parser.ReadString(tag, "max", text)) {
                item.max = text;
            } else if (m_parser.ReadFloat(tag, "min_version", number)) {
                item.min_version = number;
            } else if (m_parser.ReadFloat(tag, "max_version", number)) {
                item.max_version = number;
            }
        }
        // The text ended before "/item"; the caller stops reading too, keeping what was appended.
        return false;
    }

    TXMLParser m_parser;
    std::vector<TTemplateItem>& m_items;
};

} // namespace

const char* TypeName(TItemType type)
{
    switch (type) {
    case itInteger:
        return "integer";
    case itFloat:
        return "float";
    case itBool:
        return "bool";
    case itText:
        break;
    }
    return "string";
}

void TTemplateItem::SetValue(std::string value)
{
    // Every call marks a change, even one that stores the same value again.
    m_value = typ == itText ? CutCharacters(std::move(value), kMaxTextValue) : std::move(value);
    m_changed = true;
}

void TTemplateItem::SetDefault(std::string value)
{
    Default = std::move(value);
    m_value = Default;
}

bool TTemplateItem::AtDefault() const
{
    if (typ == itFloat) {
        double value = 0;
        double fallback = 0;
        // Float values compare as numbers when both parse, so "1.0" and "1" count as at default.
        // Otherwise, as for the other types, the texts are compared, and "01" differs from "1".
        if (ParseDouble(m_value, value) && ParseDouble(Default, fallback)) {
            return value == fallback;
        }
    }
    return m_value == Default;
}

bool TTemplate::LoadFromText(std::string_view text)
{
    m_items.clear();
    TTemplateReader(text, m_items).Read();
    // A text that breaks off midway still counts as loaded when at least one item was read.
    return !m_items.empty();
}

bool TTemplate::LoadFromFile(const std::string& path)
{
    // Filename is kept even when reading fails; the items are then cleared.
    Filename = path;
    const auto text = ReadWholeFile(path);
    if (!text) {
        m_items.clear();
        return false;
    }
    return LoadFromText(*text);
}

TTemplateItem* TTemplate::ByID(int id)
{
    // Valid IDs run from 1 to Count(), each being the position plus one.
    return id > 0 && static_cast<std::size_t>(id) <= m_items.size() ? &m_items[static_cast<std::size_t>(id - 1)]
                                                                    : nullptr;
}

const TTemplateItem* TTemplate::ByID(int id) const
{
    return const_cast<TTemplate*>(this)->ByID(id);
}

TTemplateItem* TTemplate::FindTag(std::string_view tag)
{
    for (auto& item : m_items) {
        if (EqualsIgnoringCase(item.tag, tag)) {
            return &item;
        }
    }
    return nullptr;
}

TTemplateItem* TTemplate::FindChild(int parentID, std::string_view tag)
{
    for (auto& item : m_items) {
        if (item.ParentID == parentID && EqualsIgnoringCase(item.tag, tag)) {
            return &item;
        }
    }
    return nullptr;
}

void TTemplate::Reset()
{
    for (auto& item : m_items) {
        // Categories carry no value and are left alone.
        if (!item.category) {
            item.SetValue(item.Default);
        }
    }
}

std::vector<std::string> TemplateFileNames(std::string_view language)
{
    std::vector<std::string> names;
    if (!language.empty() && SafeLanguage(language)) {
        names.push_back("list_config_" + std::string(language) + ".xml");
        // Example: "pt_BR" gives "list_config_pt_BR.xml", "list_config_pt.xml" and
        // "list_config.xml". For "de" the cut equals the language, and for "_x" it is empty, so in
        // both cases no second name is added.
        const std::string_view cut = language.substr(0, language.find('_'));
        if (!cut.empty() && cut != language) {
            names.push_back("list_config_" + std::string(cut) + ".xml");
        }
    }
    names.emplace_back("list_config.xml");
    return names;
}

std::string FindTemplateFile(const std::vector<std::string>& folders, std::string_view language)
{
    const auto names = TemplateFileNames(language);
    for (const auto& folder : folders) {
        // An empty folder would make the name relative to the working directory, so it is skipped.
        if (folder.empty()) {
            continue;
        }
        for (const auto& name : names) {
            const std::filesystem::path path = std::filesystem::path(folder) / name;
            std::error_code error;
            // The error_code form turns a filesystem error into "not found" instead of an
            // exception.
            if (std::filesystem::is_regular_file(path, error)) {
                return path.string();
            }
        }
    }
    return {};
}

} // namespace hm
