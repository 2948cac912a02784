/*
 * Decides what a close request leads to. A session end always exits at once. A window close hides
 * to the tray only when that is both wanted and possible. Everything else exits, asking first when
 * the exit confirmation applies.
 */
#include "gui/mainwindow/close_policy.h"

namespace hm {

bool ExitNeedsConfirmation(TConfirmations confirmations)
{
    return confirmations.Contains(cfExit) && !confirmations.Contains(cfNone);
}

TCloseOutcome DecideClose(TCloseRequest request, const TCloseInputs& inputs)
{
    switch (request) {
    case TCloseRequest::SessionEnd:
        return TCloseOutcome::Exit;
    case TCloseRequest::CloseWindow:
        if (inputs.CloseToTray && inputs.TrayAvailable) {
            return TCloseOutcome::HideToTray;
        }
        break;
    case TCloseRequest::ExitAction:
        break;
    }
    return ExitNeedsConfirmation(inputs.Confirmations) ? TCloseOutcome::AskThenExit : TCloseOutcome::Exit;
}

} // namespace hm
