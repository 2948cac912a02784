#pragma once

#include "core/foundation/time_utils.h"
#include "gui/grid/grid_builder.h"
#include "gui/grid/grid_model.h"

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hm {

class TCompletedFilter;

// The columns of the completed grid by their index (0 is the indicator column).
enum TCompletedColumn : int
{
    ccDate = 1,
    ccResult,
    ccCpuTime,
    ccProject,
    ccApplication,
    ccHost,
    ccHostID,
    ccAddress,
    ccUser,
    ccTeam,
    ccClient,
    ccTool,
    ccExitStatus,
};

// Columns 1 to 13 as the grid is designed.
std::span<const TGridColumn> CompletedColumns();

// The log fields the context menu offers values of, with their captions, in menu order.
struct TCompletedField
{
    const char* caption; // untranslated
    const char* field;
};
std::span<const TCompletedField> CompletedFilterFields();

// Which logged lines the computers panel's selection lets through: every line with "all
// computers", else those whose host (host ID and host name) is a selected computer. The answer
// is kept per host for the rebuild, so the registry is asked once per host, not once per line.
class TCompletedSelection
{
public:
    // The computer (TComputer::ID) of a logged host, 0 when there is none.
    using TFind = std::function<std::uint64_t(std::int32_t hostId, std::string_view hostName)>;

    TCompletedSelection() = default;
    TCompletedSelection(bool all, std::vector<std::uint64_t> selected, TFind find);

    bool Passes(std::int32_t hostId, std::string_view hostName);
    bool PassesAll() const { return m_all; }

private:
    bool m_all = true;
    std::vector<std::uint64_t> m_selected;
    TFind m_find;
    std::unordered_map<std::string, bool> m_known; // host ID and name -> verdict
    std::string m_key;                             // scratch
};

// What a rebuild of the completed view reads.
struct TCompletedInput
{
    std::span<const std::string_view> lines; // the history's lines, oldest first
    const TCompletedFilter* filter = nullptr;
    TCompletedSelection selection;
    int timeFormat = 1;
};

// Hosts are told apart in tables of this many slots, by a hash of host ID and name.
inline constexpr std::size_t kCompletedHostSlots = 4096;

// What a row shows of a logged line (views into the line).
struct TCompletedLine
{
    static constexpr std::size_t kNoLine = SIZE_MAX;

    std::string_view result, project, app, appVersion, host, address, user, team, clientText, tool, toolVersion;
    TDateTime date = 0;
    double cpu = 0;
    double client = 0; // the client's version as a number
    std::int32_t hostId = 0;
    std::int32_t exitStatus = 0;
    // Its host (a hash of host ID and name), its position among the lines read, and the host's
    // line read before it: its position and, by column (bit 1 << TCompletedColumn), which texts
    // of the row are the same.
    std::uint64_t hostHash = 0;
    std::size_t index = 0;
    std::size_t hostBefore = kNoLine;
    std::uint32_t sameAsBefore = 0;

    // Takes the values out of the line; `scratch` serves lines of an older layout.
    void Read(std::string_view line, std::vector<std::string_view>& scratch);
};

// Reads the lines of a rebuild in order (on whichever thread) and tells each what it shares with
// the line of the same host before it, so that the rows store those texts once.
class TCompletedReader
{
public:
    // For a rebuild of this many lines.
    explicit TCompletedReader(std::size_t lines);
    void Read(std::size_t index, std::string_view line, TCompletedLine& into);

private:
    // By the hash of the host, the last line read of it: two hosts in one slot only lose a
    // chance to share. (Fewer slots for few lines.)
    std::vector<TCompletedLine> m_lastOfHost;
    std::vector<std::string_view> m_scratch;
};

// The pure part of the completed view: one row per logged line that the filter and the
// selection let through, the footer and the count text.
class TCompletedBuilder final : public TGridBuilder
{
public:
    void SetInput(TCompletedInput input) { m_input = std::move(input); }

    void Fill(TGridModel& grid) override;
    void Footer(TGridModel& grid) override;
    // "12 results".
    QString CountText() const;
    int Rows() const { return m_rows; }

private:
    bool Rejected(std::string_view line) const;
    // A row for the line unless the computer selection leaves its host out.
    void Take(TGridModel& grid, const TCompletedLine& line);
    void Row(TGridModel& grid, const TCompletedLine& line);

    TCompletedInput m_input;
    int m_rows = 0;
    std::string m_text;
    // The rows that stored the texts of the last client version and exit status met (lines of
    // one host repeat them), and the last row of each host (host ID and name): later rows share
    // their texts. Valid during a Fill (the grid's records stay where they are).
    std::string m_clientSource;
    const TData* m_clientRow = nullptr;
    std::int32_t m_exitCode = 0;
    const TData* m_exitRow = nullptr;
    // By a hash of the host ID and name, one row a slot: two hosts in one slot only lose a chance
    // to share (a text is shared only when it is equal).
    struct THostRow
    {
        std::uint64_t hash = 0;
        const TData* row = nullptr;
        std::size_t line = TCompletedLine::kNoLine; // the row's line
    };
    std::array<THostRow, kCompletedHostSlots> m_lastOfHost{};
};

} // namespace hm
