#include "gui/views/completed_builder.h"

#include "core/foundation/str_format.h"
#include "core/foundation/time_utils.h"
#include "core/foundation/translate.h"
#include "core/foundation/version.h"
#include "core/history/completed.h"
#include "core/history/completed_filter.h"
#include "core/history/log_lines.h"
#include "core/model/status_texts.h"
#include "gui/foundation/qt_text.h"
#include "gui/grid/grid_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace hm {

namespace {

constexpr int kDesignNormal = 0;
constexpr int kDesignResultWithError = 7;

constexpr TGridColumn kColumns[] = {
    {colResultDate, dtDateTime, 136, Qt::AlignLeft},
    {colResult, dtText, 128, Qt::AlignLeft},
    {colCPUTimeFinal, dtTime, 80, Qt::AlignRight},
    {colProject, dtText, 80, Qt::AlignLeft},
    {colApplication, dtText, 80, Qt::AlignLeft},
    {colHost, dtText, 80, Qt::AlignLeft},
    {colHostID, dtInteger, 64, Qt::AlignHCenter},
    {colAddress, dtText, 64, Qt::AlignLeft},
    {colUser, dtText, 80, Qt::AlignLeft},
    {colTeam, dtText, 80, Qt::AlignLeft},
    {colClient, dtFloat, 64, Qt::AlignRight},
    {colTool, dtText, 80, Qt::AlignLeft},
    {colExitStatus, dtInteger, 80, Qt::AlignLeft},
};

constexpr TCompletedField kFilterFields[] = {
    {N_("Project"), "project_name"},    {N_("User"), "user_name"},          {N_("Team"), "team_name"},
    {N_("Host"), "domain_name"},        {N_("Host ID"), "hostid"},          {N_("Address"), "ip_addr"},
    {N_("Application"), "app_name"},    {N_("App version"), "app_version"}, {N_("Client version"), "client_version"},
    {N_("Exit status"), "exit_status"},
};

// The positions of the fields a row shows, looked up once.
struct TFieldIndexes
{
    std::size_t date, result, cpu, project, app, appVersion, host, hostId, address, user, team, client, tool,
        toolVersion, exit;
    std::size_t last;

    TFieldIndexes()
    {
        const auto at = [](const char* name) { return static_cast<std::size_t>(TCompleted::ColumnIndex(name)); };
        date = at("date");
        result = at("result_name");
        cpu = at("final_cpu_time");
        project = at("project_name");
        app = at("app_name");
        appVersion = at("app_version");
        host = at("domain_name");
        hostId = at("hostid");
        address = at("ip_addr");
        user = at("user_name");
        team = at("team_name");
        client = at("client_version");
        tool = at("tool");
        toolVersion = at("tool_version");
        exit = at("exit_status");
        last = std::max({date, result, cpu, project, app, appVersion, host, hostId, address, user, team, client, tool,
                         toolVersion, exit});
    }
};

const TFieldIndexes& Fields()
{
    static const TFieldIndexes indexes;
    return indexes;
}

// An integer field; 0 when it is not a number.
std::int32_t IntegerOf(std::string_view text)
{
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// A real written with a full stop; 0 when it is not a number.
double RealOf(std::string_view text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value) ? value : 0;
}

} // namespace

std::span<const TGridColumn> CompletedColumns()
{
    return kColumns;
}

std::span<const TCompletedField> CompletedFilterFields()
{
    return kFilterFields;
}

TCompletedSelection::TCompletedSelection(bool all, std::vector<std::uint64_t> selected, TFind find)
    : m_all(all), m_selected(std::move(selected)), m_find(std::move(find))
{}

bool TCompletedSelection::Passes(std::int32_t hostId, std::string_view hostName)
{
    if (m_all) {
        return true;
    }
    // Host IDs repeat across projects and computers (0 on every host a project has not counted
    // yet): the verdict belongs to the host ID and the host name together.
    m_key.assign(reinterpret_cast<const char*>(&hostId), sizeof hostId);
    m_key.append(hostName);
    const auto known = m_known.find(m_key);
    if (known != m_known.end()) {
        return known->second;
    }
    const std::uint64_t computer = m_find ? m_find(hostId, hostName) : 0;
    const bool passes = computer != 0 && std::find(m_selected.begin(), m_selected.end(), computer) != m_selected.end();
    m_known.emplace(m_key, passes);
    return passes;
}

void TCompletedBuilder::Fill(TGridModel& grid)
{
    m_rows = 0;
    const TFieldIndexes& at = Fields();
    const bool filtered = m_input.filter != nullptr && !m_input.filter->Empty();
    for (const std::string_view line : m_input.lines) {
        if (filtered && m_input.filter->Rejects(line)) {
            continue;
        }
        // The fields shown stand before the long ones (the task's output): those are not read.
        SplitLogFields(line, m_fields, at.last + 1);
        if (m_fields.size() <= at.last) {
            m_fields.resize(at.last + 1);
        }
        const std::int32_t hostId = IntegerOf(m_fields[at.hostId]);
        if (!m_input.selection.Passes(hostId, m_fields[at.host])) {
            continue;
        }
        Row(grid, line, hostId);
    }
}

void TCompletedBuilder::Row(TGridModel& grid, std::string_view line, std::int32_t hostId)
{
    const TFieldIndexes& at = Fields();
    const auto field = [this](std::size_t index) { return m_fields[index]; };
    const std::int32_t exitStatus = IntegerOf(field(at.exit));

    TData& row = grid.NextRow();
    row.Design = exitStatus != 0 ? kDesignResultWithError : kDesignNormal;
    row.SetFloat(ccDate, LogLineDate(line, 0));
    row.SetTexts(ccResult, field(at.result));
    row.SetFloat(ccCpuTime, RealOf(field(at.cpu)));
    row.SetInt(ccCpuTime, m_input.timeFormat);
    row.SetTexts(ccCpuTime, "---");
    row.SetTexts(ccProject, field(at.project));
    row.SetTexts(ccUser, field(at.user));
    row.SetTexts(ccTeam, field(at.team));
    row.SetTexts(ccHost, field(at.host));
    row.SetTexts(ccAddress, field(at.address));

    m_text.assign(field(at.app));
    m_text += ' ';
    m_text.append(field(at.appVersion));
    row.SetTexts(ccApplication, m_text);
    m_text.assign(field(at.tool));
    m_text += ' ';
    m_text.append(field(at.toolVersion));
    row.SetTexts(ccTool, m_text);

    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, hostId).ptr;
    row.SetInt(ccHostID, hostId);
    row.SetTexts(ccHostID, std::string_view(digits, static_cast<std::size_t>(end - digits)));

    const double client = ParseVersion(field(at.client));
    if (field(at.client) != m_clientSource || m_clientText.empty()) {
        m_clientSource.assign(field(at.client));
        m_clientText = FormatVersion(client);
    }
    row.SetFloat(ccClient, client);
    row.SetTexts(ccClient, m_clientText);

    if (!m_exitKnown || exitStatus != m_exitCode) {
        m_exitKnown = true;
        m_exitCode = exitStatus;
        m_exitText = ExitStatusText(exitStatus);
    }
    row.SetInt(ccExitStatus, exitStatus);
    row.SetTexts(ccExitStatus, m_exitText);
    ++m_rows;
}

void TCompletedBuilder::Footer(TGridModel& grid)
{
    const TNumberFormat& numbers = grid.NumberFormat();
    grid.SetFooterText(ccCpuTime,
                       ToQString(FormatDuration(m_input.timeFormat, grid.AverageFloatsFrom(ccCpuTime, 0), numbers)));
}

QString TCompletedBuilder::CountText() const
{
    return QString::asprintf(TranslatePlural("%d result", "%d results", static_cast<unsigned long>(m_rows)), m_rows);
}

} // namespace hm
