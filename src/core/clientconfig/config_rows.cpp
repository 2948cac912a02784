/*
 * Turns a configuration template into what the editor's grid shows: a tree of rows by category,
 * per-column cell texts and the translated help texts. Row building walks the template's items in
 * order, and cell and help texts HTML-decode and translate the template's English texts before
 * showing them.
 */
#include "core/clientconfig/config_rows.h"

#include "core/clientconfig/config_text.h"
#include "core/clientconfig/template.h"
#include "core/foundation/numbers.h"
#include "core/foundation/translate.h"
#include "core/foundation/xml_text.h"

#include <charconv>

namespace hm {

std::string ShortNumber(double value, std::string_view decimal)
{
    char buffer[64];
    // std::to_chars without a format gives the shortest text that reads back as the same double:
    // 0.5 gives "0.5", and with "," as decimal it becomes "0,5".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // Exponent forms such as "1e+20" have no point and are returned unchanged.
    if (const auto point = text.find('.'); point != std::string::npos) {
        text.replace(point, 1, decimal);
    }
    return text;
}

std::vector<TConfigRow> BuildConfigRows(const TTemplate& config)
{
    std::vector<TConfigRow> rows;
    // Each category scans every item for its children, so the work grows with the square of the
    // template's size.
    for (const auto& group : config.All()) {
        if (!group.category) {
            continue;
        }
        TConfigRow row{group.ID, true, group.visible, {}};
        for (const auto& item : config.All()) {
            // A child must follow its category in ID order and name it as parent; a nested
            // category is skipped here and gets its own top-level row instead.
            if (item.ID > group.ID && !item.category && item.ParentID == group.ID) {
                row.children.push_back({item.ID, false, item.visible, {}});
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace {

// The template's texts are English; the catalogue translates them (a translated template file
// holds texts the catalogue does not know, which then stay as they are).
std::string TemplateText(const std::string& text)
{
    // Decoding comes first so that the catalogue lookup sees plain text such as "&" rather than
    // "&amp;".
    return Translate(HtmlDecode(text).c_str());
}

} // namespace

std::string ConfigCellText(const TTemplateItem& item, TConfigColumn column, std::string_view decimal)
{
    switch (column) {
    case ccPreference:
        return item.name.empty() ? item.tag : TemplateText(item.name);
    case ccType:
        return item.category ? std::string() : TypeName(item.typ);
    case ccValue:
        if (item.category) {
            return {};
        }
        if (item.typ == itBool) {
            return BoolValue(item.Value()) ? _("yes") : _("no");
        }
        if (item.typ == itFloat) {
            double value = 0;
            // A float value that does not parse is shown as it is stored, through the fallthrough
            // to the raw value.
            if (ParseDouble(item.Value(), value)) {
                return ShortNumber(value, decimal);
            }
        }
        return item.Value();
    case ccColumnCount:
        break;
    }
    // Only ccColumnCount, which is no real column, reaches this placeholder.
    return "---";
}

std::string DescriptionHeader(const TTemplateItem& item)
{
    std::string header = _("Description");
    if (!item.category) {
        header.append(" - ").append(item.tag);
    }
    return header;
}

std::string DescriptionText(const TTemplateItem& item)
{
    return TemplateText(item.text);
}

std::string HintText(const TTemplateItem& item)
{
    return TemplateText(item.hint);
}

} // namespace hm
