/*
 * Turns the computers' merged states and the program counters into Prometheus exposition text.
 * Gather walks each computer once and fills a TComputerFigures, reading the state only while the
 * computer is monitored and online. RenderMetrics then writes each metric family's HELP and TYPE
 * lines through TWriter, followed by its samples per computer or project, and ends with the
 * counters from the snapshot. The figures keep a pointer into each computer's state, so the states
 * must stay unchanged for the whole render.
 */
#include "core/metrics/metrics_text.h"

#include "core/computers/computers.h"
#include "core/model/client_info.h"
#include "core/model/host_info.h"
#include "core/model/result_state.h"
#include "core/state/state_container.h"

#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <vector>

namespace hm {

namespace {

// Prometheus spells the special values NaN, +Inf and -Inf. Other values take to_chars' shortest
// form, so 0.025 gives "0.025" and 30 gives "30". A conversion error writes "0".
std::string Number(double value)
{
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "+Inf" : "-Inf";
    }
    std::array<char, 32> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return error == std::errc() ? std::string(buffer.data(), end) : "0";
}

// "Ready to start" -> "ready_to_start".
std::string StateLabel(int state)
{
    // Lower-cases ASCII letters and keeps digits. Each run of other characters becomes one
    // underscore, and none is kept at the start or end. A name with no letter or digit becomes
    // "unknown".
    std::string label;
    for (const char c : std::string_view(ResultStateName(state))) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            label.push_back(c);
        } else if (c >= 'A' && c <= 'Z') {
            label.push_back(char(c - 'A' + 'a'));
        } else if (!label.empty() && label.back() != '_') {
            label.push_back('_');
        }
    }
    while (!label.empty() && label.back() == '_') {
        label.pop_back();
    }
    return label.empty() ? "unknown" : label;
}

// The fallback covers any value outside the three named outcomes.
const char* OutcomeLabel(TRefreshOutcome outcome)
{
    switch (outcome) {
    case TRefreshOutcome::ok:
        return "ok";
    case TRefreshOutcome::unreachable:
        return "unreachable";
    case TRefreshOutcome::unauthorized:
        return "unauthorized";
    }
    return "unknown";
}

// Builds the text in one buffer. Family must come before the samples of its metric. Take moves the
// buffer out, so it is called once, at the end.
class TWriter
{
public:
    void Family(const char* name, const char* type, const char* help)
    {
        m_text.append("# HELP ").append(name).append(" ").append(help).append("\n");
        m_text.append("# TYPE ").append(name).append(" ").append(type).append("\n");
    }
    // `labels`: name and value pairs.
    void Sample(std::string_view name, std::initializer_list<std::pair<const char*, std::string_view>> labels,
                double value)
    {
        m_text.append(name);
        // A sample without labels is the bare name and value, e.g. "hivemeter_computers 3". With
        // labels it reads, for example, hivemeter_tasks{computer="a",state="running"} 2, and each
        // label value is escaped first.
        if (labels.size() != 0) {
            m_text.push_back('{');
            bool first = true;
            for (const auto& [label, text] : labels) {
                if (!first) {
                    m_text.push_back(',');
                }
                first = false;
                m_text.append(label).append("=\"").append(MetricsLabel(text)).append("\"");
            }
            m_text.push_back('}');
        }
        m_text.push_back(' ');
        m_text.append(Number(value));
        m_text.push_back('\n');
    }
    std::string Take() { return std::move(m_text); }

private:
    std::string m_text;
};

// One computer's figures, gathered in one pass over its state.
struct TComputerFigures
{
    std::string name;
    bool monitored = false;
    bool up = false;
    bool authorized = false;
    const TStateContainer* state = nullptr;
    std::array<int, kResultStateCount> tasks{};
    // -1 means not measured for both efficiency and work buffer. RenderMetrics writes these
    // samples only for a value of zero or more.
    double efficiency = -1;
    double workBuffer = -1;
    int transfersPending = 0;
    int transfersFailed = 0;
    double diskUsed = 0;
};

// Collects one TComputerFigures per computer, in the computers' order. A computer without a state
// keeps all defaults.
std::vector<TComputerFigures> Gather(const TComputers& computers)
{
    std::vector<TComputerFigures> all;
    all.reserve(computers.Count());
    for (std::size_t i = 0; i < computers.Count(); ++i) {
        const TComputer& computer = *computers.Items(i);
        TComputerFigures figures;
        figures.name = computer.Name();
        figures.monitored = computer.Active();
        figures.up = computer.Active() && computer.Online();
        figures.authorized = figures.up && computer.Authorized();
        // Only a monitored, online computer has its state read. For any other computer `state`
        // stays null, and RenderMetrics skips its per-state families.
        const TStateContainer* state = figures.up ? computer.State() : nullptr;
        if (state != nullptr) {
            figures.state = state;
            for (const TResult& result : state->results) {
                // An rstate of kResultStateCount or more is left uncounted rather than indexing
                // past the array.
                if (result.rstate < kResultStateCount) {
                    ++figures.tasks[result.rstate];
                }
            }
            figures.efficiency = state->results.RunningEfficiency();
            if (state->host_info) {
                figures.workBuffer = state->Estimates().MaxWorkBuffer(state->host_info->p_ncpus);
            }
            for (const TFileInfo& transfer : state->file_transfers) {
                // Status 0 and 1 count as pending; every other status counts as failed.
                ++(transfer.status == 0 || transfer.status == 1 ? figures.transfersPending : figures.transfersFailed);
            }
            for (const TProject& project : state->projects) {
                figures.diskUsed += project.disk_usage;
            }
        }
        all.push_back(std::move(figures));
    }
    return all;
}

} // namespace

// For example, a"b becomes a\"b. Every other byte, including non-ASCII ones, passes through
// unchanged.
std::string MetricsLabel(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string RenderMetrics(const TComputers& computers, const TProgramCounters::TSnapshot& counters)
{
    const std::vector<TComputerFigures> all = Gather(computers);
    TWriter out;

    // Each family's HELP and TYPE lines are written even when no computer yields a sample for it.
    out.Family("hivemeter_computers", "gauge", "Computers in the settings.");
    out.Sample("hivemeter_computers", {}, double(all.size()));
    out.Family("hivemeter_computer_monitored", "gauge", "1 while the program watches the computer.");
    for (const TComputerFigures& c : all) {
        out.Sample("hivemeter_computer_monitored", {{"computer", c.name}}, c.monitored ? 1 : 0);
    }
    out.Family("hivemeter_computer_up", "gauge", "1 while the computer's BOINC client answers.");
    for (const TComputerFigures& c : all) {
        out.Sample("hivemeter_computer_up", {{"computer", c.name}}, c.up ? 1 : 0);
    }
    out.Family("hivemeter_computer_authorized", "gauge", "1 while the client takes the password.");
    for (const TComputerFigures& c : all) {
        out.Sample("hivemeter_computer_authorized", {{"computer", c.name}}, c.authorized ? 1 : 0);
    }
    out.Family("hivemeter_computer_last_contact_timestamp_seconds", "gauge",
               "When a refresh of the computer last succeeded, seconds since 1970.");
    for (const TComputerFigures& c : all) {
        // lastContact holds only computers with a successful refresh since the program started, so
        // a computer never refreshed successfully gets no sample. The lookup goes by name, so it
        // still matches after the computers are reloaded.
        if (const auto found = counters.lastContact.find(c.name); found != counters.lastContact.end()) {
            out.Sample("hivemeter_computer_last_contact_timestamp_seconds", {{"computer", c.name}}, found->second);
        }
    }
    out.Family("hivemeter_client_info", "gauge", "The BOINC client of the computer: its version and platform.");
    for (const TComputerFigures& c : all) {
        if (c.state != nullptr && c.state->client_info) {
            const TClientInfo& client = *c.state->client_info;
            // Builds the version from the three numbers, e.g. 7, 20, 2 give "7.20.2".
            const std::string version = std::to_string(client.major_version) + "." +
                                        std::to_string(client.minor_version) + "." +
                                        std::to_string(client.release_version);
            out.Sample("hivemeter_client_info",
                       {{"computer", c.name}, {"version", version}, {"platform", client.platform_name}}, 1);
        }
    }
    out.Family("hivemeter_tasks", "gauge", "Tasks of the computer by their state as the tasks view shows it.");
    for (const TComputerFigures& c : all) {
        if (c.state == nullptr) {
            continue;
        }
        // The loop starts at state 1, so state 0 is never written. States with a zero count are
        // left out, so only states that occur get series.
        for (int state = 1; state < kResultStateCount; ++state) {
            if (c.tasks[std::size_t(state)] != 0) {
                out.Sample("hivemeter_tasks", {{"computer", c.name}, {"state", StateLabel(state)}},
                           c.tasks[std::size_t(state)]);
            }
        }
    }
    out.Family("hivemeter_running_tasks_cpu_efficiency_ratio", "gauge",
               "CPU time over elapsed time of the computer's running tasks.");
    for (const TComputerFigures& c : all) {
        if (c.efficiency >= 0) {
            out.Sample("hivemeter_running_tasks_cpu_efficiency_ratio", {{"computer", c.name}}, c.efficiency);
        }
    }
    out.Family("hivemeter_work_buffer_seconds", "gauge", "The work the computer holds, in seconds of computing.");
    for (const TComputerFigures& c : all) {
        if (c.workBuffer >= 0) {
            out.Sample("hivemeter_work_buffer_seconds", {{"computer", c.name}}, c.workBuffer);
        }
    }
    out.Family("hivemeter_transfers", "gauge", "File transfers of the computer, pending or failed.");
    for (const TComputerFigures& c : all) {
        if (c.state != nullptr) {
            out.Sample("hivemeter_transfers", {{"computer", c.name}, {"state", "pending"}}, c.transfersPending);
            out.Sample("hivemeter_transfers", {{"computer", c.name}, {"state", "failed"}}, c.transfersFailed);
        }
    }
    out.Family("hivemeter_disk_used_bytes", "gauge", "Disk space the computer's BOINC projects use.");
    for (const TComputerFigures& c : all) {
        if (c.state != nullptr) {
            out.Sample("hivemeter_disk_used_bytes", {{"computer", c.name}}, c.diskUsed);
        }
    }
    // The member pointer selects the project field, so the four credit families share one loop.
    // Each family lists every project of every computer that has a state.
    struct TCredit
    {
        const char* name;
        const char* help;
        double TProject::*field;
    };
    for (const TCredit& credit :
         {TCredit{"hivemeter_project_user_credit", "The user's total credit at the project.",
                  &TProject::user_total_credit},
          {"hivemeter_project_user_credit_average", "The user's recent average credit at the project.",
           &TProject::user_expavg_credit},
          {"hivemeter_project_host_credit", "The computer's total credit at the project.",
           &TProject::host_total_credit},
          {"hivemeter_project_host_credit_average", "The computer's recent average credit at the project.",
           &TProject::host_expavg_credit}}) {
        out.Family(credit.name, "gauge", credit.help);
        for (const TComputerFigures& c : all) {
            if (c.state == nullptr) {
                continue;
            }
            for (const TProject& project : c.state->projects) {
                out.Sample(credit.name, {{"computer", c.name}, {"project", project.ProjectName()}},
                           project.*credit.field);
            }
        }
    }

    out.Family("hivemeter_refreshes_total", "counter", "Refreshes of the computers' states by their outcome.");
    // Sums the failed refreshes of all computers per outcome kind. The lookups with operator[]
    // below make both kinds print, with 0 when none occurred.
    std::map<std::string, std::uint64_t> failures;
    for (const auto& [key, count] : counters.refreshes) {
        out.Sample("hivemeter_refreshes_total", {{"computer", key.first}, {"outcome", OutcomeLabel(key.second)}},
                   double(count));
        if (key.second != TRefreshOutcome::ok) {
            failures[OutcomeLabel(key.second)] += count;
        }
    }
    out.Family("hivemeter_rpc_failures_total", "counter", "Refreshes that failed, by kind.");
    for (const char* kind : {"unreachable", "unauthorized"}) {
        out.Sample("hivemeter_rpc_failures_total", {{"kind", kind}}, double(failures[kind]));
    }
    out.Family("hivemeter_refresh_duration_seconds", "histogram", "How long a refresh of a computer took.");
    // The stored bucket counts are per bucket, but Prometheus buckets are cumulative, so a running
    // sum is written. For example, counts 2, 0, 3 give le="0.005" 2, le="0.01" 2 and le="0.025" 5.
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < TProgramCounters::kDurationBuckets.size(); ++i) {
        cumulative += counters.durationBuckets[i];
        out.Sample("hivemeter_refresh_duration_seconds_bucket", {{"le", Number(TProgramCounters::kDurationBuckets[i])}},
                   double(cumulative));
    }
    // The +Inf bucket takes durationCount, which also covers the durations above 30 that fell in
    // no bucket.
    out.Sample("hivemeter_refresh_duration_seconds_bucket", {{"le", "+Inf"}}, double(counters.durationCount));
    out.Sample("hivemeter_refresh_duration_seconds_sum", {}, counters.durationSum);
    out.Sample("hivemeter_refresh_duration_seconds_count", {}, double(counters.durationCount));
    out.Family("hivemeter_tasks_logged_total", "counter", "Finished tasks written to the result logs.");
    for (const auto& [key, count] : counters.logged) {
        out.Sample("hivemeter_tasks_logged_total", {{"project", key.first}, {"outcome", key.second}}, double(count));
    }
    return out.Take();
}

} // namespace hm
