/*
 * Creates toolbars and actions owned through their Qt parent, each with an object name so it can
 * be found by name; QMainWindow's saved state relies on toolbar names.
 */
#include "gui/foundation/tool_bar.h"

#include <QAction>
#include <QMainWindow>
#include <QToolBar>

namespace hm {

QToolBar* MakeToolbar(QMainWindow& window, const char* name, const QString& caption)
{
    auto* toolbar = new QToolBar(caption, &window);
    toolbar->setObjectName(QString::fromLatin1(name));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    window.addToolBar(Qt::TopToolBarArea, toolbar);
    return toolbar;
}

QAction* MakeAction(QObject* parent, const char* name, const QString& caption, const QString& hint)
{
    auto* action = new QAction(caption, parent);
    action->setObjectName(QString::fromLatin1(name));
    // An empty hint leaves the tooltip and status text unset.
    if (!hint.isEmpty()) {
        action->setToolTip(hint);
        action->setStatusTip(hint);
    }
    return action;
}

} // namespace hm
