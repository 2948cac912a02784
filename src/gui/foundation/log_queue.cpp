#include "gui/foundation/log_queue.h"

namespace hm {

TLogQueue::TLogQueue(TLogSink* next, QObject* parent) : QObject(parent), m_next(next)
{
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, [this] { Drain(); });
    m_timer.start();
}

TLogQueue::~TLogQueue() = default;

void TLogQueue::Add(std::string_view computer, std::string_view text, int level) noexcept
{
    if (m_next != nullptr) {
        m_next->Add(computer, text, level);
    }
    try {
        TLogNotice notice{NowLocalDateTime(), std::string(computer), std::string(text), level};
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(notice));
    } catch (...) {
        // Out of memory: the notice is lost, the program goes on.
    }
}

int TLogQueue::Drain()
{
    m_handing.clear();
    {
        const std::lock_guard lock(m_mutex);
        m_handing.swap(m_queue);
    }
    const int count = static_cast<int>(m_handing.size());
    if (count > 0) {
        emit drained(m_handing);
    }
    return count;
}

} // namespace hm
