#include "gui/foundation/log_queue.h"

#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"

namespace hm {

TLogQueue::TLogQueue(TLog& log, QObject* parent) : QObject(parent), m_log(log)
{
    m_timer.setInterval(100);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { Drain(); });
    // The hook runs on the logging thread: it only posts the start of the timer to this thread.
    m_log.SetArrivalHook([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_timer.isActive()) {
                    m_timer.start();
                }
            },
            Qt::QueuedConnection);
    });
    // Notices logged before this queue existed.
    m_timer.start();
}

TLogQueue::~TLogQueue()
{
    m_log.SetArrivalHook({});
}

int TLogQueue::Drain()
{
    std::uint64_t dropped = 0;
    std::vector<TLogNotice> notices = m_log.TakeNotices(&dropped);
    if (dropped > 0) {
        TLogNotice lost;
        lost.time = notices.empty() ? std::chrono::system_clock::now() : notices.front().time;
        lost.text = StrFormat(_("%llu notices were lost"), static_cast<unsigned long long>(dropped));
        lost.level = llError;
        notices.insert(notices.begin(), std::move(lost));
    }
    const int count = static_cast<int>(notices.size());
    if (count > 0) {
        emit drained(notices);
    }
    return count;
}

} // namespace hm
