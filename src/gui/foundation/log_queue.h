#pragma once

#include "core/log/log.h"

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <vector>

namespace hm {

// The desktop's end of the program log: 100 ms after a notice arrives at the empty queue it takes
// the notices the log has queued (logged on any thread) and hands them out on the thread this
// object lives on (the desktop's); with nothing logged it never wakes. The log itself is the
// program's sink; this object only drains it, so there is one queue.
class TLogQueue : public QObject
{
    Q_OBJECT

public:
    explicit TLogQueue(TLog& log, QObject* parent = nullptr);
    ~TLogQueue() override;

    // Emits `drained` with the queued notices, oldest first, and answers their number. When the
    // log had to drop notices since the last call, a notice saying how many comes first. The
    // timer calls it; call it directly to drain at once (shutdown, tests). Only on this object's
    // thread.
    int Drain();
    void SetInterval(int milliseconds) { m_timer.setInterval(milliseconds); }
    bool DrainPending() const { return m_timer.isActive(); }

signals:
    void drained(const std::vector<hm::TLogNotice>& notices);

private:
    TLog& m_log;
    QTimer m_timer;
};

} // namespace hm
