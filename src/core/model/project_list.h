#pragma once

#include "core/foundation/xml_parser.h"

#include <cstddef>
#include <string>
#include <vector>

namespace hm {

// One project the attach wizard offers.
struct TProjectListItem
{
    // Reads up to </project>; false when the text ends first.
    bool Parse(TXMLParser& parser);

    friend bool operator==(const TProjectListItem&, const TProjectListItem&) = default;

    std::string Name;
    std::string Url;
    std::string GeneralArea;
    std::string SpecificArea;
    std::string Description; // raw, markup included, not trimmed
    std::string Home;
    std::string Image;
    bool updated = true;
};

// The known projects, as a client keeps them (all_projects_list.xml, also its reply to
// get_all_projects_list).
class TProjectList
{
public:
    // False when the file cannot be read or holds no complete `projects` element.
    [[nodiscard]] bool LoadFromFile(const std::string& filename);
    // Reads from the parser's position up to </projects>, appending each complete `project`; a
    // project cut off by the end of the text is dropped. False when </projects> is never reached.
    bool Parse(TXMLParser& parser);

    std::size_t Count() const noexcept { return m_items.size(); }
    const TProjectListItem& operator[](std::size_t index) const { return m_items[index]; }
    auto begin() const noexcept { return m_items.begin(); }
    auto end() const noexcept { return m_items.end(); }
    void Clear() { m_items.clear(); }

private:
    std::vector<TProjectListItem> m_items;
};

} // namespace hm
