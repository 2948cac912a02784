#pragma once

#include "core/foundation/desktop_hooks.h"

class QLocale;

namespace hm {

// Prepares the process for the desktop program. Call right after creating the QApplication and
// before any thread starts: numbers in files and replies are then read and written with a full
// stop whatever the user's locale (LC_NUMERIC "C"), the translation catalogues are bound, and the
// core formats dates the way the user's locale writes them.
void InitDesktop();

// The hooks of the core for a locale: its short date format (with four-digit years), a blank,
// its long time format (without the time zone).
TDesktopHooks DesktopHooksFor(const QLocale& locale);

} // namespace hm
