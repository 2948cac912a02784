#pragma once

#include "core/settings/ini_file.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hm {

class TLayoutGrid;

// Where a window stands; sizes of windows that only keep a size leave Top and Left alone.
struct TWindowBounds
{
    int Top = 100;
    int Left = 100;
    int Width = 800;
    int Height = 500;
};

// How the main window was shown, as the settings store it.
enum TWindowShow : int
{
    wsNormal = 0,
    wsMinimized = 1,
    wsMaximized = 2,
};

// What the main window keeps in section "Program" besides the preferences.
struct TMainWindowState
{
    TWindowBounds Bounds;
    int WindowState = wsNormal; // a TWindowShow
    int DiskOverallSplit = 120;
    int DiskProjectsSplit = 120;
    int Tab = 0;
};

// "hivemeter.ini": the program's settings file in memory. Besides plain keys it stores the
// grids' column layouts, the toolbar and dock positions (opaque bytes of the desktop) and the
// windows' places. Written with mode 0600 because it holds the local client's password.
class THMConfig : public TIniFile
{
public:
    explicit THMConfig(std::string fileName);

    // Reads the file; remembers whether it existed (a first start has none).
    [[nodiscard]] bool Load();
    bool Existed() const { return m_existed; }

    // The program version that last wrote the file.
    std::string ReadVersion() const;
    void WriteVersion(std::string_view version);

    // Grid layouts, under `name` + "Header" (the header bytes) and `name` (the sort keys).
    bool LayoutFits(const TLayoutGrid& grid, std::string_view name) const;
    void LoadLayout(TLayoutGrid& grid, std::string_view name) const;
    void LoadLayoutEx(TLayoutGrid& grid, std::string_view name) const;
    void SaveLayout(const TLayoutGrid& grid, std::string_view name);
    void SaveLayoutEx(const TLayoutGrid& grid, std::string_view name);

    // Bytes kept as "ChunkCount" and the keys "1" upwards, each 32 bytes as upper-case hex.
    void WriteChunks(std::string_view section, std::string_view bytes);
    // nullopt when the section is missing or its chunks cannot be decoded.
    std::optional<std::string> ReadChunks(std::string_view section) const;

    // The desktop's toolbar and dock positions, in sections "tb_" + name.
    void WriteToolbarState(std::string_view name, std::string_view bytes);
    std::optional<std::string> ReadToolbarState(std::string_view name) const;

    TMainWindowState ReadMainWindowState() const;
    // The bounds only when `withBounds` (a maximised or minimised window keeps its normal ones).
    void WriteMainWindowState(const TMainWindowState& state, bool withBounds);
    // Keys `prefix` + "Top", "Left", "Width", "Height" of section "Program"; without
    // `withPosition` only the size.
    TWindowBounds ReadWindowBounds(std::string_view prefix, const TWindowBounds& defaults,
                                   bool withPosition = true) const;
    void WriteWindowBounds(std::string_view prefix, const TWindowBounds& bounds, bool withPosition = true);

    // The tab order: the key names of section "tabs" in file order.
    std::vector<std::string> ReadTabOrder() const;
    void WriteTabOrder(const std::vector<std::string>& tabNames);

private:
    bool m_existed = false;
};

} // namespace hm
