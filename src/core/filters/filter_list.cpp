/*
 * Keeps an ordered list of named check marks with a hash index from name to position, and reads
 * and writes it as one ini section. Every step that moves or renames entries (Sort, Truncate,
 * NameByIndex) ends in Reindex so no index entry is stale; CheckAll, Invert and SetChecked leave
 * names in place and need none.
 */
#include "core/filters/filter_list.h"

#include "core/foundation/text_utils.h"
#include "core/settings/ini_file.h"

#include <algorithm>

namespace hm {

TFilterList::TFilterList(std::string section, bool addNone) : m_section(std::move(section)), m_addNone(addNone)
{}

int TFilterList::IndexOf(std::string_view name) const
{
    // The match is exact and case-sensitive; the view is copied to a string for the lookup.
    const auto found = m_index.find(std::string(name));
    return found == m_index.end() ? -1 : static_cast<int>(found->second);
}

bool TFilterList::Add(std::string_view name, bool checked)
{
    if (IndexOf(name) >= 0) {
        return false;
    }
    m_entries.push_back({std::string(name), checked});
    // The key is copied from the stored entry, and the new entry's position is size() - 1.
    m_index.emplace(m_entries.back().name, m_entries.size() - 1);
    return true;
}

void TFilterList::Clear()
{
    m_entries.clear();
    m_index.clear();
}

void TFilterList::Sort()
{
    // stable_sort keeps names that differ only in case in their previous order.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const TEntry& a, const TEntry& b) { return LessIgnoringCase(a.name, b.name); });
    Reindex();
}

void TFilterList::CheckAll()
{
    for (TEntry& entry : m_entries) {
        entry.checked = true;
    }
}

void TFilterList::Invert()
{
    for (TEntry& entry : m_entries) {
        entry.checked = !entry.checked;
    }
}

void TFilterList::Truncate(std::size_t count)
{
    if (count < m_entries.size()) {
        m_entries.resize(count);
        Reindex();
    }
}

void TFilterList::NameByIndex()
{
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        m_entries[i].name = std::to_string(i);
    }
    Reindex();
}

bool TFilterList::Passes(std::string_view name) const
{
    // An empty name looks up kNone, so an unchecked "---" hides items without a name.
    const int at = IndexOf(name.empty() ? kNone : name);
    return at < 0 || m_entries[static_cast<std::size_t>(at)].checked;
}

void TFilterList::Load(const TIniFile& ini)
{
    for (const std::string& key : ini.ReadSection(m_section)) {
        const std::string* value = ini.FindValue(m_section, key);
        // A missing value, or anything but exactly "1" such as "true" or "01", loads as unchecked.
        const bool checked = value != nullptr && *value == "1";
        const int at = IndexOf(key);
        if (at >= 0) {
            m_entries[static_cast<std::size_t>(at)].checked = checked;
        } else {
            Add(key, checked);
        }
    }
    if (m_addNone) {
        // Add ignores kNone when the section already held it, so the saved mark wins.
        Add(kNone, true);
    }
}

void TFilterList::Save(TIniFile& ini) const
{
    // Clearing first drops names no longer in the list.
    ini.ClearSection(m_section);
    for (const TEntry& entry : m_entries) {
        ini.WriteString(m_section, entry.name, entry.checked ? "1" : "0");
    }
}

void TFilterList::Reindex()
{
    m_index.clear();
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        m_index.emplace(m_entries[i].name, i);
    }
}

} // namespace hm
