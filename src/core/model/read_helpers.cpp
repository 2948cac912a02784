#include "core/model/read_helpers.h"

#include "core/foundation/numbers.h"

#include <cmath>
#include <limits>

namespace hm::model {

std::string_view TrimBlanks(std::string_view text) noexcept
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) < 33) {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) < 33) {
        text.remove_suffix(1);
    }
    return text;
}

std::string LowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

bool ReadWholeNumber(TXMLParser& parser, const TXMLItem& item, std::string_view name, std::int32_t& value)
{
    std::string_view text;
    if (!parser.ReadView(item, name, text)) {
        return false;
    }
    if (ParseInt32(text, value)) {
        return true;
    }
    double number = 0;
    if (!ParseDouble(text, number)) {
        return false;
    }
    const double whole = std::trunc(number);
    if (whole < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        whole > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return false;
    }
    value = static_cast<std::int32_t>(whole);
    return true;
}

} // namespace hm::model
