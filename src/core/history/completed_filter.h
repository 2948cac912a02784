#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hm {

// The completed view's column filters: one required value per column name. A line passes when
// each filtered column holds the required value, compared without regard to (ASCII) case and with
// the required value's surrounding blanks trimmed.
class TCompletedFilter
{
public:
    // Adds the entry name=value, or replaces the value of the name's entry.
    void SetFilter(std::string_view name, std::string_view value);
    void RemoveFilter(std::string_view name);
    // The entry exists with exactly that value (case counts).
    bool HasFilter(std::string_view name, std::string_view value) const;
    void Clear();
    bool Empty() const { return m_entries.empty(); }
    std::size_t Count() const { return m_entries.size(); }
    // The entries in the order they were added, as name and value.
    const std::vector<std::pair<std::string, std::string>>& Entries() const { return m_entries; }

    // The header line the lines are read against (set by every load of the history).
    const std::string& titles() const { return m_titles; }
    void SetTitles(std::string titles);

    // False when there are no titles or no entries; otherwise true when some entry's column holds
    // another value in the line. A column the titles do not name counts as empty.
    bool Rejects(std::string_view line) const;

private:
    void Resolve();

    std::vector<std::pair<std::string, std::string>> m_entries;
    std::string m_titles;
    // Per entry: its column's position in the titles (-1: none) and its trimmed value.
    std::vector<std::pair<long, std::string>> m_resolved;
};

} // namespace hm
