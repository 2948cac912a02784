#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hm {

class TIniFile;

// One list of the view filters: names with a check mark, mirrored in one section of "filter.ini"
// as name=1 (shown) or name=0 (hidden). The marks are the live filter the views read.
class TFilterList
{
public:
    // The entry that stands for an empty name.
    static constexpr std::string_view kNone = "---";

    // `addNone`: the list always holds kNone (added checked when the section lacks it).
    TFilterList(std::string section, bool addNone);

    const std::string& Section() const { return m_section; }
    bool AddNone() const { return m_addNone; }

    std::size_t Count() const { return m_entries.size(); }
    bool Empty() const { return m_entries.empty(); }
    const std::string& Name(std::size_t index) const { return m_entries[index].name; }
    bool Checked(std::size_t index) const { return m_entries[index].checked; }
    void SetChecked(std::size_t index, bool checked) { m_entries[index].checked = checked; }
    // Position of the entry with exactly this name; -1 when none.
    int IndexOf(std::string_view name) const;

    // Appends an entry unless the name is listed already; true when it was added.
    bool Add(std::string_view name, bool checked);
    void Clear();
    // Case-insensitive (ASCII), stable.
    void Sort();
    void CheckAll();
    void Invert();
    // Keeps the first `count` entries.
    void Truncate(std::size_t count);
    // Renames every entry to its position ("0", "1", ...): the lists of states are kept by index.
    void NameByIndex();

    // The name test of the filters: false (hide) when the entry of `name` (kNone for an empty name)
    // exists and is unchecked. A name without an entry passes.
    bool Passes(std::string_view name) const;

    // Takes the section's lines in file order: a listed name takes the file's mark, any other is
    // appended; only "1" counts as checked. With AddNone, kNone is added checked when missing.
    void Load(const TIniFile& ini);
    // Replaces the section's lines with the list, in list order.
    void Save(TIniFile& ini) const;

private:
    struct TEntry
    {
        std::string name;
        bool checked = true;
    };
    void Reindex();

    std::string m_section;
    bool m_addNone;
    std::vector<TEntry> m_entries;
    std::unordered_map<std::string, std::size_t> m_index; // name -> position
};

} // namespace hm
