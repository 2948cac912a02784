#pragma once

#include "gui/tray/status_rows.h"

#include <QIcon>

namespace hm {

// The tray icon's pictures (TTrayPicture), drawn so that they need no image files: a hexagon
// whose colour and mark tell the state of the watched tasks.
QIcon TrayPictureIcon(int picture);

// The program's icon: the installed one of the icon theme, else the same drawn here.
QIcon ProgramIcon();

// The status window's state icons (TStatusIcon), and its project icon.
QIcon StatusIconPicture(TStatusIcon icon);
QIcon ProjectPicture();

} // namespace hm
