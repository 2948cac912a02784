#pragma once

#include "core/foundation/average.h"
#include "core/foundation/text_file.h"
#include "core/foundation/xml_parser.h"

#include <cstdint>
#include <string>

namespace hm {

// One of the client's two modes, computing or network: 1 always, 2 auto, 3 never, -1 unknown.
class TMode
{
public:
    void Reset() noexcept { *this = TMode(); }
    void Assign(const TMode& source) noexcept { *this = source; }
    // The temporary mode while one is in force, else the permanent one.
    std::int32_t current() const noexcept { return temp > 0 && temp != perm ? temp : perm; }

    friend bool operator==(const TMode&, const TMode&) = default;

    std::int32_t perm = -1;
    std::int32_t temp = -1;
    double delay = -1; // seconds until the temporary mode ends
};

// The core client's identity and current modes, filled from the state reply and the status
// requests.
class TClientInfo
{
public:
    // Versions 0, venue "global", modes and suspend reasons unknown. The modes' delays and
    // `cpu_benchmarks_pending` keep their values.
    void Reset();
    // The lines stand directly inside `client_state`: no enclosing element, no indentation.
    void Write(TStringList& lines) const;
    void Assign(const TClientInfo& source) { *this = source; }

    // major + minor / 100 + release / 10000, so 7.20.5 is 7.2005.
    double version() const noexcept;

    // Tries one token of a `client_state` element against the client's own fields (host_venue,
    // versions, platform, scheduling period, no-new-work and benchmark flags, the permanent modes);
    // true when it was one of them and has been consumed.
    bool ReadStateElement(TXMLParser& parser, const TXMLItem& item);
    // Reads a `cc_status` reply from its start: the suspend reasons, the network status and both
    // modes, which are first set unknown. True when </cc_status> was reached.
    bool ParseStatus(TXMLParser& parser);

    friend bool operator==(const TClientInfo&, const TClientInfo&) = default;

    std::int32_t major_version = 0;
    std::int32_t minor_version = 0;
    std::int32_t release_version = 0;
    std::string venue = "global";
    std::string platform_name;
    std::int32_t cpu_sched_period = 0;
    double cpu_sched_work_done_this_period = 0;
    TMode run_mode;
    TMode network_mode;
    std::int32_t task_suspend_reason = -1; // the client's bit mask of reasons
    std::int32_t network_suspend_reason = -1;
    TTriState work_fetch_no_new_work = tsUnknown;
    bool cpu_benchmarks_pending = false;
    std::int32_t network_status = -1;
};

} // namespace hm
