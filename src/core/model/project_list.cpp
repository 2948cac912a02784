/*
 * Reads the list of projects offered for attaching, from a file or from a parser.
 * TProjectList::Parse looks for each opening project tag and hands the parser to
 * TProjectListItem::Parse, which fills one item up to its closing tag.
 */
#include "core/model/project_list.h"

#include "core/foundation/file_io.h"

namespace hm {

bool TProjectListItem::Parse(TXMLParser& parser)
{
    TXMLItem item;
    while (!parser.NextItem(item)) {
        if (MatchesJoined(item, "/", "project", {})) {
            return true;
        }
        // The clients' own list writes `description` and `image`, and names each platform of a
        // project in a `name` of its own, inside `platforms`.
        std::string platforms;
        // Both spellings of description and image fill the same field, so the last one read wins;
        // platforms goes into a local string that is then dropped.
        parser.ReadString(item, "name", Name) || parser.ReadString(item, "url", Url) ||
            parser.ReadString(item, "general_area", GeneralArea) ||
            parser.ReadString(item, "specific_area", SpecificArea) || parser.ReadRaw(item, "desc", Description) ||
            parser.ReadRaw(item, "description", Description) || parser.ReadString(item, "home", Home) ||
            parser.ReadString(item, "img", Image) || parser.ReadString(item, "image", Image) ||
            parser.ReadRaw(item, "platforms", platforms);
    }
    return false;
}

bool TProjectList::LoadFromFile(const std::string& filename)
{
    std::optional<std::string> text = ReadWholeFile(filename);
    if (!text) {
        return false;
    }
    // The file's text is moved into the parser rather than copied.
    TXMLParser parser(std::move(*text));
    return Parse(parser);
}

bool TProjectList::Parse(TXMLParser& parser)
{
    TXMLItem item;
    // Items are appended to whatever the list already holds, so call Clear first to replace them.
    while (!parser.NextItem(item)) {
        if (MatchesJoined(item, "/", "projects", {})) {
            return true;
        }
        // Only opening project tags start an item. A project cut off by the end of the text fails
        // the whole list, but projects already appended stay.
        if (item.IsTag && TXMLParser::Matches(item, "project")) {
            TProjectListItem project;
            if (!project.Parse(parser)) {
                return false;
            }
            m_items.push_back(std::move(project));
        }
    }
    return false;
}

} // namespace hm
