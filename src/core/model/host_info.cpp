/*
 * Holds the client host's hardware and OS description read from <host_info>, and derives values
 * from it. Parse reads fields until the closing tag, then splits capabilities out of the model and
 * clears the cached credit rate. Assign copies every field with p_calculated normalised to seconds
 * since 1601. credit_per_cpu_sec computes its rate lazily into a mutable cache, where -1 means not
 * yet computed.
 */
#include "core/model/host_info.h"

#include "core/foundation/time_utils.h"
#include "core/foundation/xml_writer.h"

#include <cmath>

namespace hm {

// Starts at the local offset, so a reply without a timezone keeps this host's own.
THostInfo::THostInfo() : timezone(LocalTimeOffset())
{}

bool THostInfo::Parse(TXMLParser& parser)
{
    TXMLItem item;
    bool closed = false;
    while (!parser.NextItem(item)) {
        if (MatchesJoined(item, "/", "host_info", {})) {
            closed = true;
            break;
        }
        ReadField(parser, item);
    }
    // Runs even when the text ended early, and after every read so a new model is split again.
    SplitModel();
    m_creditPerCpuSec = -1;
    return closed;
}

bool THostInfo::ReadField(TXMLParser& parser, const TXMLItem& item)
{
    // The client's own offset is read too: its deadlines are shown in its local time.
    return parser.ReadInteger(item, "timezone", timezone) || parser.ReadString(item, "domain_name", domain_name) ||
           parser.ReadString(item, "ip_addr", ip_addr) || parser.ReadInteger(item, "p_ncpus", p_ncpus) ||
           parser.ReadString(item, "p_vendor", p_vendor) || parser.ReadString(item, "p_model", p_model) ||
           parser.ReadString(item, "p_capabilities", p_capabilities) || parser.ReadFloat(item, "p_fpops", p_fpops) ||
           parser.ReadFloat(item, "p_iops", p_iops) || parser.ReadFloat(item, "p_membw", p_membw) ||
           parser.ReadFloat(item, "p_calculated", p_calculated) || parser.ReadFloat(item, "m_nbytes", m_nbytes) ||
           parser.ReadFloat(item, "m_cache", m_cache) || parser.ReadFloat(item, "m_swap", m_swap) ||
           parser.ReadFloat(item, "d_total", d_total) || parser.ReadFloat(item, "d_free", d_free) ||
           parser.ReadString(item, "os_name", os_name) || parser.ReadString(item, "os_version", os_version) ||
           parser.ReadString(item, "accelerators", accelerators) || parser.ReadString(item, "host_cpid", host_cpid);
}

// Clients that send no capabilities append them to the model in brackets:
// "Intel(R) Xeon(R) Processor [Family 6 Model 167 Stepping 1]". With two bracket groups the
// second one holds the capabilities.
void THostInfo::SplitModel()
{
    if (!p_capabilities.empty()) {
        // Capabilities the client sent itself are kept, and the model is left whole.
        return;
    }
    const std::size_t first = p_model.find('[');
    if (first == std::string::npos) {
        return;
    }
    const std::size_t second = p_model.find('[', first + 1);
    // With "A [x] [y]", first is 2 and second is 6; the capabilities become "y" and the model "A
    // [x]".
    const std::size_t bracket = second == std::string::npos ? first : second;
    // The last character is dropped whatever it is. For "CPU [fpu sse]" (size 13, bracket 4),
    // substr(5, 7) gives "fpu sse" and resize(3) gives "CPU".
    const std::size_t capsEnd = p_model.size() - 1; // the closing bracket is dropped
    p_capabilities = capsEnd > bracket + 1 ? p_model.substr(bracket + 1, capsEnd - bracket - 1) : std::string();
    // A bracket at position 0 leaves an empty model.
    p_model.resize(bracket > 0 ? bracket - 1 : 0); // with the blank in front of the bracket
}

void THostInfo::Write(TStringList& lines) const
{
    constexpr std::string_view in = "  ";
    xml::Open(lines, {}, "host_info");
    xml::Int(lines, in, "timezone", timezone);
    xml::String(lines, in, "domain_name", domain_name);
    xml::String(lines, in, "ip_addr", ip_addr);
    xml::String(lines, in, "host_cpid", host_cpid);
    xml::String(lines, in, "p_vendor", p_vendor);
    xml::String(lines, in, "p_model", p_model);
    xml::String(lines, in, "p_capabilities", p_capabilities);
    xml::Int(lines, in, "p_ncpus", p_ncpus);
    xml::Float(lines, in, "p_fpops", p_fpops, 10);
    xml::Float(lines, in, "p_iops", p_iops, 10);
    xml::Float(lines, in, "p_membw", p_membw, 10);
    xml::Float(lines, in, "p_calculated", p_calculated, 10);
    xml::Float(lines, in, "m_nbytes", m_nbytes, 10);
    xml::Float(lines, in, "m_cache", m_cache, 10);
    xml::Float(lines, in, "m_swap", m_swap, 10);
    xml::Float(lines, in, "d_total", d_total, 10);
    xml::Float(lines, in, "d_free", d_free, 10);
    xml::String(lines, in, "os_name", os_name);
    xml::String(lines, in, "os_version", os_version);
    xml::String(lines, in, "accelerators", accelerators);
    xml::Close(lines, {}, "host_info");
}

void THostInfo::Assign(const THostInfo& source)
{
    if (&source == this) {
        return;
    }
    timezone = source.timezone;
    domain_name = source.domain_name;
    ip_addr = source.ip_addr;
    p_ncpus = source.p_ncpus;
    p_vendor = source.p_vendor;
    p_model = source.p_model;
    p_capabilities = source.p_capabilities;
    p_fpops = source.p_fpops;
    p_iops = source.p_iops;
    p_membw = source.p_membw;
    // Stored already normalised, so the copy no longer holds the time as the client sent it.
    p_calculated = source.CalculatedTime();
    m_nbytes = source.m_nbytes;
    m_cache = source.m_cache;
    m_swap = source.m_swap;
    d_total = source.d_total;
    d_free = source.d_free;
    os_name = source.os_name;
    os_version = source.os_version;
    accelerators = source.accelerators;
    host_cpid = source.host_cpid;
    // The cached rate would be stale after new benchmark figures, so it is cleared for
    // recomputation.
    m_creditPerCpuSec = -1;
}

double THostInfo::CalculatedTime() const noexcept
{
    return UnixToFileSeconds(p_calculated);
}

double THostInfo::credit_per_cpu_sec() const noexcept
{
    if (m_creditPerCpuSec < 0) {
        // Averages the two benchmarks in units of 1e9, scaled by 100 per day. For example, p_fpops
        // 3e9 and p_iops 1e9 give 2, then 200, then about 0.0023 per second. A result of 0 is not
        // below 0, so it is cached too.
        m_creditPerCpuSec = (std::fabs(p_fpops) * 0.5 + std::fabs(p_iops) * 0.5) / 1e9 * 100.0 / 86400.0;
    }
    return m_creditPerCpuSec;
}

} // namespace hm
