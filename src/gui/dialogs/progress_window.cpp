/*
 * Shows a modal grid of batch jobs, one row per computer, with a bar of elapsed time against the
 * limit and a bar of ended jobs against the total. The tracking itself lives in m_progress; the
 * window feeds it the steady clock on each 100 ms tick and copies its status texts and counts into
 * the widgets. The first show starts the tracking, and done stops the timer and sets m_closed so
 * no later tick reads the jobs.
 */
#include "gui/dialogs/progress_window.h"

#include "core/jobs/thread_queue.h"
#include "gui/foundation/qt_text.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace hm {

namespace {

using namespace std::chrono_literals;

constexpr auto kTickInterval = 100ms;

// Milliseconds clamped into int so any span fits a QProgressBar: 3,000,000,000 ms becomes INT_MAX
// and -5 ms becomes 0.
int BarValue(std::chrono::milliseconds span)
{
    return static_cast<int>(std::clamp<std::int64_t>(span.count(), 0, INT_MAX));
}

} // namespace

TProgressWindow::TProgressWindow(TThreadQueue& queue, std::vector<TBatchJob> jobs, QWidget* parent)
    : QDialog(parent), m_progress(std::move(jobs), TJobLookup::Of(queue)),
      m_clock([] { return std::chrono::steady_clock::now(); }), m_grid(new QTreeWidget(this)),
      m_elapsed(new QProgressBar(this)), m_overall(new QProgressBar(this)), m_close(new QPushButton(Tr("&Close"), this))
{
    setObjectName(QStringLiteral("TfrmThreadProgress"));
    setWindowTitle(Tr("Progress"));
    setModal(true);
    resize(420, 320);

    m_grid->setObjectName(QStringLiteral("gridProgress"));
    m_grid->setHeaderLabels({Tr("Computer"), Tr("Status")});
    m_grid->setRootIsDecorated(false);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setFocusPolicy(Qt::NoFocus);
    m_grid->header()->setStretchLastSection(true);
    m_grid->header()->resizeSection(0, 160);
    m_elapsed->setObjectName(QStringLiteral("pbElapsed"));
    m_elapsed->setTextVisible(false);
    m_overall->setObjectName(QStringLiteral("pbOverall"));
    m_overall->setFormat(QStringLiteral("%v / %m"));
    m_close->setObjectName(QStringLiteral("btnClose"));
    // Close stays disabled until a tick finds every job over.
    m_close->setEnabled(false);
    m_close->setDefault(true);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addWidget(m_elapsed);
    layout->addWidget(m_overall);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_close);
    layout->addLayout(buttons);

    m_timer.setInterval(kTickInterval);
    connect(&m_timer, &QTimer::timeout, this, &TProgressWindow::Tick);
}

void TProgressWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // showEvent can come again after a hide; the flag lets only the first one start the tracking.
    if (!m_started) {
        m_started = true;
        Show();
    }
}

void TProgressWindow::Show()
{
    m_progress.Start(m_clock());
    m_overall->setRange(0, static_cast<int>(m_progress.Total()));
    m_overall->setValue(0);
    // The elapsed bar runs from zero to the limit, both in clamped milliseconds.
    m_elapsed->setRange(0, BarValue(m_progress.Limit()));
    m_elapsed->setValue(0);
    for (const auto& row : m_progress.Rows()) {
        // Rows are added in the order of Rows(), so grid row i matches the index i that Tick
        // passes to StatusText.
        new QTreeWidgetItem(m_grid, {ToQString(row.computer), QString()});
    }
    // An immediate tick fills in the statuses; if every job is already over, the timer is never
    // started.
    Tick();
    if (!m_progress.Over()) {
        m_timer.start();
    }
}

void TProgressWindow::Tick()
{
    // A tick before the first show or after done does nothing.
    if (!m_started || m_closed) {
        return;
    }
    m_progress.Tick(m_clock());
    for (int i = 0; i < m_grid->topLevelItemCount(); ++i) {
        m_grid->topLevelItem(i)->setText(1, ToQString(m_progress.StatusText(static_cast<std::size_t>(i))));
    }
    m_overall->setValue(static_cast<int>(m_progress.Ended()));
    m_elapsed->setValue(BarValue(m_progress.Elapsed()));
    if (m_progress.Over()) {
        m_timer.stop();
        m_close->setEnabled(true);
        m_close->setFocus();
    }
}

void TProgressWindow::done(int result)
{
    // From here on the window looks at no job again.
    m_timer.stop();
    // Set after stopping the timer so that any tick still on its way returns before touching the
    // jobs.
    m_closed = true;
    QDialog::done(result);
}

} // namespace hm
