/*
 * Reads and writes a project's web links. TGuiUrl reads its three strings through a static field
 * table and writes them, indented two spaces, inside <gui_url>. TGuiUrls collects each <gui_url>
 * met before </gui_urls>, whatever wraps it.
 */
#include "core/model/gui_url.h"

#include "core/foundation/xml_writer.h"
#include "core/model/field_table.h"

namespace hm {

namespace {

using TFields = model::TFieldTable<TGuiUrl>;

const TFields& Fields()
{
    static const TFields table{
        TFields::String("name", &TGuiUrl::name),
        TFields::String("description", &TGuiUrl::description),
        TFields::String("url", &TGuiUrl::url),
    };
    return table;
}

} // namespace

bool TGuiUrl::Parse(TXMLParser& parser)
{
    return model::ReadFields(parser, "gui_url", Fields(), *this);
}

void TGuiUrl::Write(TStringList& lines) const
{
    xml::Open(lines, "", "gui_url");
    xml::String(lines, "  ", "name", name);
    xml::String(lines, "  ", "description", description);
    xml::String(lines, "  ", "url", url);
    xml::Close(lines, "", "gui_url");
}

bool TGuiUrls::Parse(TXMLParser& parser)
{
    TXMLItem item;
    while (!parser.NextItem(item)) {
        if (MatchesJoined(item, "/", "gui_urls", {})) {
            return true;
        }
        // <ifteam> and </ifteam> are stepped over like any other token: the links inside count.
        if (item.IsTag && TXMLParser::Matches(item, "gui_url")) {
            // The link is appended first so it is read in place, then popped if its text ends
            // early.
            if (!Add().Parse(parser)) {
                m_items.pop_back();
            }
        }
    }
    return false;
}

void TGuiUrls::Assign(TGuiUrls& source)
{
    if (&source != this) {
        m_items = std::move(source.m_items);
        // A moved-from vector is only valid, so it is cleared to leave source surely empty.
        source.m_items.clear();
    }
}

} // namespace hm
