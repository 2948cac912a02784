#pragma once

#include "core/jobs/batch_progress.h"

#include <QDialog>
#include <QTimer>
#include <chrono>
#include <functional>
#include <vector>

class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace hm {

class TThreadQueue;

// "Progress": a batch of jobs on the job queue, a row per computer with its job's status, the
// time spent against the batch's limit and how many jobs have ended. "&Close" is offered once
// every job has ended or the limit has passed. Closing it earlier (from the title bar) leaves the
// jobs running: they hold copies of what they need, and the window looks at nothing once closed.
class TProgressWindow : public QDialog
{
    Q_OBJECT

public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    // `queue` outlives the window.
    TProgressWindow(TThreadQueue& queue, std::vector<TBatchJob> jobs, QWidget* parent = nullptr);

    // For tests: the time the window goes by (the steady clock by default) and a shorter limit.
    void SetClock(TClock clock) { m_clock = std::move(clock); }
    void SetLimit(std::chrono::milliseconds limit) { m_progress.SetLimit(limit); }

    // What the timer does every 100 ms: takes in the results, updates the rows and bars, and ends
    // the batch when it is over.
    void Tick();
    const TBatchProgress& Progress() const { return m_progress; }
    bool Running() const { return m_timer.isActive(); }

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Show();

    TBatchProgress m_progress;
    TClock m_clock;
    QTimer m_timer;
    bool m_started = false;
    bool m_closed = false;
    QTreeWidget* m_grid;
    QProgressBar* m_elapsed;
    QProgressBar* m_overall;
    QPushButton* m_close;
};

} // namespace hm
