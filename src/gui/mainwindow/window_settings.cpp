/*
 * Writes the main window's part of the settings and reads the toolbar state back. Saving writes
 * the view grids' layouts, the status grid's layout under "Status", the tab order and the version,
 * then the window state built on `previous`, then the toolbar state.
 */
#include "gui/mainwindow/window_settings.h"

#include "core/foundation/version.h"
#include "gui/grid/hivemeter_vst.h"
#include "gui/mainwindow/view_pages.h"

#include <QMainWindow>

namespace hm {

namespace {

// Section "tb_MainWindow".
constexpr const char* kToolbarState = "MainWindow";

} // namespace

void SaveWindowSettings(THMConfig& config, const QMainWindow& window, const TViewPages& pages,
                        const THivemeterVST& status, const TMainWindowState& previous)
{
    pages.SaveLayouts(config);
    config.SaveLayoutEx(status, "Status");
    config.WriteTabOrder(pages.TabOrder());
    config.WriteVersion(ProgramVersion());
    TMainWindowState state = previous;
    // A maximised or minimised window keeps the bounds it had when it was normal.
    const bool normal = !window.isMaximized() && !window.isMinimized();
    // Only a normal window updates Bounds; otherwise the bounds in `previous` stay, and `normal`
    // tells the writer which case this is.
    if (normal) {
        const QRect frame = window.geometry();
        state.Bounds = {frame.top(), frame.left(), frame.width(), frame.height()};
    }
    state.WindowState = window.isMaximized() ? wsMaximized : window.isMinimized() ? wsMinimized : wsNormal;
    // With no tabs, the index is -1 and is stored as 0.
    state.Tab = pages.currentIndex() < 0 ? 0 : pages.currentIndex();
    config.WriteMainWindowState(state, normal);
    config.WriteToolbarState(kToolbarState, window.saveState().toStdString());
}

bool RestoreToolbarState(const THMConfig& config, QMainWindow& window)
{
    const auto state = config.ReadToolbarState(kToolbarState);
    // This returns false both when nothing was saved and when restoreState rejects the stored
    // bytes.
    return state && window.restoreState(QByteArray::fromStdString(*state));
}

} // namespace hm
