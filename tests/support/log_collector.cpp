/*
 * Installs itself as the program-wide log sink while it lives and puts the previous sink back when
 * it is destroyed. Each line added in between is kept under a mutex for tests to read or search.
 */
#include "support/log_collector.h"

namespace hm::test {

TLogCollector::TLogCollector() : m_previous(LogSink())
{
    SetLogSink(this);
}

TLogCollector::~TLogCollector()
{
    SetLogSink(m_previous);
}

void TLogCollector::Add(std::string_view computer, std::string_view text, int level) noexcept
{
    // Add is noexcept: if a copy or allocation throws, the line is dropped instead of propagating
    // into the logger.
    try {
        std::lock_guard lock(m_mutex);
        m_lines.push_back({std::string(computer), std::string(text), level});
    } catch (...) {
    }
}

std::vector<TLogCollector::Line> TLogCollector::Lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool TLogCollector::Contains(const std::string& part) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& line : m_lines) {
        if (line.text.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void TLogCollector::Clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

} // namespace hm::test
