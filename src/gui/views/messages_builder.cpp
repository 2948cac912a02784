/*
 * Merges several computers' message lists into one grid. PickNewestMessages chooses the newest
 * messages across every list, and Fill writes them oldest first, one row each, remembering the
 * last row written as the newest. TMessagesInput::From gathers the shown computers, the filter and
 * the limit on the count from the view context.
 */
#include "gui/views/messages_builder.h"

#include "core/computers/computers.h"
#include "core/filters/view_filters.h"
#include "core/foundation/time_utils.h"
#include "core/model/messages.h"
#include "core/settings/preferences.h"
#include "core/state/state_container.h"
#include "gui/views/view.h"

#include <algorithm>
#include <charconv>

namespace hm {

namespace {

constexpr int kDesignNormal = 0;
constexpr int kDesignWarning = 4;
constexpr int kDesignUserWarning = 23;

constexpr TGridColumn kColumns[] = {
    {colComputer, dtText, 80, Qt::AlignLeft},        {colHost, dtText, 80, Qt::AlignLeft},
    {colProject, dtText, 80, Qt::AlignLeft},         {colMessageTime, dtDateTimeHack, 136, Qt::AlignLeft},
    {colMessageID, dtInteger, 48, Qt::AlignHCenter}, {colMessageBody, dtText, 512, Qt::AlignLeft},
};

// Newest first; among equal times the one met first.
bool Newer(const TPickedMessage& a, const TPickedMessage& b) noexcept
{
    if (a.time != b.time) {
        return a.time > b.time;
    }
    return a.met < b.met;
}

} // namespace

std::span<const TGridColumn> MessagesColumns()
{
    return kColumns;
}

int MessageDesign(std::int32_t priority) noexcept
{
    switch (priority) {
    case 2:
        return kDesignUserWarning;
    case 3:
        return kDesignWarning;
    default:
        return kDesignNormal;
    }
}

void PickNewestMessages(std::span<const TMessages* const> lists, std::size_t count, const TViewFilters* filters,
                        std::vector<TPickedMessage>& picked)
{
    picked.clear();
    if (count == 0) {
        return;
    }
    const bool filtered = filters != nullptr && filters->UseFilter(fvMessages);
    std::uint32_t met = 0;
    for (std::uint32_t source = 0; source < lists.size(); ++source) {
        const TMessages* list = lists[source];
        if (list == nullptr) {
            continue;
        }
        // Counting down with i-- > 0 walks from the last index to 0 and does nothing for an empty
        // list, without the unsigned index wrapping below zero.
        for (std::size_t i = list->Count(); i-- > 0;) {
            const TMessageDesc& message = (*list)[i];
            if (filtered && filters->HideMessage(message)) {
                continue;
            }
            // met is numbered only for the messages that are kept, in walk order, which gives
            // Newer its tie-break.
            picked.push_back({&message, message.time, source, met++});
        }
    }
    // Example: 1200 picked and a count of 1000: nth_element puts the 1000th newest at index 999
    // with every newer one before it, the 200 older ones are erased, and only the remaining 1000
    // get a full sort.
    if (picked.size() > count) {
        const auto end = picked.begin() + static_cast<std::ptrdiff_t>(count);
        std::nth_element(picked.begin(), end - 1, picked.end(), Newer);
        picked.erase(end, picked.end());
    }
    std::sort(picked.begin(), picked.end(), Newer);
}

TMessagesInput TMessagesInput::From(const TViewContext& context)
{
    TMessagesInput input;
    input.filters = context.filters;
    // A negative MessageCount is clamped to 0, which shows no messages; without filters the
    // default count applies.
    input.count = context.filters != nullptr ? static_cast<std::size_t>(std::max(context.filters->MessageCount, 0))
                                             : static_cast<std::size_t>(kDefaultMessageCount);
    input.localOffset = LocalTimeOffsetAt(static_cast<std::int64_t>(context.now - kFileSecondsOffset));
    for (const TShownComputer& shown : ShownComputers(context)) {
        const TStateContainer& state = shown.state;
        const std::string_view host =
            state.host_info ? std::string_view(state.host_info->domain_name) : std::string_view("---");
        input.computers.push_back({shown.computer.ID(), shown.computer.Name(), host, &state.messages});
    }
    return input;
}

void TMessagesBuilder::Fill(TGridModel& grid)
{
    m_rows = 0;
    m_newest = nullptr;
    m_lists.clear();
    for (const TMessagesComputer& computer : m_input.computers) {
        // m_lists is built in the order of m_input.computers, so a picked message's source index
        // also indexes its computer.
        m_lists.push_back(computer.messages);
    }
    PickNewestMessages(m_lists, m_input.count, m_input.filters, m_picked);
    // Oldest first.
    for (auto it = m_picked.rbegin(); it != m_picked.rend(); ++it) {
        const TMessageDesc& message = *it->message;
        const TMessagesComputer& computer = m_input.computers[it->source];
        TData& row = grid.NextRow();
        row.Design = MessageDesign(message.priority);
        row.SetTexts(mcComputer, computer.name);
        row.SetObject(mcComputer, computer.id);
        row.SetTexts(mcHost, computer.host);
        row.SetTexts(mcProject, message.project.empty() ? std::string_view("---") : std::string_view(message.project));
        row.SetFloat(mcTime, UnixToDateTime(message.time, m_input.localOffset));
        row.SetInt(mcTime, message.seqno);
        row.SetInt(mcID, message.seqno);
        // The text spans only the characters to_chars wrote into the member buffer.
        const auto digits = std::to_chars(m_digits, m_digits + sizeof m_digits, message.seqno);
        row.SetTexts(mcID, std::string_view(m_digits, static_cast<std::size_t>(digits.ptr - m_digits)));
        row.SetTexts(mcBody, message.body);
        m_newest = &row;
        ++m_rows;
    }
}

} // namespace hm
