#pragma once

#include "core/foundation/logging.h"
#include "core/foundation/time_utils.h"

#include <mutex>
#include <string>
#include <vector>

#include <QObject>
#include <QTimer>

namespace hm {

// One program-log notice as the desktop shows it.
struct TLogNotice
{
    TDateTime time = 0; // local time when it was logged
    std::string computer;
    std::string text;
    int level = llNormal;
};

// The desktop's end of the program log: notices logged on any thread are queued and handed out
// on the thread this object lives on (the desktop's), every 100 ms. A downstream sink (the
// program log with its debug file) gets every notice at once, on the thread that logged it.
class TLogQueue : public QObject, public TLogSink
{
    Q_OBJECT

public:
    explicit TLogQueue(TLogSink* next = nullptr, QObject* parent = nullptr);
    ~TLogQueue() override;

    // Any thread.
    void Add(std::string_view computer, std::string_view text, int level) noexcept override;

    // Emits `drained` with the queued notices, oldest first; answers their number. The timer calls
    // it; call it directly to drain at once (shutdown, tests). Only on this object's thread.
    int Drain();
    void SetInterval(int milliseconds) { m_timer.setInterval(milliseconds); }

signals:
    void drained(const std::vector<hm::TLogNotice>& notices);

private:
    TLogSink* m_next;
    std::mutex m_mutex;
    std::vector<TLogNotice> m_queue;
    std::vector<TLogNotice> m_handing; // swapped with the queue so the lock is held only briefly
    QTimer m_timer;
};

} // namespace hm
