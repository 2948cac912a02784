#pragma once

#include "gui/grid/grid_builder.h"
#include "gui/grid/grid_model.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace hm {

class TMessageDesc;
class TMessages;
class TViewFilters;
struct TViewContext;

// The columns of the messages grid by their index (0 is the indicator column).
enum TMessageColumn : int
{
    mcComputer = 1,
    mcHost,
    mcProject,
    mcTime,
    mcID,
    mcBody,
};

// Columns 1 to 6 as the grid is designed.
std::span<const TGridColumn> MessagesColumns();

// One message chosen for the view, with the list it came from.
struct TPickedMessage
{
    const TMessageDesc* message = nullptr;
    std::int64_t time = 0;    // the message's, beside it: the picking compares half a million of them
    std::uint32_t source = 0; // index of its list
    std::uint32_t met = 0;    // the order it was met in: lists in turn, each from its newest message
};

// The `count` newest messages of the lists, newest first: by time, and among equal times in the
// order they are met (the lists in turn, each walked from its newest message to its oldest). A
// message that `filters` hides (when given and switched on) is passed over. One pass over the
// messages and a partial sort of them; `picked` is reused.
void PickNewestMessages(std::span<const TMessages* const> lists, std::size_t count, const TViewFilters* filters,
                        std::vector<TPickedMessage>& picked);

// The design of a message row by the message's priority: 2 a user warning, 3 an error.
int MessageDesign(std::int32_t priority) noexcept;

// One computer whose messages are shown.
struct TMessagesComputer
{
    std::uint64_t id = 0;
    std::string_view name;
    std::string_view host; // "---" without host information
    const TMessages* messages = nullptr;
};

// What a rebuild of the messages view reads.
struct TMessagesInput
{
    std::vector<TMessagesComputer> computers;
    const TViewFilters* filters = nullptr;
    std::size_t count = 1000;     // the messages shown at most
    std::int32_t localOffset = 0; // this machine's seconds east of UTC, for the dates

    static TMessagesInput From(const TViewContext& context);
};

// The pure part of the messages view: the newest messages of the input's computers, one row each,
// written oldest first.
class TMessagesBuilder final : public TGridBuilder
{
public:
    void SetInput(TMessagesInput input) { m_input = std::move(input); }
    const TMessagesInput& Input() const { return m_input; }

    void Fill(TGridModel& grid) override;
    int Rows() const { return m_rows; }
    // The row record of the newest message of the last rebuild (compare only: it may be gone).
    const TData* Newest() const { return m_newest; }

private:
    TMessagesInput m_input;
    std::vector<const TMessages*> m_lists;
    std::vector<TPickedMessage> m_picked;
    int m_rows = 0;
    const TData* m_newest = nullptr;
    char m_digits[16]{};
};

} // namespace hm
