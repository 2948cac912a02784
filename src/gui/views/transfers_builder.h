#pragma once

#include "gui/grid/grid_builder.h"
#include "gui/grid/grid_model.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

namespace hm {

class TFileInfo;
class THMPreferences;
class TStateContainer;
class TViewFilters;
struct TViewContext;

// The columns of the transfers grid by their index (0 is the indicator column).
enum TTransferColumn : int
{
    xcComputer = 1,
    xcHost,
    xcProject,
    xcFile,
    xcProgress,
    xcSize,
    xcTime,
    xcTimeLeft,
    xcSpeed,
    xcStatus,
    xcTransferred,
};

// Columns 1 to 11 as the grid is designed. The sizes are real numbers: a file may hold more bytes
// than a 32-bit integer counts.
std::span<const TGridColumn> TransfersColumns();

// One computer whose transfers are listed.
struct TTransfersComputer
{
    std::uint64_t id = 0; // the row's handle of the computer
    std::string_view name;
    const TStateContainer* state = nullptr;
};

// What a rebuild of the transfers view reads.
struct TTransfersInput
{
    std::vector<TTransfersComputer> computers; // in the order their rows are written
    int timeFormat = 1;
    const TViewFilters* filters = nullptr; // none: nothing is filtered
    double now = 0;                        // seconds since 1601-01-01 UTC

    // The computers the context selects that are online (or remembered).
    static TTransfersInput From(const TViewContext& context);
};

// The pure part of the transfers view: one row per file transfer of the input's computers, the
// footer totals and the count text.
class TTransfersBuilder final : public TGridBuilder
{
public:
    void SetInput(TTransfersInput input) { m_input = std::move(input); }

    void Fill(TGridModel& grid) override;
    void Footer(TGridModel& grid) override;
    // "3 transfers".
    QString CountText() const;
    int Rows() const { return m_rows; }

    // The time left in seconds, -1 when it cannot be told: from the transfer's own speed, else
    // from the client's average bandwidth in the transfer's direction.
    static double TimeLeft(const TFileInfo& transfer, double bandwidthUp, double bandwidthDown);
    // The status text without and with its "retry in" suffix.
    static std::string StatusText(const TFileInfo& transfer, bool networkSuspended);
    static std::string RetrySuffix(const TFileInfo& transfer, double now, const TNumberFormat& numbers);

private:
    void Row(TGridModel& grid, const TTransfersComputer& computer, const TFileInfo& transfer);

    TTransfersInput m_input;
    const TNumberFormat* m_numbers = nullptr;
    int m_rows = 0;
    double m_timeLeft = 0; // the sum of the times left that are known
    std::string m_text;    // scratch
};

} // namespace hm
