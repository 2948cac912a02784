#pragma once

#include "core/foundation/text_file.h"
#include "core/foundation/xml_parser.h"

#include <string>
#include <vector>

namespace hm {

// One link to a project's web pages.
struct TGuiUrl
{
    std::string name;
    std::string description;
    std::string url;

    // Reads up to </gui_url> (the opening tag is already read); false when the text ends first.
    bool Parse(TXMLParser& parser);
    void Write(TStringList& lines) const;
    void Assign(const TGuiUrl& source) { *this = source; }
    bool operator==(const TGuiUrl&) const = default;
};

// The links of one project, in the order the client sent them.
class TGuiUrls
{
public:
    std::size_t Count() const noexcept { return m_items.size(); }
    bool empty() const noexcept { return m_items.empty(); }
    const TGuiUrl& operator[](std::size_t index) const { return m_items[index]; }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }
    TGuiUrl& Add() { return m_items.emplace_back(); }
    void Clear() noexcept { m_items.clear(); }

    // Reads a <gui_urls> block up to </gui_urls>: every <gui_url> inside, also those wrapped in
    // <ifteam>. A link whose own closing tag is missing is dropped. False when the text ends first.
    bool Parse(TXMLParser& parser);
    // Replaces the links by those of `source`, which is left empty.
    void Assign(TGuiUrls& source);

    bool operator==(const TGuiUrls&) const = default;

private:
    std::vector<TGuiUrl> m_items;
};

} // namespace hm
