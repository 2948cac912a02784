#pragma once

#include <QString>

class QAction;
class QMainWindow;
class QObject;
class QToolBar;

namespace hm {

// A text-only toolbar called `name` at the top of the window.
QToolBar* MakeToolbar(QMainWindow& window, const char* name, const QString& caption);

// An action called `name`; the hint, when there is one, is its tooltip and status text.
QAction* MakeAction(QObject* parent, const char* name, const QString& caption, const QString& hint = {});

} // namespace hm
