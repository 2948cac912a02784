#pragma once

#include "core/foundation/text_file.h"
#include "core/foundation/xml_parser.h"

#include <cstdint>
#include <string>

namespace hm {

// The host's hardware and operating system as its BOINC client reports them in `host_info`.
class THostInfo
{
public:
    // `timezone` starts as this machine's offset, for a client that does not report its own.
    THostInfo();

    // Reads up to </host_info> (the opening tag is already read); false when the text ends first.
    // Afterwards a CPU model with a bracket group and no capabilities is split in two.
    bool Parse(TXMLParser& parser);
    // The client's own layout, one element per line.
    void Write(TStringList& lines) const;
    // Copies every field, `p_calculated` normalised; the credit cache is recomputed on demand.
    void Assign(const THostInfo& source);

    // `p_calculated` in seconds since 1601-01-01 UTC, whichever base the client used.
    double CalculatedTime() const noexcept;
    // Credit per CPU second at 100 credits a day per 1e9 operations per second (Whetstone and
    // Dhrystone averaged). Cached until the next Assign.
    double credit_per_cpu_sec() const noexcept;

    std::int32_t timezone = 0; // seconds east of UTC
    std::string domain_name;
    std::string ip_addr;
    std::int32_t p_ncpus = 0;
    std::string p_vendor;
    std::string p_model;
    std::string p_capabilities;
    double p_fpops = 0;
    double p_iops = 0;
    double p_membw = 0;
    double p_calculated = 0; // as received: Unix seconds, or already seconds since 1601
    double m_nbytes = 0;
    double m_cache = 0;
    double m_swap = 0;
    double d_total = 0;
    double d_free = 0;
    std::string os_name;
    std::string os_version;
    std::string accelerators;
    std::string host_cpid;

private:
    bool ReadField(TXMLParser& parser, const TXMLItem& item);
    void SplitModel();

    mutable double m_creditPerCpuSec = -1;
};

} // namespace hm
