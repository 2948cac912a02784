#pragma once

#include "gui/grid/grid_builder.h"
#include "gui/grid/grid_model.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hm {

class THMPreferences;
class TStateContainer;
struct TViewContext;

// The columns of the hosts grid by their index (0 is the indicator column).
enum THostColumn : int
{
    hcComputer = 1,
    hcHost,
    hcAddress,
    hcCPUName,
    hcOSName,
    hcPlatform,
    hcFPUTotal,
    hcFPU,
    hcALUTotal,
    hcALU,
    hcCSph,
    hcClient,
    hcNetMode,
    hcRunMode,
    hcNextBenchmark,
    hcVenue,
    hcWorkBuffer,
    hcActiveFrac,
    hcOnFrac,
    hcRunningFrac,
    hcCpuEfficiency,
    hcAccountManager,
    hcAccelerators,
    hcCPUCapabilities,
};

// Columns 1 to 24 as the grid is designed.
std::span<const TGridColumn> HostsColumns();

// The names of the run and network modes (1 to 3; "---" for any other), untranslated.
const char* RunModeName(int mode);
const char* NetworkModeName(int mode);

// One computer whose host is listed.
struct THostsComputer
{
    std::uint64_t id = 0; // the row's handle of the computer
    std::string_view name;
    bool suspended = false;
    const TStateContainer* state = nullptr;
};

// What a rebuild of the hosts view reads.
struct THostsInput
{
    std::vector<THostsComputer> computers; // in the order their rows are written
    const THMPreferences* preferences = nullptr;
    double now = 0;                 // seconds since 1601-01-01 UTC
    std::size_t totalComputers = 0; // the computers of the registry
    // Whether a client of this platform and version (major + minor / 100 + release / 10000) is
    // older than the version service's reference; none: no client is.
    std::function<bool(std::string_view platform, double version)> olderClient;

    // The computers the context selects that are online (or remembered).
    static THostsInput From(const TViewContext& context);
};

// The pure part of the hosts view: one row per computer whose client told its host, with the
// hardware, speeds, modes and fractions, the design by client version, suspension and work; the
// footer and the count text. A computer's row is kept until its state merges again.
class THostsBuilder final : public TGridBuilder
{
public:
    void SetInput(THostsInput input) { m_input = std::move(input); }
    const THostsInput& Input() const { return m_input; }

    void Fill(TGridModel& grid) override;
    void Footer(TGridModel& grid) override;
    // "3 of 5 hosts": the rows and the computers of the registry.
    QString CountText() const;
    int Rows() const { return m_rows; }

private:
    // One computer's row as its state shows it.
    struct TKeptHost
    {
        const TStateContainer* state = nullptr;
        std::uint64_t projectsStamp = 0, projectsGeneration = 0;
        std::uint64_t resultsStamp = 0, resultsGeneration = 0;
        bool suspended = false;
        bool older = false;
        bool seen = false;
        bool listed = false;                // the client told its host
        std::vector<std::string> texts;     // by column; empty: none
        std::vector<std::string> sortTexts; // by column, where they differ from the texts
        std::vector<double> values;
        std::vector<std::int32_t> ints;
        double calculated = 0; // the last benchmark, in seconds since 1601 UTC
        int design = 0;
    };
    // The preferences and formats the kept rows depend on.
    struct TSettingsKey
    {
        int timeFormat = 0;
        double slowProgress = 0;
        std::string decimal, thousands, language;
        bool operator==(const TSettingsKey&) const = default;
    };

    void Keep(const THostsComputer& computer, TKeptHost& kept) const;
    void Emit(TGridModel& grid, const THostsComputer& computer, const TKeptHost& kept);

    THostsInput m_input;
    const TNumberFormat* m_numbers = nullptr;
    int m_rows = 0;
    TSettingsKey m_settings;
    std::unordered_map<std::uint64_t, TKeptHost> m_kept; // by computer ID
};

} // namespace hm
