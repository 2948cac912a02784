#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QAction;
class QWidget;

namespace hm {

class THivemeter;

// Hooks for the program's own smoke test and for the README's screenshot; nothing a user sets.
// HIVEMETER_TEST_REPORT=FILE: once a second the file is replaced by lines "key=value" telling
// what the window shows (process id, computers, how many are online, the tab, its count text
// and rows). HIVEMETER_TEST_SCREENSHOT=FILE: the window is saved as a PNG picture once the
// visible view has rows and a second has passed for painting. HIVEMETER_TEST_TAB=CAPTION: that
// tab is shown first. HIVEMETER_TEST_POPUP=status, about, addresses, versions, computers,
// preferences, config, attach, accountmanager or statistics opens that window then, and saves it
// to FILE with ".popup.png" appended.
class TTestHooks : public QObject
{
    Q_OBJECT

public:
    explicit TTestHooks(THivemeter& window);

private:
    void Report();
    // The action that opens a modal window named in HIVEMETER_TEST_POPUP; none for others.
    QAction* ModalAction(const QString& name) const;

    THivemeter& m_window;
    QString m_reportFile;
    QString m_screenshotFile;
    QString m_popup;
    QString m_tab;
    QWidget* m_popupWindow = nullptr;
    int m_rowsSeenTicks = 0;
    QTimer m_timer;
};

} // namespace hm
