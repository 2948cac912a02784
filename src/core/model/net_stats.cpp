/*
 * Reads and writes the client's upload and download rates: Parse fills bwup and bwdown until
 * </net_stats>, ignoring other elements, and Write emits both, indented, inside a net_stats
 * element.
 */
#include "core/model/net_stats.h"

#include "core/foundation/xml_writer.h"

namespace hm {

bool TNetStats::Parse(TXMLParser& parser)
{
    TXMLItem item;
    while (!parser.NextItem(item)) {
        if (MatchesJoined(item, "/", "net_stats", {})) {
            return true;
        }
        parser.ReadFloat(item, "bwup", bwup) || parser.ReadFloat(item, "bwdown", bwdown);
    }
    return false;
}

void TNetStats::Write(TStringList& lines) const
{
    xml::Open(lines, {}, "net_stats");
    xml::Float(lines, "  ", "bwup", bwup, 10);
    xml::Float(lines, "  ", "bwdown", bwdown, 10);
    xml::Close(lines, {}, "net_stats");
}

} // namespace hm
