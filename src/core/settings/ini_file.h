#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

namespace hm {

// An INI file held in memory: sections of key=value lines in file order, found regardless of
// (ASCII) case. A line splits at its first "="; blanks around key and value are dropped, as the
// files' Windows origin did. Sections and lines the program does not know are kept and written
// back; ";" comments and text before the first section are not. Of a key given twice in one
// section the last value counts (it keeps the first one's place); a section given twice is merged.
// Nothing reaches the disk until UpdateFile, which writes CR LF lines through a temporary file.
class TIniFile
{
public:
    // `mode` is the file mode of every write (0600 for files that hold passwords).
    explicit TIniFile(std::string fileName = {}, mode_t mode = 0644);

    const std::string& FileName() const { return m_fileName; }

    // Replaces the contents with the file's; false (and empty contents) when it cannot be read.
    // A file that is there but cannot be read (no permission, an I/O error) is never written
    // back in this run: its contents are unknown, not empty.
    [[nodiscard]] bool Load();
    // The last Load found the file but could not read it.
    bool Unreadable() const { return m_unreadable; }
    // Replaces the contents with the given text (CR LF or LF lines).
    void SetText(std::string_view text);
    // The contents as the file holds them: "[section]", its lines, an empty line; CR LF each.
    std::string Text() const;
    // False, writing nothing, when the file could not be read at Load.
    [[nodiscard]] bool UpdateFile() const;
    void Clear();

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // Section names in file order.
    std::vector<std::string> ReadSections() const;
    // Key names of one section in file order.
    std::vector<std::string> ReadSection(std::string_view section) const;
    void EraseSection(std::string_view section);
    // Removes the section's lines but keeps its place in the file.
    void ClearSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view key);

    // The stored text, or nullptr when the key is missing.
    const std::string* FindValue(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;
    // A missing key or a value that is not a decimal 32-bit integer gives `fallback`.
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t fallback) const;
    // A full stop, or a lone comma, as the decimal separator; anything else gives `fallback`.
    double ReadFloat(std::string_view section, std::string_view key, double fallback) const;
    // Any integer but 0 is true; a value that is not an integer gives `fallback`.
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;

    // Line breaks inside keys or values would split the line, so they are written as blanks.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int64_t value);
    // The shortest text that reads back as the same number, with a full stop.
    void WriteFloat(std::string_view section, std::string_view key, double value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

private:
    struct TLine
    {
        std::string key; // the whole line when it holds no "="
        std::string value;
        bool hasValue = true;
    };
    struct TSection
    {
        std::string name;
        std::vector<TLine> lines;
        std::unordered_map<std::string, std::size_t> index; // folded key -> line
    };

    TSection* FindSection(std::string_view section);
    const TSection* FindSection(std::string_view section) const;
    TSection& AddSection(std::string_view section);
    static void SetLine(TSection& section, std::string_view key, std::string_view value);
    static void Reindex(TSection& section);
    void ReindexSections();

    std::string m_fileName;
    mode_t m_mode;
    bool m_unreadable = false;
    std::vector<TSection> m_sections;
    std::unordered_map<std::string, std::size_t> m_index; // folded name -> section
};

} // namespace hm
