/*
 * Fills and writes the core client's identity, modes and status. ReadStateElement is offered one
 * token at a time while a `client_state` element is read, and consumes only the elements it knows.
 * ParseStatus reads a whole `cc_status` reply and first marks its fields unknown, so anything the
 * reply leaves out stays unknown. Write turns each mode into its current value and the no-new-work
 * tri-state into its integer.
 */
#include "core/model/client_info.h"

#include "core/foundation/xml_writer.h"

namespace hm {

namespace {

// The flag as a client sends it, or as the state writer puts the tri-state (0 unknown, 1 true,
// 2 false): only "0" and "2" mean that no new work is wanted.
bool ReadNoNewWork(TXMLParser& parser, const TXMLItem& item, TTriState& value)
{
    std::string_view text; // empty for the bare flag
    // False when the token is not this element, so the caller's chain moves on to the next reader.
    if (!parser.ReadView(item, "work_fetch_no_new_work", text)) {
        return false;
    }
    // "0" and "2" give tsFalse; "1", the bare flag and any other text give tsTrue. A value written
    // by Write reads back as follows: 1 gives tsTrue, 2 gives tsFalse, and 0 (unknown) gives
    // tsFalse.
    value = text == "0" || text == "2" ? tsFalse : tsTrue;
    return true;
}

} // namespace

void TClientInfo::Reset()
{
    major_version = 0;
    minor_version = 0;
    release_version = 0;
    // Matches Write, which leaves out `host_venue` while the venue is "global".
    venue = "global";
    platform_name.clear();
    cpu_sched_period = 0;
    cpu_sched_work_done_this_period = 0;
    run_mode.perm = -1;
    run_mode.temp = -1;
    network_mode.perm = -1;
    network_mode.temp = -1;
    task_suspend_reason = -1;
    network_suspend_reason = -1;
    work_fetch_no_new_work = tsUnknown;
    network_status = -1;
}

void TClientInfo::Write(TStringList& lines) const
{
    xml::String(lines, {}, "platform_name", platform_name);
    xml::Int(lines, {}, "core_client_major_version", major_version);
    xml::Int(lines, {}, "core_client_minor_version", minor_version);
    xml::Int(lines, {}, "core_client_release", release_version);
    xml::Int(lines, {}, "cpu_sched_period", cpu_sched_period);
    xml::Float(lines, {}, "cpu_sched_work_done_this_period", cpu_sched_work_done_this_period);
    // For example, perm 2 with temp 3 writes 3, and ReadStateElement later reads that value back
    // as the permanent mode.
    xml::Int(lines, {}, "user_run_request", run_mode.current());
    xml::Int(lines, {}, "user_network_request", network_mode.current());
    xml::Int(lines, {}, "work_fetch_no_new_work", static_cast<int>(work_fetch_no_new_work));
    xml::Bool01(lines, {}, "cpu_benchmarks_pending", cpu_benchmarks_pending);
    xml::Int(lines, {}, "network_status", network_status);
    xml::Int(lines, {}, "task_suspend_reason", task_suspend_reason);
    xml::Int(lines, {}, "network_suspend_reason", network_suspend_reason);
    if (venue != "global") {
        xml::String(lines, {}, "host_venue", venue);
    }
}

double TClientInfo::version() const noexcept
{
    return major_version + minor_version / 100.0 + release_version / 10000.0;
}

bool TClientInfo::ReadStateElement(TXMLParser& parser, const TXMLItem& item)
{
    // The || chain stops at the first reader that recognises the token, so each element is
    // consumed at most once.
    return parser.ReadString(item, "host_venue", venue) ||
           parser.ReadInteger(item, "core_client_major_version", major_version) ||
           parser.ReadInteger(item, "core_client_minor_version", minor_version) ||
           parser.ReadInteger(item, "core_client_release", release_version) ||
           parser.ReadString(item, "platform_name", platform_name) ||
           parser.ReadInteger(item, "cpu_sched_period", cpu_sched_period) ||
           parser.ReadFloat(item, "cpu_sched_work_done_this_period", cpu_sched_work_done_this_period) ||
           ReadNoNewWork(parser, item, work_fetch_no_new_work) ||
           parser.ReadBool(item, "cpu_benchmarks_pending", cpu_benchmarks_pending) ||
           parser.ReadInteger(item, "user_run_request", run_mode.perm) ||
           parser.ReadInteger(item, "user_network_request", network_mode.perm);
}

bool TClientInfo::ParseStatus(TXMLParser& parser)
{
    task_suspend_reason = -1;
    network_suspend_reason = -1;
    network_status = -1;
    // TMode::Reset also sets the delay back to -1, which TClientInfo::Reset leaves alone.
    run_mode.Reset();
    network_mode.Reset();
    TXMLItem item;
    // NextItem answers true when the text runs out, which ends the loop without the closing tag.
    while (!parser.NextItem(item)) {
        if (MatchesJoined(item, "/", "cc_status", {})) {
            return true;
        }
        // The result is dropped: a token that none of these reads claims is simply passed over.
        parser.ReadInteger(item, "task_suspend_reason", task_suspend_reason) ||
            parser.ReadInteger(item, "network_suspend_reason", network_suspend_reason) ||
            parser.ReadInteger(item, "network_status", network_status) ||
            parser.ReadInteger(item, "task_mode", run_mode.temp) ||
            parser.ReadInteger(item, "task_mode_perm", run_mode.perm) ||
            parser.ReadFloat(item, "task_mode_delay", run_mode.delay) ||
            parser.ReadInteger(item, "network_mode", network_mode.temp) ||
            parser.ReadInteger(item, "network_mode_perm", network_mode.perm) ||
            parser.ReadFloat(item, "network_mode_delay", network_mode.delay);
    }
    return false;
}

} // namespace hm
