/*
 * An in-memory INI store. SetText parses text into sections kept in file order, each holding its
 * lines. Both levels carry a map from the ASCII-lowercased name to a vector position, which gives
 * case-insensitive lookup. Reads and writes touch only memory; Text serialises with CRLF line ends
 * and UpdateFile writes the result atomically with the configured mode. Parsing drops comment
 * lines and blank lines, and keeps non-empty lines without '=' verbatim but unindexed. Because the
 * maps hold positions, every erase must be followed by reindexing.
 */
#include "core/settings/ini_file.h"

#include "core/foundation/file_io.h"
#include "core/foundation/numbers.h"
#include "core/foundation/text_utils.h"

#include <charconv>
#include <cmath>
#include <filesystem>

namespace hm {

namespace {

// Only ASCII letters fold, so names that differ in non-ASCII bytes stay distinct.
std::string Fold(std::string_view text)
{
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

// Keeps a written name or value from breaking into extra lines when the text is saved and parsed
// again.
std::string OneLine(std::string_view text)
{
    std::string line(text);
    for (char& c : line) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return line;
}

} // namespace

TIniFile::TIniFile(std::string fileName, mode_t mode) : m_fileName(std::move(fileName)), m_mode(mode)
{}

// A missing file clears the contents and leaves m_unreadable false, so the first save can create
// the file. A path that exists but cannot be read (anything symlink_status reports other than
// not_found) sets m_unreadable, which stops UpdateFile from overwriting it.
bool TIniFile::Load()
{
    const auto bytes = ReadWholeFile(m_fileName);
    if (!bytes) {
        Clear();
        std::error_code error;
        m_unreadable = !m_fileName.empty() && std::filesystem::symlink_status(m_fileName, error).type() !=
                                                  std::filesystem::file_type::not_found;
        return false;
    }
    m_unreadable = false;
    SetText(*bytes);
    return true;
}

void TIniFile::Clear()
{
    m_sections.clear();
    m_index.clear();
}

void TIniFile::SetText(std::string_view text)
{
    Clear();
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3); // a UTF-8 mark left by a Windows editor
    }
    TSection* current = nullptr;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        line = TrimSpaces(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';') {
            continue;
        }
        // A repeated section header, in any letter case, continues the first section, so its keys
        // merge into it.
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            const auto name = TrimSpaces(line.substr(1, line.size() - 2));
            current = FindSection(name);
            if (current == nullptr) {
                current = &AddSection(name);
            }
            continue;
        }
        // Lines before the first section header are dropped.
        if (current == nullptr) {
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            current->lines.push_back(TLine{std::string(line), {}, false});
            continue;
        }
        // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". A repeated key
        // overwrites the value but keeps the place of the first line.
        SetLine(*current, TrimSpaces(line.substr(0, equals)), TrimSpaces(line.substr(equals + 1)));
    }
}

// Section names and keys go out with their stored spelling, and a line without a value is written
// bare.
std::string TIniFile::Text() const
{
    std::string text;
    for (const auto& section : m_sections) {
        text += '[';
        text += section.name;
        text += "]\r\n";
        for (const auto& line : section.lines) {
            text += line.key;
            if (line.hasValue) {
                text += '=';
                text += line.value;
            }
            text += "\r\n";
        }
        text += "\r\n";
    }
    return text;
}

// Fails without writing when no file name was given or Load found the file unreadable.
bool TIniFile::UpdateFile() const
{
    return !m_fileName.empty() && !m_unreadable && WriteFileAtomic(m_fileName, Text(), m_mode);
}

TIniFile::TSection* TIniFile::FindSection(std::string_view section)
{
    const auto found = m_index.find(Fold(section));
    return found == m_index.end() ? nullptr : &m_sections[found->second];
}

const TIniFile::TSection* TIniFile::FindSection(std::string_view section) const
{
    const auto found = m_index.find(Fold(section));
    return found == m_index.end() ? nullptr : &m_sections[found->second];
}

// Does not check for an existing section: emplace would keep the old index entry while a second
// section was appended, so callers look the name up first.
TIniFile::TSection& TIniFile::AddSection(std::string_view section)
{
    m_index.emplace(Fold(section), m_sections.size());
    m_sections.push_back(TSection{std::string(section), {}, {}});
    return m_sections.back();
}

// emplace inserts the next line position only for a new folded key; for an existing key it returns
// that entry. Writing "TAB=2" over "Tab=1" therefore leaves the line "Tab=2".
void TIniFile::SetLine(TSection& section, std::string_view key, std::string_view value)
{
    const auto [found, added] = section.index.emplace(Fold(key), section.lines.size());
    if (added) {
        section.lines.push_back(TLine{std::string(key), std::string(value), true});
    } else {
        section.lines[found->second].value.assign(value);
    }
}

// Needed after a line is erased, since every later line's position shifts down by one.
void TIniFile::Reindex(TSection& section)
{
    section.index.clear();
    for (std::size_t i = 0; i < section.lines.size(); ++i) {
        if (section.lines[i].hasValue) {
            section.index.emplace(Fold(section.lines[i].key), i);
        }
    }
}

void TIniFile::ReindexSections()
{
    m_index.clear();
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        m_index.emplace(Fold(m_sections[i].name), i);
    }
}

bool TIniFile::SectionExists(std::string_view section) const
{
    return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const
{
    return FindValue(section, key) != nullptr;
}

std::vector<std::string> TIniFile::ReadSections() const
{
    std::vector<std::string> names;
    names.reserve(m_sections.size());
    for (const auto& section : m_sections) {
        names.push_back(section.name);
    }
    return names;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const
{
    std::vector<std::string> keys;
    if (const auto* found = FindSection(section)) {
        for (const auto& line : found->lines) {
            if (line.hasValue) {
                keys.push_back(line.key);
            }
        }
    }
    return keys;
}

// Erasing shifts the later sections, so the whole section index is rebuilt.
void TIniFile::EraseSection(std::string_view section)
{
    const auto found = m_index.find(Fold(section));
    if (found == m_index.end()) {
        return;
    }
    m_sections.erase(m_sections.begin() + static_cast<std::ptrdiff_t>(found->second));
    ReindexSections();
}

// Unlike EraseSection, keeps the section's place and name in the file.
void TIniFile::ClearSection(std::string_view section)
{
    if (auto* found = FindSection(section)) {
        found->lines.clear();
        found->index.clear();
    }
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key)
{
    auto* found = FindSection(section);
    if (found == nullptr) {
        return;
    }
    const auto line = found->index.find(Fold(key));
    if (line == found->index.end()) {
        return;
    }
    found->lines.erase(found->lines.begin() + static_cast<std::ptrdiff_t>(line->second));
    Reindex(*found);
}

// The pointer addresses the stored line text and can dangle after any write that adds or removes
// lines or sections.
const std::string* TIniFile::FindValue(std::string_view section, std::string_view key) const
{
    const auto* found = FindSection(section);
    if (found == nullptr) {
        return nullptr;
    }
    const auto line = found->index.find(Fold(key));
    return line == found->index.end() ? nullptr : &found->lines[line->second].value;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const
{
    const auto* value = FindValue(section, key);
    return value ? *value : std::string(fallback);
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t fallback) const
{
    const auto* value = FindValue(section, key);
    std::int32_t number = fallback;
    // A missing key, or any text ParseInt32 rejects, returns fallback.
    if (value == nullptr || !ParseInt32(*value, number)) {
        return fallback;
    }
    return number;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key, double fallback) const
{
    const auto* value = FindValue(section, key);
    if (value == nullptr) {
        return fallback;
    }
    std::string text = *value;
    // Files written under a locale with a decimal comma hold "0,15".
    if (text.find('.') == std::string::npos) {
        // Converted only when there is no '.' and exactly one comma. "0,15" becomes "0.15", while
        // "1,000,5" reaches ParseDouble unchanged.
        const auto comma = text.find(',');
        if (comma != std::string::npos && text.find(',', comma + 1) == std::string::npos) {
            text[comma] = '.';
        }
    }
    double number = fallback;
    if (!ParseDouble(text, number)) {
        return fallback;
    }
    return number;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const
{
    const auto* value = FindValue(section, key);
    std::int64_t number = 0;
    // Any non-zero integer is true. Text such as "true" is not a number and yields fallback.
    if (value == nullptr || !ParseInt64(*value, number)) {
        return fallback;
    }
    return number != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    // Section and key are trimmed to match SetText, which trims them on reading. The value is not
    // trimmed here, so its leading or trailing spaces are lost once the file is reloaded.
    const auto name = OneLine(TrimSpaces(section));
    auto* found = FindSection(name);
    if (found == nullptr) {
        found = &AddSection(name);
    }
    SetLine(*found, OneLine(TrimSpaces(key)), OneLine(value));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int64_t value)
{
    WriteString(section, key, FormatInt(value));
}

void TIniFile::WriteFloat(std::string_view section, std::string_view key, double value)
{
    if (!std::isfinite(value)) {
        value = 0; // not a number in this file's sense
    }
    char buffer[32];
    // to_chars without a format writes the shortest text that reads back to the same double. On
    // failure an empty value is written.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    WriteString(section, key, std::string_view(buffer, error == std::errc() ? end - buffer : 0));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

} // namespace hm
