#pragma once

#include "core/foundation/desktop_hooks.h"

#include <string>

class QLocale;

namespace hm {

// Prepares the process for the desktop program. Call right after creating the QApplication and
// before any thread starts: numbers in files and replies are then read and written with a full
// stop whatever the user's locale (LC_NUMERIC "C"), the translations are set up (InitLanguage),
// and the core formats dates the way the user's locale writes them.
void InitDesktop(const std::string& language = {});

// The program's catalogues and Qt's own (the texts of its dialogs and buttons) in `language`, the
// preference; empty: the language of the environment. Needs the application object.
void InitLanguage(const std::string& language);

// The hooks of the core for a locale: its short date format (with four-digit years), a blank,
// its long time format (without the time zone).
TDesktopHooks DesktopHooksFor(const QLocale& locale);

} // namespace hm
