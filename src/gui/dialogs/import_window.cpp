/*
 * Runs a CSV log import on a worker thread and shows it in a dialog. The worker reports only
 * through callbacks that write TImportShared under its mutex: queued text lines, a count of
 * overall steps, the current task's position and total, and a pending question. A 50 ms timer on
 * the window's thread drains that state in Poll and answers questions while the worker sleeps on a
 * condition variable. The destructor cancels, wakes and joins the worker, so the thread never
 * outlives the shared state it holds by reference.
 */
#include "gui/dialogs/import_window.h"

#include "core/foundation/translate.h"
#include "core/history/log_import.h"
#include "gui/foundation/asker.h"
#include "gui/foundation/qt_text.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace hm {

// What the import thread and the window share. The thread only writes here; the window reads on
// its timer, so a million lines cost a few repaints, not a million events.
struct TImportShared
{
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<std::string> lines; // memo lines not yet shown
    // Raised once per overallStep callback; Poll clamps it to the bar's maximum of the file count
    // plus one.
    int overallSteps = 0;
    std::int64_t taskPosition = 0;
    std::int64_t taskTotal = 0;
    std::optional<std::string> question; // waiting for the window
    // Written only by Poll and cleared by the worker before each new question, so a stale answer
    // cannot satisfy a later one.
    std::optional<bool> answer;
    // Set together with summary under the mutex once ImportLogs returns; Poll joins the thread
    // only after seeing it.
    bool done = false;
    TImportSummary summary;
    // Atomic so the worker's cancelled callback reads it without the lock; it is also part of the
    // wait predicate in ask.
    std::atomic<bool> cancelled{false};
    std::thread thread;
};

TImportWindow::TImportWindow(std::vector<std::string> files, std::string logFolder, TAsker& asker, QWidget* parent)
    : QDialog(parent), m_files(std::move(files)), m_logFolder(std::move(logFolder)), m_asker(asker),
      m_shared(std::make_shared<TImportShared>())
{
    setObjectName(QStringLiteral("frmImport"));
    setWindowTitle(Tr("Import CSV logs"));
    memoProgress = new QPlainTextEdit(this);
    memoProgress->setObjectName(QStringLiteral("memoProgress"));
    memoProgress->setReadOnly(true);
    memoProgress->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoProgress->setPlainText(Tr("After a click on the Start button the selected files will be read, the logged "
                                  "results converted and new logs files will be created in the current log folder."));
    memoProgress->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    barOverall = new QProgressBar(this);
    barOverall->setObjectName(QStringLiteral("barOverall"));
    // The range is the file count plus one; Poll also forces the bar to its maximum when it sees
    // the end.
    barOverall->setRange(0, int(m_files.size()) + 1);
    barOverall->setValue(0);
    barTask = new QProgressBar(this);
    barTask->setObjectName(QStringLiteral("barTask"));
    barTask->setRange(0, 1);
    barTask->setValue(0);
    btnStart = new QPushButton(Tr("Start"), this);
    btnStart->setObjectName(QStringLiteral("actImport"));
    btnCancel = new QPushButton(Tr("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnStart);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memoProgress, 1);
    layout->addWidget(barOverall);
    layout->addWidget(barTask);
    layout->addLayout(buttons);
    resize(520, 360);

    m_poll = new QTimer(this);
    m_poll->setInterval(50);
    connect(m_poll, &QTimer::timeout, this, &TImportWindow::Poll);
    connect(btnStart, &QPushButton::clicked, this, &TImportWindow::Start);
    // Until the import finishes this button cancels; after that Poll has relabelled it Ok and it
    // accepts.
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        if (m_finished) {
            accept();
        } else {
            Cancel();
        }
    });
}

TImportWindow::~TImportWindow()
{
    // Cancel and notify before joining: a worker blocked in ask would otherwise wait forever for
    // an answer the window being destroyed cannot give.
    m_shared->cancelled = true;
    m_shared->answered.notify_all();
    if (m_shared->thread.joinable()) {
        m_shared->thread.join();
    }
}

void TImportWindow::Start()
{
    // Start runs once; a second click or call returns here, so at most one thread is ever created.
    if (m_started) {
        return;
    }
    m_started = true;
    btnStart->setEnabled(false);
    memoProgress->clear();
    m_poll->start();
    TImportShared& shared = *m_shared;
    // Files and folder are copied into the lambda so the thread never reads the window's members;
    // shared is taken by reference and stays valid because the destructor joins before m_shared is
    // released.
    shared.thread = std::thread([&shared, files = m_files, folder = m_logFolder] {
        TImportCallbacks callbacks;
        callbacks.say = [&shared](const std::string& text) {
            std::lock_guard lock(shared.mutex);
            shared.lines.push_back(text);
        };
        callbacks.overallStep = [&shared] {
            std::lock_guard lock(shared.mutex);
            ++shared.overallSteps;
        };
        callbacks.taskProgress = [&shared](std::int64_t position, std::int64_t total) {
            std::lock_guard lock(shared.mutex);
            shared.taskPosition = position;
            shared.taskTotal = total;
        };
        callbacks.ask = [&shared](const std::string& question) {
            std::unique_lock lock(shared.mutex);
            shared.answer.reset();
            shared.question = question;
            // The worker wakes on an answer or on cancel; a cancel with no answer makes value_or
            // return false.
            shared.answered.wait(lock, [&shared] { return shared.answer.has_value() || shared.cancelled; });
            shared.question.reset();
            return shared.answer.value_or(false);
        };
        callbacks.cancelled = [&shared] { return shared.cancelled.load(); };
        const TImportSummary summary = ImportLogs(files, folder, callbacks);
        // Summary and done are written under one lock, so Poll never sees done with an old
        // summary.
        std::lock_guard lock(shared.mutex);
        shared.summary = summary;
        shared.done = true;
    });
}

void TImportWindow::Cancel()
{
    m_shared->cancelled = true;
    m_shared->answered.notify_all();
    // Before the end, Cancel also closes the window; the import stops between two lines.
    reject();
}

bool TImportWindow::Running() const
{
    std::lock_guard lock(m_shared->mutex);
    // True only between Start and the worker's last write, even if Poll has not yet joined the
    // thread.
    return m_started && !m_shared->done;
}

QString TImportWindow::Memo() const
{
    return memoProgress->toPlainText();
}

void TImportWindow::Poll()
{
    std::vector<std::string> lines;
    std::optional<std::string> question;
    bool done = false;
    std::size_t written = 0;
    {
        std::lock_guard lock(m_shared->mutex);
        // Read in the same locked block as done, so the count used in the final message is the one
        // written with the summary.
        written = m_shared->summary.linesWritten;
        // Swapping takes every queued line at once and leaves the worker an empty vector to fill.
        lines.swap(m_shared->lines);
        barOverall->setValue(std::min(barOverall->maximum(), m_shared->overallSteps));
        if (m_shared->taskTotal > 0) {
            // Scaled to the bar's int range whatever the file's size.
            barTask->setRange(0, 1000);
            // Scaled per mille: position 250 of total 1000 gives 250; a position past the total is
            // clamped to 1000.
            barTask->setValue(int(std::min<std::int64_t>(1000, m_shared->taskPosition * 1000 / m_shared->taskTotal)));
        }
        // A question already answered but not yet picked up by the worker is not asked a second
        // time.
        if (m_shared->question && !m_shared->answer) {
            question = m_shared->question;
        }
        done = m_shared->done;
    }
    for (const std::string& line : lines) {
        memoProgress->appendPlainText(ToQString(line));
    }
    if (question) {
        m_poll->stop(); // the question is modal: no second one from this timer meanwhile
        // Confirm runs on the window's thread while the worker sits in ask waiting for this
        // answer.
        const bool yes = m_asker.Confirm(ToQString(*question));
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->answer = yes;
        }
        // Notified after the lock is released, so the woken worker can take the mutex at once.
        m_shared->answered.notify_all();
        m_poll->start();
        return;
    }
    if (done) {
        m_poll->stop();
        // Joined here once done is seen, so the destructor later finds the thread no longer
        // joinable.
        if (m_shared->thread.joinable()) {
            m_shared->thread.join();
        }
        m_finished = true;
        // The singular or plural text is chosen by the number of lines written.
        memoProgress->appendPlainText(QString::asprintf(
            TranslatePlural("Done: %zu new line in the log folder.", "Done: %zu new lines in the log folder.", written),
            written));
        barOverall->setValue(barOverall->maximum());
        barTask->setValue(barTask->maximum());
        btnCancel->setText(Tr("Ok"));
    }
}

} // namespace hm
