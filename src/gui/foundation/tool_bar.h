#pragma once

#include <QString>

class QMainWindow;
class QToolBar;

namespace hm {

// A text-only toolbar called `name` at the top of the window.
QToolBar* MakeToolbar(QMainWindow& window, const char* name, const QString& caption);

} // namespace hm
