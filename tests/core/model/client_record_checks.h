#pragma once

#include "core/foundation/numbers.h"
#include "core/foundation/text_file.h"
#include "core/foundation/xml_parser.h"

#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

// Helpers of the client record tests: position a parser where a record's reader starts, and
// compare what a writer produced with what the client itself sent.
namespace hm::test {

// A parser over `text`, just behind the first opening tag named `tag` (or at the end).
inline TXMLParser ParserAfter(std::string text, std::string_view tag)
{
    TXMLParser parser(std::move(text));
    TXMLItem item;
    while (!parser.NextItem(item)) {
        if (item.IsTag && TXMLParser::Matches(item, tag)) {
            break;
        }
    }
    return parser;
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

// Every leaf element of an XML text, name -> value; "<flag/>" gives an empty value.
inline std::map<std::string, std::string> LeafValues(const std::string& text)
{
    static const std::regex element(R"(<([A-Za-z_0-9]+)>([^<]*)</\1>|<([A-Za-z_0-9]+)/>)");
    std::map<std::string, std::string> values;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), element); it != std::sregex_iterator(); ++it) {
        if ((*it)[1].matched) {
            values[(*it)[1].str()] = (*it)[2].str();
        } else {
            values[(*it)[3].str()] = "";
        }
    }
    return values;
}

// Each element our writer produced that the client also sent holds the same value (numbers
// compared as numbers, since the client and the writer print them with different precisions).
inline void ExpectSameValues(const std::string& ours, const std::string& clients,
                             const std::set<std::string>& skip = {})
{
    const auto theirs = LeafValues(clients);
    int compared = 0;
    for (const auto& [name, value] : LeafValues(ours)) {
        const auto it = theirs.find(name);
        if (it == theirs.end() || skip.contains(name)) {
            continue;
        }
        ++compared;
        double a = 0;
        double b = 0;
        if (ParseDouble(value, a) && ParseDouble(it->second, b)) {
            EXPECT_NEAR(a, b, 1e-9 * std::fmax(1.0, std::fabs(b))) << name;
        } else {
            EXPECT_EQ(value, it->second) << name;
        }
    }
    EXPECT_GT(compared, 0) << "no element in common";
}

} // namespace hm::test
