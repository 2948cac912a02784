/*
 * Builds synthetic client-state and results RPC replies as XML text of any size for tests.
 * GenerateStateReply writes host data, then each project with its app and version followed by its
 * workunits and results, then the trailing client fields. GenerateResultsReply writes only the
 * results, in the same order. Every element goes through TReplyWriter into one reserved string.
 * All values derive from TStateSpec: now anchors the timestamps, tick shifts the moving counters
 * so successive replies differ, and results are dealt round-robin across projects.
 */
#include "support/state_generator.h"

#include "core/foundation/numbers.h"

#include <algorithm>

namespace hm::test {

namespace {

// Writes each element on one line as indent, open tag, value, close tag. Values are appended as
// given, with no escaping.
class TReplyWriter
{
public:
    explicit TReplyWriter(std::size_t reserve) { m_out.reserve(reserve); }

    void Line(std::string_view text)
    {
        m_out.append(text);
        m_out.push_back('\n');
    }
    void Str(std::string_view indent, std::string_view name, std::string_view value)
    {
        Open(indent, name);
        m_out.append(value);
        Close(name);
    }
    void Int(std::string_view indent, std::string_view name, std::int64_t value)
    {
        Open(indent, name);
        AppendInt(m_out, value);
        Close(name);
    }
    void Num(std::string_view indent, std::string_view name, double value)
    {
        Open(indent, name);
        AppendFixed(m_out, value, 6);
        Close(name);
    }
    // Moves the buffer out and leaves the writer empty, so it is called once, at the end.
    std::string Take() { return std::move(m_out); }

private:
    void Open(std::string_view indent, std::string_view name)
    {
        m_out.append(indent);
        m_out.push_back('<');
        m_out.append(name);
        m_out.push_back('>');
    }
    void Close(std::string_view name)
    {
        m_out.append("</");
        m_out.append(name);
        m_out.append(">\n");
    }

    std::string m_out;
};

constexpr std::string_view kIn = "    ";
constexpr std::string_view kPlatform = "x86_64-pc-linux-gnu";

void WriteHost(TReplyWriter& w, const TStateSpec& spec)
{
    w.Line("<host_info>");
    w.Int(kIn, "timezone", 3600);
    w.Str(kIn, "domain_name", spec.hostName);
    w.Str(kIn, "ip_addr", "127.0.0.1");
    w.Str(kIn, "host_cpid", "0dc462a0049594d8b226091e9363eab3");
    w.Int(kIn, "p_ncpus", 64);
    w.Str(kIn, "p_vendor", "AuthenticAMD");
    w.Str(kIn, "p_model", "AMD EPYC 7742 64-Core Processor [Family 23 Model 49 Stepping 0]");
    w.Str(kIn, "p_features", "fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat sse sse2 avx avx2");
    w.Num(kIn, "p_fpops", 4.5e9);
    w.Num(kIn, "p_iops", 1.6e10);
    w.Num(kIn, "p_membw", 1e9);
    w.Num(kIn, "p_calculated", spec.now - 86400);
    w.Int(kIn, "p_vm_extensions_disabled", 0);
    w.Num(kIn, "m_nbytes", 270000000000.0);
    w.Num(kIn, "m_cache", 524288.0);
    w.Num(kIn, "m_swap", 8589934592.0);
    w.Num(kIn, "d_total", 1000000000000.0);
    w.Num(kIn, "d_free", 500000000000.0);
    w.Str(kIn, "os_name", "Linux Debian");
    w.Str(kIn, "os_version", "Debian GNU/Linux 12 (bookworm) [6.1.0-13-amd64|libc 2.36]");
    w.Int(kIn, "n_usable_coprocs", 0);
    w.Line("    <coprocs>");
    w.Line("    </coprocs>");
    w.Line("</host_info>");
    w.Line("<net_stats>");
    for (const char* name : {"bwup", "avg_up", "avg_time_up", "bwdown", "avg_down", "avg_time_down"}) {
        w.Num(kIn, name, 12345.678);
    }
    w.Line("</net_stats>");
    w.Line("<time_stats>");
    w.Num(kIn, "on_frac", 0.998);
    w.Num(kIn, "connected_frac", -1);
    w.Num(kIn, "cpu_and_network_available_frac", 0.997);
    w.Num(kIn, "active_frac", 0.996);
    w.Num(kIn, "gpu_active_frac", 0.996);
    w.Num(kIn, "client_start_time", spec.now - 3600);
    w.Num(kIn, "total_start_time", spec.now - 86400 * 300);
    w.Num(kIn, "total_duration", 86400.0 * 300);
    // Reported time moves forward by tick, so each successive reply shows a later now.
    w.Num(kIn, "now", spec.now + spec.tick);
    w.Line("</time_stats>");
}

void WriteProject(TReplyWriter& w, const TStateSpec& spec, int p)
{
    const std::string url = GeneratedProjectUrl(p);
    w.Line("<project>");
    w.Str(kIn, "master_url", url);
    w.Str(kIn, "project_name", "Generated project " + std::to_string(p));
    w.Str(kIn, "user_name", "Farm user");
    w.Str(kIn, "team_name", "Farm team");
    w.Str(kIn, "email_hash", "00000000000000000000000000000000");
    w.Str(kIn, "cross_project_id", "11111111111111111111111111111111");
    w.Num(kIn, "user_total_credit", 1234567.89 + p);
    w.Num(kIn, "user_expavg_credit", 4567.89 + spec.tick);
    w.Num(kIn, "user_create_time", spec.now - 86400 * 1000);
    w.Int(kIn, "rpc_seqno", 100 + spec.tick);
    w.Int(kIn, "userid", 1000 + p);
    w.Int(kIn, "teamid", 11);
    w.Int(kIn, "hostid", 424242 + p);
    w.Num(kIn, "host_total_credit", 234567.89 + p);
    w.Num(kIn, "host_expavg_credit", 2345.67 + spec.tick);
    w.Num(kIn, "host_create_time", spec.now - 86400 * 200);
    w.Int(kIn, "nrpc_failures", 0);
    w.Int(kIn, "master_fetch_failures", 0);
    w.Num(kIn, "min_rpc_time", 0);
    w.Num(kIn, "next_rpc_time", 0);
    w.Num(kIn, "rec", 1234.5);
    w.Num(kIn, "rec_time", spec.now);
    w.Num(kIn, "resource_share", 100);
    w.Num(kIn, "disk_usage", 123456789.0);
    w.Num(kIn, "disk_share", 9876543210.0);
    w.Num(kIn, "duration_correction_factor", 1.0);
    w.Int(kIn, "sched_rpc_pending", 0);
    w.Int(kIn, "njobs_success", 5000);
    w.Int(kIn, "njobs_error", 3);
    w.Num(kIn, "elapsed_time", 3600.0 * 24 * 100);
    w.Num(kIn, "last_rpc_time", spec.now - 600);
    w.Num(kIn, "sched_priority", -0.5);
    w.Str(kIn, "project_dir", "/var/lib/boinc-client/projects/generated_" + std::to_string(p));
    w.Line("</project>");
    w.Line("<app>");
    w.Str(kIn, "name", "app_" + std::to_string(p));
    w.Str(kIn, "user_friendly_name", "Generated application " + std::to_string(p));
    w.Int(kIn, "non_cpu_intensive", 0);
    w.Line("</app>");
    w.Line("<app_version>");
    w.Str(kIn, "app_name", "app_" + std::to_string(p));
    w.Int(kIn, "version_num", 712);
    w.Str(kIn, "platform", kPlatform);
    w.Num(kIn, "avg_ncpus", 1);
    w.Num(kIn, "flops", 4.5e9);
    w.Str(kIn, "plan_class", "avx2");
    w.Str(kIn, "api_version", "7.20.0");
    w.Line("    <file_ref>");
    w.Str("        ", "file_name", "app_" + std::to_string(p) + "_7.12_x86_64-pc-linux-gnu__avx2");
    w.Line("        <main_program/>");
    w.Line("    </file_ref>");
    w.Line("</app_version>");
}

// Drops the last two characters of the result name, its "_0": result 7 is "gen_task_7_0", and its
// workunit is "gen_task_7".
std::string UnitName(int r)
{
    const std::string name = GeneratedResultName(r);
    return name.substr(0, name.size() - 2);
}

void WriteWorkunit(TReplyWriter& w, int p, int r)
{
    const std::string app = "app_" + std::to_string(p);
    const std::string wu = UnitName(r);
    w.Line("<workunit>");
    w.Str(kIn, "name", wu);
    w.Str(kIn, "app_name", app);
    w.Int(kIn, "version_num", 712);
    w.Num(kIn, "rsc_fpops_est", 3.6e13 + r);
    w.Num(kIn, "rsc_fpops_bound", 3.6e15);
    w.Num(kIn, "rsc_memory_bound", 500000000.0);
    w.Num(kIn, "rsc_disk_bound", 100000000.0);
    w.Line("    <command_line>");
    w.Line("--nbody 1024 --seed " + std::to_string(r) + " --checkpoint 60");
    w.Line("    </command_line>");
    w.Line("    <file_ref>");
    w.Str("        ", "file_name", wu + "_input");
    w.Str("        ", "open_name", "in");
    w.Line("    </file_ref>");
    w.Line("</workunit>");
}

// The last `downloading` indices are downloading: with 10 results and 3 downloading, those are
// results 7, 8 and 9.
bool Downloading(const TStateSpec& spec, int r)
{
    return r >= spec.results - spec.downloading;
}

// Two of every eight indices run (r % 8 is 0 or 1) unless they are downloading, giving results 0,
// 1, 8, 9, 16, 17 and so on.
bool Running(const TStateSpec& spec, int r)
{
    return r % 8 < 2 && !Downloading(spec, r);
}

void WriteResult(TReplyWriter& w, const TStateSpec& spec, int p, int r)
{
    const std::string name = GeneratedResultName(r);
    const std::string wu = UnitName(r);
    const bool downloading = Downloading(spec, r);
    const bool running = Running(spec, r);
    // With onlyRunningMove set, idle results ignore tick and stay the same from reply to reply,
    // while running ones move.
    const int tick = running || !spec.onlyRunningMove ? spec.tick : 0;
    // Spreads progress by index and advances it by 5/1000 per tick, capped at 0.999 so no task
    // reads as finished. For r = 3 and tick = 2: (111 + 10) % 1000 = 121, giving 0.121.
    const double fraction = std::min(0.999, ((r * 37 + tick * 5) % 1000) / 1000.0);
    w.Line("<result>");
    w.Str(kIn, "name", name);
    w.Str(kIn, "wu_name", wu);
    w.Str(kIn, "platform", kPlatform);
    w.Int(kIn, "version_num", 712);
    w.Str(kIn, "plan_class", "avx2");
    w.Str(kIn, "project_url", GeneratedProjectUrl(p));
    w.Num(kIn, "final_cpu_time", 0);
    w.Num(kIn, "final_elapsed_time", 0);
    w.Int(kIn, "exit_status", 0);
    w.Int(kIn, "state", downloading ? 1 : 2);
    w.Num(kIn, "report_deadline", spec.now + 86400 * 7 + r);
    w.Num(kIn, "received_time", spec.now - 86400 + r);
    w.Num(kIn, "estimated_cpu_time_remaining", 8000.0 * (1 - fraction));
    w.Line("<active_task>");
    w.Int(kIn, "active_task_state", running ? 1 : 0);
    w.Int(kIn, "app_version_num", 712);
    w.Int(kIn, "slot", r % 64);
    w.Int(kIn, "pid", running ? 10000 + r : 0);
    w.Int(kIn, "scheduler_state", running ? 2 : 1);
    w.Num(kIn, "checkpoint_cpu_time", 7200.0 * fraction);
    w.Num(kIn, "fraction_done", fraction);
    w.Num(kIn, "current_cpu_time", 7300.0 * fraction + tick);
    w.Num(kIn, "elapsed_time", 7400.0 * fraction + tick);
    w.Num(kIn, "swap_size", 312345678.0);
    w.Num(kIn, "working_set_size", 212345678.0);
    w.Num(kIn, "working_set_size_smoothed", 211345678.0);
    w.Num(kIn, "page_fault_rate", 0);
    w.Num(kIn, "bytes_sent", 0);
    w.Num(kIn, "bytes_received", 0);
    w.Num(kIn, "progress_rate", 0.000123);
    w.Line("</active_task>");
    w.Line("</result>");
}

} // namespace

// Shared by the replies and exported, so tests can build the same URLs and names that the replies
// contain.
std::string GeneratedProjectUrl(int index)
{
    return "https://project" + std::to_string(index) + ".example.org/boinc/";
}

std::string GeneratedResultName(int index)
{
    return "gen_task_" + std::to_string(index) + "_0";
}

std::string GenerateStateReply(const TStateSpec& spec)
{
    // At least one project, so a zero or negative count still places every result.
    const int projects = std::max(1, spec.projects);
    // Reserves about 2000 bytes per result plus room for the host block, so the string rarely has
    // to grow.
    TReplyWriter w(static_cast<std::size_t>(spec.results) * 2000 + 16384);
    w.Line("<boinc_gui_rpc_reply>");
    w.Line("<client_state>");
    WriteHost(w, spec);
    // Tasks are spread evenly: project p holds results p, p + projects, ...
    for (int p = 0; p < projects; ++p) {
        WriteProject(w, spec, p);
        // With 3 projects and 8 results, project 0 gets 0, 3 and 6, project 1 gets 1, 4 and 7, and
        // project 2 gets 2 and 5.
        for (int r = p; r < spec.results; r += projects) {
            WriteWorkunit(w, p, r);
            WriteResult(w, spec, p, r);
        }
    }
    w.Str("", "platform_name", kPlatform);
    w.Int("", "core_client_major_version", 7);
    w.Int("", "core_client_minor_version", 20);
    w.Int("", "core_client_release", 5);
    w.Int("", "executing_as_daemon", 1);
    w.Str("", "platform", kPlatform);
    w.Line("<global_preferences>");
    w.Num("   ", "work_buf_min_days", 0.1);
    w.Num("   ", "work_buf_additional_days", 0.5);
    w.Line("</global_preferences>");
    w.Line("</client_state>");
    w.Line("</boinc_gui_rpc_reply>");
    return w.Take();
}

std::string GenerateResultsReply(const TStateSpec& spec)
{
    // Uses the same project-major order as the state reply, so results come grouped by project,
    // not sorted by index.
    const int projects = std::max(1, spec.projects);
    TReplyWriter w(static_cast<std::size_t>(spec.results) * 1400 + 1024);
    w.Line("<boinc_gui_rpc_reply>");
    w.Line("<results>");
    for (int p = 0; p < projects; ++p) {
        for (int r = p; r < spec.results; r += projects) {
            // activeOnly keeps just the running results, the ones the state reply marks with
            // active_task_state 1.
            if (!spec.activeOnly || Running(spec, r)) {
                WriteResult(w, spec, p, r);
            }
        }
    }
    w.Line("</results>");
    w.Line("</boinc_gui_rpc_reply>");
    return w.Take();
}

} // namespace hm::test
