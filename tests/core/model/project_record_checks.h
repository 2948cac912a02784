#pragma once

#include "core/foundation/text_file.h"
#include "core/foundation/xml_parser.h"
#include "support/test_data.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Helpers of the project-side record tests: cut records out of recorded client replies, and list
// the simple elements of a record in order to compare our writers with the client's own layout.
namespace hm::test {

// A parser over `text`, just behind the `index`-th opening tag named `tag` (or at the end).
inline TXMLParser ParserAt(std::string text, std::string_view tag, int index = 0)
{
    TXMLParser parser(std::move(text));
    TXMLItem item;
    while (!parser.NextItem(item)) {
        if (item.IsTag && TXMLParser::Matches(item, tag) && index-- == 0) {
            break;
        }
    }
    return parser;
}

// The text of the `index`-th element `tag` of `text`, its tags included ("" when missing).
inline std::string Block(const std::string& text, std::string_view tag, int index = 0)
{
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    std::size_t at = 0;
    for (int i = 0; i <= index; ++i) {
        at = text.find(open, i == 0 ? 0 : at + 1);
        if (at == std::string::npos) {
            return {};
        }
    }
    const std::size_t end = text.find(close, at);
    return end == std::string::npos ? std::string() : text.substr(at, end + close.size() - at);
}

inline std::string Joined(const TStringList& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

// Every element with a value of its own (<name>value</name>), in order, nested ones included.
inline std::vector<std::pair<std::string, std::string>> SimpleElements(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> elements;
    TXMLParser parser(text);
    TXMLItem item;
    std::string pending;
    std::string value;
    int stage = 0; // 1: saw an opening tag, 2: saw its text
    while (!parser.NextItem(item)) {
        if (item.IsTag && item.Text.front() != '/' && item.Text.back() != '/') {
            pending = std::string(item.Text);
            stage = 1;
        } else if (!item.IsTag && stage == 1) {
            value = std::string(item.Text);
            stage = 2;
        } else if (item.IsTag && stage == 2 && item.Text == "/" + pending) {
            elements.emplace_back(pending, value);
            stage = 0;
        } else {
            stage = 0;
        }
    }
    return elements;
}

} // namespace hm::test
