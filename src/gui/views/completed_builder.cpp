#include "gui/views/completed_builder.h"

#include "core/foundation/digest.h"
#include "core/foundation/process.h"
#include "core/foundation/str_format.h"
#include "core/foundation/time_utils.h"
#include "core/foundation/translate.h"
#include "core/foundation/version.h"
#include "core/history/completed.h"
#include "core/history/completed_filter.h"
#include "core/history/log_lines.h"
#include "core/history/log_separators.h"
#include "core/history/result_csv.h"
#include "core/model/status_texts.h"
#include "gui/foundation/qt_text.h"
#include "gui/grid/grid_format.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <thread>

namespace hm {

namespace {

constexpr int kDesignNormal = 0;
// From this many lines on they are read on a helper thread while the rows are written.
constexpr std::size_t kReadAheadFrom = 20000;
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
    std::uint64_t separators; // the separators around them, for the quick split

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
        separators = LogSeparatorsAround({date, result, cpu, project, app, appVersion, host, hostId, address, user,
                                          team, client, tool, toolVersion, exit});
    }
};

const TFieldIndexes& Fields()
{
    static const TFieldIndexes indexes;
    return indexes;
}

// The lines lie in hundreds of megabytes read long before: the reader asks for the bytes of a
// line this many lines ahead, so that they are in the cache when it gets there.
constexpr std::size_t kPrefetchLines = 4;
// And the rows those of this many lines ahead.
constexpr std::size_t kPrefetchRows = 8;

void PrefetchLine(std::string_view line)
{
    const char* const end = line.data() + line.size();
    for (const char* at = line.data(); at < end; at += 64) {
        __builtin_prefetch(at);
    }
    __builtin_prefetch(end - 1);
}

// An integer field; 0 when it is not a number.
std::int32_t IntegerOf(std::string_view text)
{
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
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

void TCompletedLine::Read(std::string_view line, std::vector<std::string_view>& scratch)
{
    const TFieldIndexes& at = Fields();
    TLogSeparators separators;
    const auto take = [&](auto&& field) {
        result = field(at.result);
        cpu = LogReal(field(at.cpu));
        project = field(at.project);
        app = field(at.app);
        appVersion = field(at.appVersion);
        host = field(at.host);
        hostId = IntegerOf(field(at.hostId));
        address = field(at.address);
        user = field(at.user);
        team = field(at.team);
        clientText = field(at.client);
        client = ParseVersion(clientText);
        tool = field(at.tool);
        toolVersion = field(at.toolVersion);
        exitStatus = IntegerOf(field(at.exit));
    };
    // The fields shown stand before the long ones (the task's output): those are not read.
    if (FindLogSeparators(line, separators, at.separators, false)) {
        take([&](std::size_t column) { return LogFieldAt(line, separators, column); });
    } else {
        SplitLogFields(line, scratch, at.last + 1);
        scratch.resize(at.last + 1);
        take([&](std::size_t column) { return scratch[column]; });
    }
    date = LogLineDate(line, 0);
}

TCompletedReader::TCompletedReader(std::size_t lines)
    : m_lastOfHost(std::bit_ceil(std::clamp<std::size_t>(lines, 16, kCompletedHostSlots)))
{}

void TCompletedReader::Read(std::size_t index, std::string_view line, TCompletedLine& into)
{
    into.Read(line, m_scratch);
    into.index = index;
    into.hostHash = ChangeHashOf(into.host) ^ (static_cast<std::uint64_t>(into.hostId) * 0x9E3779B97F4A7C15ULL);
    TCompletedLine& last = m_lastOfHost[into.hostHash % m_lastOfHost.size()];
    into.hostBefore = TCompletedLine::kNoLine;
    into.sameAsBefore = 0;
    if (last.hostHash == into.hostHash && last.index < index) {
        into.hostBefore = last.index;
        const auto same = [&](int column, bool equal) { into.sameAsBefore |= equal ? 1u << column : 0; };
        same(ccProject, into.project == last.project);
        same(ccUser, into.user == last.user);
        same(ccTeam, into.team == last.team);
        same(ccHost, into.host == last.host);
        same(ccAddress, into.address == last.address);
        same(ccApplication, into.app == last.app && into.appVersion == last.appVersion);
        same(ccTool, into.tool == last.tool && into.toolVersion == last.toolVersion);
        same(ccHostID, into.hostId == last.hostId);
    }
    last = into;
}

void TCompletedBuilder::Fill(TGridModel& grid)
{
    m_rows = 0;
    m_lastOfHost.fill({});
    m_clientRow = nullptr;
    m_exitRow = nullptr;
    const std::span<const std::string_view> lines = m_input.lines;
    if (m_input.selection.PassesAll() && (m_input.filter == nullptr || m_input.filter->Empty())) {
        // A row per line. (Its own texts are its task's name and a few numbers; those of its
        // host are shared.) A filter or a selection may leave few: the grid then grows as usual.
        grid.ReserveRows(lines.size(), lines.size() * 40);
    }
    if (lines.size() < kReadAheadFrom) {
        TCompletedReader reader(lines.size());
        TCompletedLine values;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!Rejected(lines[i])) {
                reader.Read(i, lines[i], values);
                Take(grid, values);
            }
        }
        return;
    }

    // A week of a farm: the lines are read on a helper thread a batch ahead of the rows written
    // here (reading a million lines is a third of the work, and the other core is idle by now).
    // The helper fills a ring of a few batches and waits while it is full.
    constexpr std::size_t kBatch = 4096;
    constexpr std::size_t kRing = 4 * kBatch;
    std::vector<TCompletedLine> ring(kRing);
    std::atomic<std::size_t> read{0};  // lines read so far, in whole batches but the last
    std::atomic<std::size_t> taken{0}; // lines taken from the ring
    std::jthread reader([&](std::stop_token stop) {
        NameThisThread("hm-completed");
        TCompletedReader lineReader(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i % kBatch == 0) {
                for (std::size_t free = taken.load(std::memory_order_acquire); i - free >= kRing;
                     free = taken.load(std::memory_order_acquire)) {
                    if (stop.stop_requested()) {
                        return;
                    }
                    taken.wait(free, std::memory_order_acquire);
                }
            }
            if (i + kPrefetchLines < lines.size()) {
                PrefetchLine(lines[i + kPrefetchLines]);
            }
            lineReader.Read(i, lines[i], ring[i % kRing]);
            if ((i + 1) % kBatch == 0 || i + 1 == lines.size()) {
                read.store(i + 1, std::memory_order_release);
                read.notify_one();
            }
        }
    });
    // Should a row throw, the reader must not wait for rows that never come.
    struct TRelease
    {
        std::jthread& reader;
        std::atomic<std::size_t>& taken;
        ~TRelease()
        {
            reader.request_stop();
            taken.store(SIZE_MAX, std::memory_order_release);
            taken.notify_one();
        }
    } release{reader, taken};

    std::size_t ready = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        while (i >= ready) {
            read.wait(ready, std::memory_order_acquire);
            ready = read.load(std::memory_order_acquire);
        }
        if (i + kPrefetchRows < ready) {
            // The task's name is the one text of a row copied from its line.
            __builtin_prefetch(ring[(i + kPrefetchRows) % kRing].result.data());
        }
        if (!Rejected(lines[i])) {
            Take(grid, ring[i % kRing]);
        }
        if ((i + 1) % kBatch == 0) {
            taken.store(i + 1, std::memory_order_release);
            taken.notify_one();
        }
    }
}

bool TCompletedBuilder::Rejected(std::string_view line) const
{
    return m_input.filter != nullptr && !m_input.filter->Empty() && m_input.filter->Rejects(line);
}

void TCompletedBuilder::Take(TGridModel& grid, const TCompletedLine& line)
{
    if (m_input.selection.Passes(line.hostId, line.host)) {
        Row(grid, line);
    }
}

void TCompletedBuilder::Row(TGridModel& grid, const TCompletedLine& line)
{
    // The last row of the same host (host ID and name): the texts it shares with this one are
    // stored once (a week of a farm repeats a few hundred hosts' texts a million times). When
    // that row is of the line the reader compared this one with, its verdicts hold.
    THostRow& sameHost = m_lastOfHost[line.hostHash % m_lastOfHost.size()];
    const TData* const before = sameHost.hash == line.hostHash ? sameHost.row : nullptr;
    const bool compared = before != nullptr && line.hostBefore == sameHost.line;
    TData& row = grid.NextRow();
    sameHost = {line.hostHash, &row, line.index};
    // The reader's verdict on a column (false where it did not compare with that row).
    const auto sameByReader = [&](int column) { return compared && (line.sameAsBefore >> column & 1) != 0; };
    const auto same = [&](int column, std::string_view value) {
        return compared ? sameByReader(column) : before != nullptr && before->Texts(column) == value;
    };
    const auto text = [&](int column, std::string_view value) {
        if (same(column, value)) {
            row.SetTexts(column, before->Texts(column)); // the bytes already stored
        } else {
            row.SetTexts(column, value);
        }
    };

    row.Design = line.exitStatus != 0 ? kDesignResultWithError : kDesignNormal;
    row.SetFloat(ccDate, line.date);
    row.SetTexts(ccResult, line.result);
    row.SetFloat(ccCpuTime, line.cpu);
    row.SetInt(ccCpuTime, m_input.timeFormat);
    row.SetTexts(ccCpuTime, before != nullptr ? before->Texts(ccCpuTime) : std::string_view("---"));
    text(ccProject, line.project);
    text(ccUser, line.user);
    text(ccTeam, line.team);
    text(ccHost, line.host);
    text(ccAddress, line.address);

    // "name version", compared in its parts with the host's last row before it is put together.
    const auto joined = [&](int column, std::string_view name, std::string_view version) {
        const std::string_view last = before != nullptr ? before->Texts(column) : std::string_view();
        if (compared ? sameByReader(column)
                     : last.size() == name.size() + 1 + version.size() && last.starts_with(name) &&
                           last[name.size()] == ' ' && last.ends_with(version)) {
            row.SetTexts(column, last);
            return;
        }
        m_text.assign(name);
        m_text += ' ';
        m_text.append(version);
        row.SetTexts(column, m_text);
    };
    joined(ccApplication, line.app, line.appVersion);
    joined(ccTool, line.tool, line.toolVersion);

    row.SetInt(ccHostID, line.hostId);
    if (sameByReader(ccHostID)) {
        row.SetTexts(ccHostID, before->Texts(ccHostID));
    } else {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, line.hostId).ptr;
        text(ccHostID, std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }

    if (line.clientText != m_clientSource || m_clientRow == nullptr) {
        m_clientSource.assign(line.clientText);
        row.SetTexts(ccClient, FormatVersion(line.client));
        m_clientRow = &row;
    } else {
        row.SetTexts(ccClient, m_clientRow->Texts(ccClient));
    }
    row.SetFloat(ccClient, line.client);

    if (m_exitRow == nullptr || line.exitStatus != m_exitCode) {
        m_exitCode = line.exitStatus;
        row.SetTexts(ccExitStatus, ExitStatusText(line.exitStatus));
        m_exitRow = &row;
    } else {
        row.SetTexts(ccExitStatus, m_exitRow->Texts(ccExitStatus));
    }
    row.SetInt(ccExitStatus, line.exitStatus);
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
