#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hm {

// The kinds of value a template item holds; the grid's type names are "string", "integer",
// "float" and "bool".
enum TItemType : int
{
    itText,
    itInteger,
    itFloat,
    itBool,
};
const char* TypeName(TItemType type);

// Text values longer than this are cut (in characters).
inline constexpr std::size_t kMaxTextValue = 1023;

// One setting of the client configuration, or a category: an element that holds others.
struct TTemplateItem
{
    std::string tag;
    std::string name; // may hold HTML character entities, as may text and hint
    bool visible = true;
    bool category = false;
    std::string text;
    std::string hint;
    TItemType typ = itText;
    std::string Default;
    std::string min;
    std::string max;
    double min_version = -1;
    double max_version = -1;
    // The position in the template plus one; ParentID is the enclosing item's ID, 0 at the top.
    int ID = 0;
    int ParentID = 0;

    const std::string& Value() const { return m_value; }
    // Marks the item changed; a text value is cut to kMaxTextValue characters.
    void SetValue(std::string value);
    bool HasChanged() const { return m_changed; }
    // Sets the default and the value, without marking a change (the template's own value).
    void SetDefault(std::string value);
    // Float items compare as numbers read with a full stop, the others as texts.
    bool AtDefault() const;

private:
    std::string m_value;
    bool m_changed = false;
};

// The template of the configuration editor ("list_config.xml"): the settings in document order.
// An item nested in another follows it at once, so a category's items come right after it.
class TTemplate
{
public:
    // Replaces the items by those of the text; false when it holds no item.
    bool LoadFromText(std::string_view text);
    // False when the file cannot be read or holds no item.
    [[nodiscard]] bool LoadFromFile(const std::string& path);

    std::string Filename;

    std::size_t Count() const { return m_items.size(); }
    bool IsEmpty() const { return m_items.empty(); }
    TTemplateItem& Items(std::size_t index) { return m_items[index]; }
    const TTemplateItem& Items(std::size_t index) const { return m_items[index]; }
    const std::vector<TTemplateItem>& All() const { return m_items; }

    // None for 0 or an ID out of range.
    TTemplateItem* ByID(int id);
    const TTemplateItem* ByID(int id) const;
    // The first item with that tag, letters compared regardless of case.
    TTemplateItem* FindTag(std::string_view tag);
    // The same among the items whose ParentID is `parentID`.
    TTemplateItem* FindChild(int parentID, std::string_view tag);

    // Every setting back to its default (which counts as a change).
    void Reset();

private:
    std::vector<TTemplateItem> m_items;
};

// The template's file names, in the order they are tried: "list_config_<language>.xml", the same
// with the language cut before its first "_", "list_config.xml". A language with anything but
// ASCII letters, digits and "_" (so also one that could name a folder) is ignored.
std::vector<std::string> TemplateFileNames(std::string_view language);
// The first folder that holds one of those names, and in it the first name; empty when none does.
std::string FindTemplateFile(const std::vector<std::string>& folders, std::string_view language);

} // namespace hm
