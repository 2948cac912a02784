#pragma once

#include <string>
#include <string_view>
#include <vector>

// What the configuration editor's grid shows of a template: its rows, cell texts and help texts.
namespace hm {

class TTemplate;
struct TTemplateItem;

struct TConfigRow
{
    int item = 0; // the template item's ID
    bool category = false;
    bool visible = true;
    std::vector<TConfigRow> children;
};

// One top-level row per category, in template order (a category nested in another gets its own),
// each over the settings directly in it. Settings outside any category get no row.
std::vector<TConfigRow> BuildConfigRows(const TTemplate& config);

enum TConfigColumn : int
{
    ccPreference,
    ccType,
    ccValue,
    ccColumnCount,
};

// The text of a cell: the decoded name (the tag when there is none); the type name (none for a
// category); the value, a float with `decimal` as separator and a bool as "yes" or "no".
std::string ConfigCellText(const TTemplateItem& item, TConfigColumn column, std::string_view decimal);
// The shortest text that reads back as the same number, with `decimal` as separator.
std::string ShortNumber(double value, std::string_view decimal);
// "Description", and for a setting " - " and its tag.
std::string DescriptionHeader(const TTemplateItem& item);
std::string DescriptionText(const TTemplateItem& item);
std::string HintText(const TTemplateItem& item);

} // namespace hm
