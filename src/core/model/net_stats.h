#pragma once

#include "core/foundation/text_file.h"
#include "core/foundation/xml_parser.h"

namespace hm {

// The client's measured transfer rates in bytes per second (`net_stats`).
class TNetStats
{
public:
    // Reads up to </net_stats>; false when the text ends first.
    bool Parse(TXMLParser& parser);
    void Write(TStringList& lines) const;
    void Assign(const TNetStats& source) { *this = source; }

    friend bool operator==(const TNetStats&, const TNetStats&) = default;

    double bwup = 0;
    double bwdown = 0;
};

} // namespace hm
