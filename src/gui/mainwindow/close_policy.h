#pragma once

#include "core/settings/preference_types.h"

namespace hm {

// What asks the program to go away.
enum class TCloseRequest
{
    CloseWindow, // the window's close button or the window manager
    ExitAction,  // "Exit" from the menu or a toolbar
    SessionEnd,  // the session manager ends the session, or the process is told to terminate
};

// What the program does about it.
enum class TCloseOutcome
{
    HideToTray,  // the window goes to the notification area; nothing is asked
    AskThenExit, // "Exit program?"; No keeps the program running
    Exit,        // the shutdown runs at once
};

struct TCloseInputs
{
    bool CloseToTray = true;
    // Whether the desktop shows a notification area and the program has its icon there. Without
    // one, "close to tray" falls back to a normal close.
    bool TrayAvailable = false;
    TConfirmations Confirmations = TConfirmations::AllButNone();
};

// Whether exiting asks first: the exit confirmation is on and "don't ask at all" is not.
bool ExitNeedsConfirmation(TConfirmations confirmations);

TCloseOutcome DecideClose(TCloseRequest request, const TCloseInputs& inputs);

} // namespace hm
