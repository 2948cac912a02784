/*
 * Reads and writes the client's time_stats block and derives two values from it: the update time
 * in seconds since 1601 and the share of time the client computes. Parse and Write work on the raw
 * fields. Assign stores the converted time rather than the received one.
 */
#include "core/model/time_stats.h"

#include "core/foundation/time_utils.h"
#include "core/foundation/xml_writer.h"

#include <algorithm>

namespace hm {

bool TTimeStats::Parse(TXMLParser& parser)
{
    TXMLItem item;
    // NextItem returning true ends the loop; reaching it means the text ended before
    // </time_stats>, hence false below.
    while (!parser.NextItem(item)) {
        if (MatchesJoined(item, "/", "time_stats", {})) {
            return true;
        }
        // The || chain stops at the first ReadFloat that returns true. An item that matches none
        // of the names is passed over.
        parser.ReadFloat(item, "last_update", last_update) || parser.ReadFloat(item, "on_frac", on_frac) ||
            parser.ReadFloat(item, "connected_frac", connected_frac) ||
            parser.ReadFloat(item, "active_frac", active_frac) ||
            parser.ReadFloat(item, "cpu_efficiency", cpu_efficiency);
    }
    return false;
}

void TTimeStats::Write(TStringList& lines) const
{
    constexpr std::string_view in = "  ";
    xml::Open(lines, {}, "time_stats");
    xml::Float(lines, in, "last_update", last_update);
    // The four fractions are written with 10 digits; last_update uses the writer's default.
    xml::Float(lines, in, "on_frac", on_frac, 10);
    xml::Float(lines, in, "active_frac", active_frac, 10);
    xml::Float(lines, in, "connected_frac", connected_frac, 10);
    xml::Float(lines, in, "cpu_efficiency", cpu_efficiency, 10);
    xml::Close(lines, {}, "time_stats");
}

void TTimeStats::Assign(const TTimeStats& source)
{
    // The copy holds the converted time, so its last_update no longer holds the value as received.
    last_update = source.LastUpdateTime();
    on_frac = source.on_frac;
    connected_frac = source.connected_frac;
    active_frac = source.active_frac;
    cpu_efficiency = source.cpu_efficiency;
}

double TTimeStats::LastUpdateTime() const noexcept
{
    return UnixToFileSeconds(last_update);
}

double TTimeStats::running_frac() const noexcept
{
    // For example, on_frac 0.5 × active_frac 0.1 = 0.05 is raised to 0.1. All-zero fractions also
    // give 0.1, and a product above 1 gives 1.
    return std::clamp(on_frac * active_frac, 0.1, 1.0);
}

} // namespace hm
