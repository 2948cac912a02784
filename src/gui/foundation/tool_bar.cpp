#include "gui/foundation/tool_bar.h"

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

} // namespace hm
