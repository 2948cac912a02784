#pragma once

#include "core/foundation/xml_parser.h"

#include <cstdint>
#include <string>
#include <string_view>

// Small reading aids shared by the host, preference and reply records.
namespace hm::model {

// The text without blanks (bytes below 33) at both ends.

// ASCII letters made lower case; other bytes stay (BOINC lower-cases e-mail addresses byte-wise).

// Reads a whole-number element that BOINC 7 writes with decimals ("8.000000", "1797000000.000000"):
// an integer, or a finite decimal cut towards zero when it fits 32 bits. `value` is kept otherwise.
bool ReadWholeNumber(TXMLParser& parser, const TXMLItem& item, std::string_view name, std::int32_t& value);

} // namespace hm::model
