/*
 * Reads a 32-bit whole number that may arrive written with decimals. An exact integer parse is
 * tried first, then a decimal parse whose value is cut towards zero and range-checked.
 */
#include "core/model/read_helpers.h"

#include "core/foundation/numbers.h"
#include "core/foundation/text_utils.h"

#include <cmath>
#include <limits>

namespace hm::model {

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
    // For example "8.000000" gives 8 and "-2.7" gives -2, while "5000000000.0" lies beyond the
    // int32 range and returns false with value unchanged.
    const double whole = std::trunc(number);
    if (whole < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        whole > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return false;
    }
    value = static_cast<std::int32_t>(whole);
    return true;
}

} // namespace hm::model
