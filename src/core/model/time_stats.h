#pragma once

#include "core/foundation/text_file.h"
#include "core/foundation/xml_parser.h"

namespace hm {

// How much of the time the client runs, is connected and may compute (`time_stats`).
class TTimeStats
{
public:
    // Reads up to </time_stats>; false when the text ends first.
    bool Parse(TXMLParser& parser);
    void Write(TStringList& lines) const;
    // Copies every field, `last_update` normalised.
    void Assign(const TTimeStats& source);

    // `last_update` in seconds since 1601-01-01 UTC.
    double LastUpdateTime() const noexcept;
    // The share of wall time the client computes: on_frac x active_frac, kept within 0.1 and 1.
    double running_frac() const noexcept;

    friend bool operator==(const TTimeStats&, const TTimeStats&) = default;

    double last_update = 0; // as received
    double on_frac = 0;
    double connected_frac = 0;
    double active_frac = 0;
    double cpu_efficiency = 1.0;
};

} // namespace hm
