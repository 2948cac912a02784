/*
 * Drives the desktop for automated checks through environment variables. When a report file or a
 * screenshot file is named, a one-second timer calls Report. Report first switches to the named
 * tab, then rewrites the report with the window's state. Once the shown page has rows it counts
 * ticks: at the second it saves the window's screenshot and opens the named popup, and at the
 * fourth it saves that popup's screenshot beside the first. Without either file the hooks stay
 * idle, and the tab and popup names have no effect.
 */
#include "test_hooks.h"

#include "core/computers/computers.h"
#include "gui/commands/command_actions.h"
#include "gui/grid/hivemeter_vst.h"
#include "gui/mainwindow/main_actions.h"
#include "gui/mainwindow/main_window.h"
#include "gui/mainwindow/view_pages.h"
#include "gui/tray/status_window.h"
#include "gui/views/view.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>

namespace hm {

TTestHooks::TTestHooks(THivemeter& window)
    : m_window(window), m_reportFile(qEnvironmentVariable("HIVEMETER_TEST_REPORT")),
      m_screenshotFile(qEnvironmentVariable("HIVEMETER_TEST_SCREENSHOT")),
      m_popup(qEnvironmentVariable("HIVEMETER_TEST_POPUP")), m_tab(qEnvironmentVariable("HIVEMETER_TEST_TAB"))
{
    // Neither file named: the timer never starts, so Report never runs.
    if (m_reportFile.isEmpty() && m_screenshotFile.isEmpty()) {
        return;
    }
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &TTestHooks::Report);
    m_timer.start();
}

// Names of dialogs that run their own modal loop. An unknown name gives nullptr, and Report's last
// branch then opens nothing.
QAction* TTestHooks::ModalAction(const QString& name) const
{
    if (name == QLatin1String("computers")) {
        return m_window.Actions().actComputersDialog;
    }
    if (name == QLatin1String("preferences")) {
        return m_window.Actions().actPreferencesDialog;
    }
    if (name == QLatin1String("config")) {
        return m_window.CommandActions().actConfigDialog;
    }
    if (name == QLatin1String("attach")) {
        return m_window.CommandActions().actAttachProjectWizard;
    }
    if (name == QLatin1String("accountmanager")) {
        return m_window.CommandActions().actAccountManagerWizard;
    }
    return nullptr;
}

void TTestHooks::Report()
{
    // The tab is switched on the first tick only: the name is cleared whether or not a page
    // matched. If several pages share the caption, the last one is shown.
    if (!m_tab.isEmpty()) {
        for (const auto& page : m_window.Pages().Views()) {
            if (page->Caption() == m_tab) {
                m_window.Pages().setCurrentWidget(page->Widget());
            }
        }
        m_tab.clear();
    }
    TView* view = m_window.Pages().ActiveView();
    // A page without a grid (the disk tab) counts as one row once it is shown.
    const int rows = view == nullptr ? 0 : view->Grid() != nullptr ? view->Grid()->Model().RowCount() : 1;
    // The report is rewritten on every tick, so it follows the window's state.
    if (!m_reportFile.isEmpty()) {
        int online = 0;
        const TComputers& computers = m_window.Computers();
        for (std::size_t i = 0; i < computers.Count(); ++i) {
            online += computers.Items(i)->Online() ? 1 : 0;
        }
        QString text;
        text += QStringLiteral("pid=%1\n").arg(QCoreApplication::applicationPid());
        text += QStringLiteral("visible=%1\n").arg(m_window.isVisible() ? 1 : 0);
        text += QStringLiteral("computers=%1\n").arg(computers.Count());
        text += QStringLiteral("online=%1\n").arg(online);
        text += QStringLiteral("tab=%1\n").arg(view != nullptr ? view->Caption() : QString());
        text += QStringLiteral("summary=%1\n").arg(m_window.SummaryText());
        text += QStringLiteral("rows=%1\n").arg(rows);
        // The menu bar's titles and Qt's own Cancel caption tell the language the program speaks.
        QStringList menus;
        for (const QAction* menu : m_window.menuBar()->actions()) {
            menus << menu->text();
        }
        text += QStringLiteral("menus=%1\n").arg(menus.join(QLatin1Char('|')));
        // A Cancel button box is built only to read Qt's own, translated caption.
        const QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        text += QStringLiteral("cancel=%1\n").arg(buttons.button(QDialogButtonBox::Cancel)->text());
        // Written to a temporary file and renamed on commit, so a reader never sees half a report.
        // A file that can't be opened skips this tick's report.
        QSaveFile file(m_reportFile);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text.toUtf8());
            file.commit();
        }
    }
    // Ticks count only while the page has rows, so the screenshot waits for data however long the
    // computers take.
    if (m_screenshotFile.isEmpty() || rows == 0) {
        return;
    }
    ++m_rowsSeenTicks;
    // The popup opens after the window's screenshot, so it doesn't appear in that screenshot; its
    // own screenshot comes two counted ticks later, at the fourth.
    if (m_rowsSeenTicks == 2) {
        m_window.grab().save(m_screenshotFile, "PNG");
        if (m_popup == QLatin1String("status")) {
            m_window.StatusWindow().Popup();
            m_popupWindow = &m_window.StatusWindow();
        } else if (m_popup == QLatin1String("about") || m_popup == QLatin1String("addresses") ||
                   m_popup == QLatin1String("versions")) {
            (m_popup == QLatin1String("about")       ? m_window.Actions().actAboutDialog
             : m_popup == QLatin1String("addresses") ? m_window.Actions().actShowAddresses
                                                     : m_window.Actions().actClientDialog)
                ->trigger();
            // These dialogs are taken as the active modal widget right after their action is
            // triggered.
            m_popupWindow = QApplication::activeModalWidget();
        } else if (m_popup == QLatin1String("statistics")) {
            m_window.Actions().actStatistics->trigger();
            for (QWidget* window : QApplication::topLevelWidgets()) {
                // The statistics window is found by class name among the top-level widgets; if
                // several match, the last one is kept.
                if (window->inherits("hm::TStatisticsWindow")) {
                    m_popupWindow = window;
                }
            }
        } else if (QAction* modal = ModalAction(m_popup)) {
            // A modal dialog of its own event loop: opened after this tick returns.
            QTimer::singleShot(0, &m_window, [modal] { modal->trigger(); });
        }
    } else if (m_rowsSeenTicks == 4) {
        // The modal dialogs opened through ModalAction leave m_popupWindow empty, so the active
        // modal widget at this tick is used; if there is none, no popup screenshot is saved.
        QWidget* popup = m_popupWindow != nullptr ? m_popupWindow : QApplication::activeModalWidget();
        if (popup != nullptr) {
            popup->grab().save(m_screenshotFile + QStringLiteral(".popup.png"), "PNG");
        }
    }
}

} // namespace hm
