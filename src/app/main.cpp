#include "core/foundation/logging.h"
#include "core/foundation/version.h"
#include "gui/foundation/desktop_setup.h"
#include "gui/foundation/log_queue.h"
#include "gui/foundation/qt_text.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Before any thread starts: numbers in files and replies keep a full stop.
    hm::InitDesktop();
    hm::ParseDebugSwitches(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Hivemeter"));
    QApplication::setApplicationDisplayName(hm::Tr("Hivemeter"));
    QApplication::setApplicationVersion(QString::fromStdString(hm::ProgramVersion()));

    hm::TLogQueue log;
    hm::SetLogSink(&log);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("%1 %2").arg(hm::Tr("Hivemeter"), QApplication::applicationVersion()));
    window.setGeometry(100, 100, 800, 500);
    window.show();
    const int result = QApplication::exec();

    hm::SetLogSink(nullptr);
    return result;
}
