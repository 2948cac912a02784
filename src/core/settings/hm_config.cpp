/*
 * Program-specific storage layered on TIniFile. Grid column layouts and toolbar states go in as
 * opaque bytes, hex-encoded across numbered keys. Sort keys, window bounds, the main window state
 * and the tab order are plain keys. The readers fall back to the caller's or the struct's defaults
 * when a key is missing or unparsable, and nothing reaches disk until UpdateFile is called.
 */
#include "core/settings/hm_config.h"

#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"
#include "core/log/logging.h"
#include "core/settings/layout_grid.h"

namespace hm {

namespace {

constexpr const char* kProgram = "Program";
constexpr std::size_t kChunkBytes = 32;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Rejects an odd length or any non-hex digit. Bytes decoded before the failing pair stay appended,
// and ReadChunks then discards the whole result.
bool AppendHexBytes(std::string_view hex, std::string& bytes)
{
    if (hex.size() % 2 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

std::string HeaderSection(std::string_view name)
{
    return std::string(name) + "Header";
}

void LogReadError(std::string_view name)
{
    LogAdd({}, StrFormat(_("Couldn't read header of %s"), std::string(name).c_str()), llError);
}

void LogWriteError(std::string_view name)
{
    LogAdd({}, StrFormat(_("Couldn't write header of %s"), std::string(name).c_str()), llError);
}

} // namespace

// The mode goes to TIniFile, which passes it to the atomic write in UpdateFile.
THMConfig::THMConfig(std::string fileName) : TIniFile(std::move(fileName), 0600)
{}

// Also false when the file exists but cannot be read; TIniFile then refuses to save over it.
bool THMConfig::Load()
{
    m_existed = TIniFile::Load();
    return m_existed;
}

std::string THMConfig::ReadVersion() const
{
    return ReadString(kProgram, "Version", "");
}

void THMConfig::WriteVersion(std::string_view version)
{
    WriteString(kProgram, "Version", version);
}

void THMConfig::WriteChunks(std::string_view section, std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Clearing first drops chunks left over from a longer earlier value. For example, 70 bytes
    // gives (70 + 31) / 32 = 3 chunks of 32, 32 and 6 bytes, written as keys "1" to "3" with 64,
    // 64 and 12 hex digits. Empty input writes ChunkCount=0 and no chunks.
    ClearSection(section);
    const std::size_t count = (bytes.size() + kChunkBytes - 1) / kChunkBytes;
    WriteInteger(section, "ChunkCount", static_cast<std::int64_t>(count));
    for (std::size_t chunk = 0; chunk < count; ++chunk) {
        const auto part = bytes.substr(chunk * kChunkBytes, kChunkBytes);
        std::string hex;
        hex.reserve(part.size() * 2);
        for (const char c : part) {
            const auto byte = static_cast<unsigned char>(c);
            hex += kHex[byte >> 4];
            hex += kHex[byte & 15];
        }
        WriteString(section, std::to_string(chunk + 1), hex);
    }
}

std::optional<std::string> THMConfig::ReadChunks(std::string_view section) const
{
    if (!SectionExists(section)) {
        return std::nullopt;
    }
    // A missing or non-numeric count reads as -1 and fails. A count of 0 yields an empty string,
    // not nullopt. Chunk lengths are not checked against 32, only whether each one decodes.
    const std::int32_t count = ReadInteger(section, "ChunkCount", -1);
    if (count < 0) {
        return std::nullopt;
    }
    std::string bytes;
    for (std::int32_t chunk = 1; chunk <= count; ++chunk) {
        const std::string* hex = FindValue(section, std::to_string(chunk));
        if (hex == nullptr || !AppendHexBytes(*hex, bytes)) {
            return std::nullopt;
        }
    }
    return bytes;
}

// A missing section means no saved layout, so anything fits. An undecodable section is logged and
// also treated as fitting. Otherwise the saved header must have exactly the grid's current column
// count.
bool THMConfig::LayoutFits(const TLayoutGrid& grid, std::string_view name) const
{
    const auto section = HeaderSection(name);
    if (!SectionExists(section)) {
        return true;
    }
    const auto bytes = ReadChunks(section);
    const int columns = bytes ? grid.HeaderColumnCount(*bytes) : -1;
    if (columns < 0) {
        LogReadError(name);
        return true;
    }
    return columns == grid.ColumnCount();
}

// The sort keys are read even when the header is absent or fails to load, falling back to the
// grid's current values.
void THMConfig::LoadLayout(TLayoutGrid& grid, std::string_view name) const
{
    const auto section = HeaderSection(name);
    if (SectionExists(section)) {
        const auto bytes = ReadChunks(section);
        if (!bytes || !grid.LoadHeader(*bytes)) {
            LogReadError(name);
        }
    }
    grid.SetSortAscending(ReadBool(name, "SortDirection", grid.SortAscending()));
    grid.SetSortColumn(ReadInteger(name, "SortColumn", grid.SortColumn()));
}

void THMConfig::LoadLayoutEx(TLayoutGrid& grid, std::string_view name) const
{
    LoadLayout(grid, name);
    grid.SetSecondarySortAscending(ReadBool(name, "SecSortDirection", grid.SecondarySortAscending()));
    grid.SetSecondarySortColumn(ReadInteger(name, "SecSortColumn", grid.SecondarySortColumn()));
}

// If SaveHeader fails, the old header chunks stay in the file, yet the sort keys are still
// rewritten.
void THMConfig::SaveLayout(const TLayoutGrid& grid, std::string_view name)
{
    std::string bytes;
    if (grid.SaveHeader(bytes)) {
        WriteChunks(HeaderSection(name), bytes);
    } else {
        LogWriteError(name);
    }
    WriteBool(name, "SortDirection", grid.SortAscending());
    WriteInteger(name, "SortColumn", grid.SortColumn());
}

void THMConfig::SaveLayoutEx(const TLayoutGrid& grid, std::string_view name)
{
    SaveLayout(grid, name);
    WriteBool(name, "SecSortDirection", grid.SecondarySortAscending());
    WriteInteger(name, "SecSortColumn", grid.SecondarySortColumn());
}

void THMConfig::WriteToolbarState(std::string_view name, std::string_view bytes)
{
    WriteChunks("tb_" + std::string(name), bytes);
}

std::optional<std::string> THMConfig::ReadToolbarState(std::string_view name) const
{
    return ReadChunks("tb_" + std::string(name));
}

TMainWindowState THMConfig::ReadMainWindowState() const
{
    TMainWindowState state;
    // The empty prefix means the keys "Top", "Left", "Width" and "Height" of section "Program".
    state.Bounds = ReadWindowBounds("", state.Bounds);
    state.WindowState = ReadInteger(kProgram, "WindowState", wsNormal);
    // A stored state outside 0 to 2, such as 5, falls back to wsNormal. The split and tab values
    // are taken as stored.
    if (state.WindowState < wsNormal || state.WindowState > wsMaximized) {
        state.WindowState = wsNormal;
    }
    state.DiskOverallSplit = ReadInteger(kProgram, "DiskOverallSplit", state.DiskOverallSplit);
    state.DiskProjectsSplit = ReadInteger(kProgram, "DiskProjectsSplit", state.DiskProjectsSplit);
    state.Tab = ReadInteger(kProgram, "Tab", state.Tab);
    return state;
}

void THMConfig::WriteMainWindowState(const TMainWindowState& state, bool withBounds)
{
    if (withBounds) {
        WriteWindowBounds("", state.Bounds);
    }
    WriteInteger(kProgram, "WindowState", state.WindowState);
    WriteInteger(kProgram, "DiskOverallSplit", state.DiskOverallSplit);
    WriteInteger(kProgram, "DiskProjectsSplit", state.DiskProjectsSplit);
    WriteInteger(kProgram, "Tab", state.Tab);
}

// Each key falls back on its own, so a file holding only Width keeps the default height and
// position.
TWindowBounds THMConfig::ReadWindowBounds(std::string_view prefix, const TWindowBounds& defaults,
                                          bool withPosition) const
{
    const std::string p(prefix);
    TWindowBounds bounds = defaults;
    if (withPosition) {
        bounds.Top = ReadInteger(kProgram, p + "Top", defaults.Top);
        bounds.Left = ReadInteger(kProgram, p + "Left", defaults.Left);
    }
    bounds.Width = ReadInteger(kProgram, p + "Width", defaults.Width);
    bounds.Height = ReadInteger(kProgram, p + "Height", defaults.Height);
    return bounds;
}

void THMConfig::WriteWindowBounds(std::string_view prefix, const TWindowBounds& bounds, bool withPosition)
{
    const std::string p(prefix);
    if (withPosition) {
        WriteInteger(kProgram, p + "Top", bounds.Top);
        WriteInteger(kProgram, p + "Left", bounds.Left);
    }
    WriteInteger(kProgram, p + "Width", bounds.Width);
    WriteInteger(kProgram, p + "Height", bounds.Height);
}

std::vector<std::string> THMConfig::ReadTabOrder() const
{
    return ReadSection("tabs");
}

// The values are all -1 and are ignored on reading; only the key order counts. Clearing first
// makes the file order follow tabNames. A name repeated (ignoring ASCII case) keeps its first
// position.
void THMConfig::WriteTabOrder(const std::vector<std::string>& tabNames)
{
    ClearSection("tabs");
    for (const auto& name : tabNames) {
        WriteInteger("tabs", name, -1);
    }
}

} // namespace hm
