/*
 * Produces the rows of the Hosts grid. THostsInput::From takes a snapshot of the view context:
 * preferences, time, computer count, an optional old-client test, and one entry per shown
 * computer. Fill keeps a TKeptHost per computer id holding its formatted cells, and reruns Keep
 * only when the state pointer, the project or result stamps and generations, the suspension or the
 * old-client flag change. A change in display settings clears the whole cache. Emit copies the
 * cached cells into a new grid row on every pass and adds the cells that depend on the current
 * time. Footer and CountText summarise what Emit produced.
 */
#include "gui/views/hosts_builder.h"

#include "core/computers/computers.h"
#include "core/foundation/number_format.h"
#include "core/foundation/str_format.h"
#include "core/foundation/text_utils.h"
#include "core/foundation/time_utils.h"
#include "core/foundation/translate.h"
#include "core/settings/preferences.h"
#include "core/state/state_container.h"
#include "core/update/boinc_versions.h"
#include "gui/foundation/qt_text.h"
#include "gui/views/view.h"

#include <algorithm>

namespace hm {

namespace {

// These are row design numbers stored in row.Design; Keep decides which one applies to each host.
constexpr int kDesignOldClient = 5;
constexpr int kDesignSuspended = 18;
constexpr int kDesignWorkBufferEmpty = 20;
constexpr int kDesignRunningSlowly = 21;
// A client benchmarks its host every five days.
constexpr double kBenchmarkPeriod = 432000;
// Every kept vector is sized kCells and indexed by the hc column constants.
constexpr int kCells = hcCPUCapabilities + 1;

// "Client" is 48 wide: 32 would cut "7.20.5" off.
// clang-format off
constexpr TGridColumn kColumns[] = {
    {colComputer, dtText, 80, Qt::AlignLeft},
    {colHost, dtText, 80, Qt::AlignLeft},
    {colAddress, dtText, 64, Qt::AlignLeft},
    {colCPUName, dtText, 128, Qt::AlignLeft},
    {colOSName, dtText, 128, Qt::AlignLeft},
    {colPlatform, dtText, 96, Qt::AlignLeft},
    {colFPUTotal, dtFloat, 80, Qt::AlignRight},
    {colFPU, dtFloat, 64, Qt::AlignRight},
    {colALUTotal, dtFloat, 80, Qt::AlignRight},
    {colALU, dtFloat, 64, Qt::AlignRight},
    {colCSph, dtFloat, 64, Qt::AlignRight},
    {colClient, dtInteger, 48, Qt::AlignLeft},
    {colNetMode, dtText, 64, Qt::AlignLeft},
    {colRunMode, dtText, 80, Qt::AlignLeft},
    {colNextBenchmark, dtTime, 64, Qt::AlignRight},
    {colVenue, dtText, 48, Qt::AlignLeft},
    {colWorkBuffer, dtTime, 80, Qt::AlignRight},
    {colActiveFrac, dtFloat, 64, Qt::AlignRight},
    {colOnFrac, dtFloat, 64, Qt::AlignRight},
    {colRunningFrac, dtFloat, 64, Qt::AlignRight},
    {colCpuEfficiency, dtFloat, 64, Qt::AlignRight},
    {colAccountManager, dtText, 64, Qt::AlignLeft},
    {colAccelerators, dtText, 80, Qt::AlignLeft},
    {colCPUCapabilities, dtText, 80, Qt::AlignLeft},
};
// clang-format on

const char* OrDash(const std::string& text)
{
    // Returns a pointer into text, so it is only valid while that string lives; each caller here
    // copies it straight into a std::string.
    return text.empty() ? "---" : text.c_str();
}

} // namespace

std::span<const TGridColumn> HostsColumns()
{
    return kColumns;
}

const char* RunModeName(int mode)
{
    // The names are marked with N_ for extraction and untranslated; callers translate them with
    // _(). Any mode other than 1 to 3 gives "---".
    switch (mode) {
    case 1:
        return N_("always on");
    case 2:
        return N_("based on preferences");
    case 3:
        return N_("suspended");
    default:
        return "---";
    }
}

const char* NetworkModeName(int mode)
{
    switch (mode) {
    case 1:
        return N_("enabled");
    case 2:
        return N_("automatic");
    case 3:
        return N_("disabled");
    default:
        return "---";
    }
}

THostsInput THostsInput::From(const TViewContext& context)
{
    // The input holds pointers into the context (preferences and states), so it must not outlive
    // that context.
    THostsInput input;
    input.preferences = &context.preferences;
    input.now = context.now;
    input.totalComputers = context.computers.Count();
    // Without a version list, olderClient stays empty and Fill treats every client as not older.
    if (const TBoincVersions* versions = context.versions) {
        input.olderClient = [versions](std::string_view platform, double version) {
            return versions->IsOlderClient(platform, version);
        };
    }
    for (const TShownComputer& shown : ShownComputers(context)) {
        input.computers.push_back(
            {shown.computer.ID(), shown.computer.Name(), shown.tracker.Suspended(), &shown.state});
    }
    return input;
}

void THostsBuilder::Fill(TGridModel& grid)
{
    // The number format is kept as a pointer for Keep, which runs only inside this call.
    m_numbers = &grid.NumberFormat();
    m_rows = 0;
    // With no preferences no rows are produced, and CountText then reports 0 of the total.
    if (m_input.preferences == nullptr) {
        return;
    }
    const THMPreferences& preferences = *m_input.preferences;
    // The key gathers every setting that shapes the formatted texts. A change in any of them
    // empties the cache, so every host is formatted again with the new settings.
    TSettingsKey settings{preferences.TimeFormat, preferences.SlowProgress, m_numbers->decimal, m_numbers->thousands,
                          preferences.Language};
    if (!(settings == m_settings)) {
        m_settings = std::move(settings);
        m_kept.clear();
    }
    // Mark and sweep: entries not marked seen in the loop below are erased at the end, including
    // those for computers that have no state.
    for (auto& [id, kept] : m_kept) {
        kept.seen = false;
    }
    for (const THostsComputer& computer : m_input.computers) {
        if (computer.state == nullptr) {
            continue;
        }
        const TStateContainer& state = *computer.state;
        // The version list may change between merges.
        const bool older = state.client_info && m_input.olderClient &&
                           m_input.olderClient(state.client_info->platform_name, state.client_info->version());
        // A new id gets a default entry, which the comparison below then refills through Keep.
        TKeptHost& kept = m_kept[computer.id];
        if (kept.state != computer.state || kept.projectsStamp != state.projects.Stamp() ||
            kept.projectsGeneration != state.projects.Generation() || kept.resultsStamp != state.results.Stamp() ||
            kept.resultsGeneration != state.results.Generation() || kept.suspended != computer.suspended ||
            kept.older != older) {
            kept.older = older;
            Keep(computer, kept);
        }
        kept.seen = true;
        // Unlisted hosts keep their cache entry, so they are not rechecked, but they produce no
        // row.
        if (kept.listed) {
            Emit(grid, computer, kept);
        }
    }
    std::erase_if(m_kept, [](const auto& entry) { return !entry.second.seen; });
}

void THostsBuilder::Keep(const THostsComputer& computer, TKeptHost& kept) const
{
    const TStateContainer& state = *computer.state;
    kept.state = computer.state;
    kept.projectsStamp = state.projects.Stamp();
    kept.projectsGeneration = state.projects.Generation();
    kept.resultsStamp = state.results.Stamp();
    kept.resultsGeneration = state.results.Generation();
    kept.suspended = computer.suspended;
    // A host is listed only if it has host info, client info and a domain name that is not blank.
    kept.listed = state.host_info && state.client_info && !TrimBlanks(state.host_info->domain_name).empty();
    if (!kept.listed) {
        return;
    }
    const THostInfo& host = *state.host_info;
    const TClientInfo& client = *state.client_info;
    // Without time stats, a default TTimeStats supplies the fractions.
    const TTimeStats stats = state.time_stats ? *state.time_stats : TTimeStats();
    const TNumberFormat& numbers = *m_numbers;
    const std::string& decimal = numbers.decimal;
    // Every slot is reset first, so a cell not set below shows empty text and zero.
    kept.texts.assign(kCells, std::string());
    kept.sortTexts.assign(kCells, std::string());
    kept.values.assign(kCells, 0.0);
    kept.ints.assign(kCells, 0);
    auto& texts = kept.texts;
    auto& values = kept.values;
    const double cpus = host.p_ncpus;
    const double workBuffer = state.Estimates().MaxWorkBuffer(host.p_ncpus);
    const double runningEfficiency = state.results.RunningEfficiency();

    texts[hcHost] = host.domain_name;
    texts[hcAddress] = host.ip_addr;
    texts[hcPlatform] = client.platform_name;
    texts[hcVenue] = client.venue;
    kept.ints[hcCPUName] = host.p_ncpus;
    const std::string model(TrimBlanks(host.p_model));
    // One CPU shows the model alone; four show "<model> x4". ints keeps the count so Footer can
    // add CPUs up.
    texts[hcCPUName] = host.p_ncpus < 2 ? model : StrFormat("%s x%d", model.c_str(), host.p_ncpus);
    texts[hcOSName] = host.os_name + " " + host.os_version;
    // Totals are the per-CPU speed times the CPU count: 4 CPUs at 2e9 FlOps give 8e9.
    const std::pair<int, double> speeds[] = {{hcFPUTotal, cpus * host.p_fpops},
                                             {hcFPU, host.p_fpops},
                                             {hcALUTotal, cpus * host.p_iops},
                                             {hcALU, host.p_iops}};
    for (const auto& [column, value] : speeds) {
        values[column] = value;
        texts[column] = FormatSI(column == hcFPUTotal || column == hcFPU ? _("FlOps") : _("IOps"), value, decimal);
    }
    // This is the credit per hour for the whole host: credit per CPU-second × CPUs × 3600.
    values[hcCSph] = host.credit_per_cpu_sec() * cpus * 3600;
    texts[hcCSph] = FormatNumber(values[hcCSph], 2, numbers);
    // The version is packed so integer order matches version order: 7.20.5 becomes 72005. A
    // negative release shows as two parts and packs as 71999 for 7.20.
    kept.ints[hcClient] = client.major_version * 10000 + client.minor_version * 100 + client.release_version;
    texts[hcClient] = client.release_version < 0
                          ? StrFormat("%d.%d", client.major_version, client.minor_version)
                          : StrFormat("%d.%d.%d", client.major_version, client.minor_version, client.release_version);

    // While a delay is pending, the sort key is the untranslated "Active" or "Snoozing" and the
    // text is its translation plus the delay, for example "Snoozing for 30.0s". Otherwise the sort
    // key is the untranslated mode name. Either way rows sort alike in any language.
    const auto modeTexts = [](const TMode& mode, const char* name, std::string& text, std::string& sort) {
        if (mode.delay > 0) {
            sort = mode.current() == 1 ? N_("Active") : N_("Snoozing");
            text = _(sort.c_str()) + StrFormat(_(" for %.1fs"), mode.delay);
        } else {
            sort = name;
            text = _(name);
        }
    };
    modeTexts(client.network_mode, NetworkModeName(client.network_mode.current()), texts[hcNetMode],
              kept.sortTexts[hcNetMode]);
    if (client.work_fetch_no_new_work == tsTrue) {
        texts[hcNetMode] += ", ";
        texts[hcNetMode] += _("no work fetch allowed");
    }
    modeTexts(client.run_mode, RunModeName(client.run_mode.current()), texts[hcRunMode], kept.sortTexts[hcRunMode]);
    // A permanent mode that differs from the current one is added in brackets, for example
    // "suspended (always on)".
    if (client.run_mode.delay <= 0 && client.run_mode.current() != client.run_mode.perm) {
        texts[hcRunMode] += StrFormat(" (%s)", _(RunModeName(client.run_mode.perm)));
    }

    // This is the benchmark time that Emit counts the next benchmark from.
    kept.calculated = host.CalculatedTime();
    values[hcWorkBuffer] = workBuffer;
    values[hcActiveFrac] = stats.active_frac;
    values[hcOnFrac] = stats.on_frac;
    // The running fraction is scaled by the CPU count and the CPU efficiency.
    values[hcRunningFrac] = stats.running_frac() * cpus * stats.cpu_efficiency;
    values[hcCpuEfficiency] = stats.cpu_efficiency;
    for (const int column : {int(hcActiveFrac), int(hcOnFrac), int(hcRunningFrac)}) {
        texts[column] = FormatNumber(values[column], 4, numbers);
    }
    // The text reads "efficiency (running efficiency)", with "---" in the brackets when the
    // running efficiency is not above zero.
    texts[hcCpuEfficiency] =
        StrFormat("%s (%s)", FormatNumber(stats.cpu_efficiency, 4, numbers).c_str(),
                  runningEfficiency > 0 ? FormatNumber(runningEfficiency, 4, numbers).c_str() : "---");
    texts[hcAccountManager] = state.acct_mgr_info ? OrDash(state.acct_mgr_info->acct_mgr_name) : "---";
    texts[hcAccelerators] = OrDash(host.accelerators);
    texts[hcCPUCapabilities] = OrDash(host.p_capabilities);

    // Suspended takes priority over everything. Otherwise an empty work buffer takes priority, and
    // with work queued a slow running efficiency replaces the old-client design. For example, with
    // 4 CPUs and slowProgress 0.5 the limit is 2.0, so an efficiency of 1.5 counts as slow. The
    // old-client design survives only when work is queued and the host is not slow.
    int design = kept.older ? kDesignOldClient : 0;
    if (computer.suspended) {
        design = kDesignSuspended;
    } else if (workBuffer > 0) {
        if (runningEfficiency >= 0 && runningEfficiency <= cpus * m_settings.slowProgress) {
            design = kDesignRunningSlowly;
        }
    } else {
        design = kDesignWorkBufferEmpty;
    }
    kept.design = design;
}

void THostsBuilder::Emit(TGridModel& grid, const THostsComputer& computer, const TKeptHost& kept)
{
    TData& row = grid.NextRow();
    row.Design = kept.design;
    row.SetTexts(hcComputer, computer.name);
    row.SetObject(hcComputer, computer.id);
    // "---" first, shared by the cells that show a value instead.
    row.SetText(hcNextBenchmark, "---");
    // The work buffer cell starts from the same "---" text; both cells then receive a value below.
    row.SetText(hcWorkBuffer, row.Texts(hcNextBenchmark));
    // Column hcComputer is set above. The two time cells are skipped here because their values
    // depend on the current time and the time format.
    for (int column = hcHost; column < kCells; ++column) {
        if (column == hcNextBenchmark || column == hcWorkBuffer) {
            continue;
        }
        const std::string& sort = kept.sortTexts[static_cast<std::size_t>(column)];
        // Cells without a separate sort key go through SetTexts; the mode cells get a display text
        // and a sort text of their own.
        if (sort.empty()) {
            row.SetTexts(column, kept.texts[static_cast<std::size_t>(column)]);
        } else {
            row.SetText(column, kept.texts[static_cast<std::size_t>(column)]);
            row.SetSortText(column, sort);
        }
        row.SetFloat(column, kept.values[static_cast<std::size_t>(column)]);
        row.SetInt(column, kept.ints[static_cast<std::size_t>(column)]);
    }
    const int timeFormat = m_settings.timeFormat;
    // The next benchmark is five days minus the time since the last one, never below zero. With a
    // benchmark two days ago, 432000 - 172800 = 259200 seconds. The int slot carries the time
    // format for these time cells.
    row.SetFloat(hcNextBenchmark, std::max(0.0, kBenchmarkPeriod - (m_input.now - kept.calculated)));
    row.SetInt(hcNextBenchmark, timeFormat);
    row.SetFloat(hcWorkBuffer, kept.values[hcWorkBuffer]);
    row.SetInt(hcWorkBuffer, timeFormat);
    // m_rows counts only emitted rows and feeds CountText.
    ++m_rows;
}

void THostsBuilder::Footer(TGridModel& grid)
{
    // Footers are computed from the values held in the grid: sums for work buffer, CPUs, speeds
    // and credit, and averages for the fractions and efficiency.
    const TNumberFormat& numbers = grid.NumberFormat();
    grid.SetFooterText(hcWorkBuffer,
                       ToQString(FormatDuration(m_settings.timeFormat, grid.SumFloats(hcWorkBuffer), numbers)));
    grid.SetFooterText(hcCPUName, QString::number(grid.SumInts(hcCPUName)));
    for (const int column : {int(hcFPUTotal), int(hcFPU)}) {
        grid.SetFooterText(column, ToQString(FormatSI(_("FlOps"), grid.SumFloats(column), numbers.decimal)));
    }
    for (const int column : {int(hcALUTotal), int(hcALU)}) {
        grid.SetFooterText(column, ToQString(FormatSI(_("IOps"), grid.SumFloats(column), numbers.decimal)));
    }
    grid.SetFooterText(hcCSph, ToQString(FormatNumber(grid.SumFloats(hcCSph), 2, numbers)));
    for (const int column : {int(hcActiveFrac), int(hcOnFrac), int(hcCpuEfficiency), int(hcRunningFrac)}) {
        grid.SetFooterText(column, ToQString(FormatNumber(grid.AverageFloats(column), 4, numbers)));
    }
}

QString THostsBuilder::CountText() const
{
    const auto total = static_cast<unsigned long>(m_input.totalComputers);
    // Gives "shown of total", choosing the plural form by the total count of computers.
    return QString::asprintf(TranslatePlural("%d of %d host", "%d of %d hosts", total), m_rows,
                             static_cast<int>(total));
}

} // namespace hm
