/*
 * Holds the filters as name/value entries in the order they were added. After each change to the
 * entries or to the header titles, it rebuilds a resolved list of column positions and trimmed
 * values, so Rejects only picks fields by position. SetTitles rebuilds only when the header text
 * differs.
 */
#include "core/history/completed_filter.h"

#include "core/foundation/text_utils.h"
#include "core/history/log_lines.h"

#include <algorithm>

namespace hm {

void TCompletedFilter::SetFilter(std::string_view name, std::string_view value)
{
    // Names compare exactly, so a later value for the same name replaces the entry in place and
    // keeps its position.
    const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.first == name; });
    if (found != m_entries.end()) {
        found->second = std::string(value);
    } else {
        m_entries.emplace_back(std::string(name), std::string(value));
    }
    Resolve();
}

void TCompletedFilter::RemoveFilter(std::string_view name)
{
    std::erase_if(m_entries, [&](const auto& e) { return e.first == name; });
    Resolve();
}

bool TCompletedFilter::HasFilter(std::string_view name, std::string_view value) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const auto& e) { return e.first == name && e.second == value; });
}

void TCompletedFilter::Clear()
{
    m_entries.clear();
    Resolve();
}

void TCompletedFilter::SetTitles(std::string titles)
{
    if (titles != m_titles) {
        m_titles = std::move(titles);
        Resolve();
    }
}

void TCompletedFilter::Resolve()
{
    std::vector<std::string_view> titles;
    SplitLogFields(m_titles, titles);
    m_resolved.clear();
    for (const auto& [name, value] : m_entries) {
        // A name missing from the titles resolves to -1, and Rejects reads that field as empty:
        // such an entry lets a line pass only when its trimmed value is empty.
        const auto found = std::find(titles.begin(), titles.end(), name);
        const long column = found == titles.end() ? -1 : static_cast<long>(found - titles.begin());
        m_resolved.emplace_back(column, std::string(TrimSpaces(value)));
    }
}

bool TCompletedFilter::Rejects(std::string_view line) const
{
    if (m_titles.empty() || m_entries.empty()) {
        return false;
    }
    for (const auto& [column, value] : m_resolved) {
        const std::string_view field =
            column < 0 ? std::string_view() : LogField(line, static_cast<std::size_t>(column));
        if (!EqualsIgnoringCase(field, value)) {
            return true;
        }
    }
    return false;
}

} // namespace hm
