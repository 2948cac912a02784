#pragma once

#include "core/log/logging.h"

#include <mutex>
#include <string>
#include <vector>

namespace hm::test {

// Collects program-log notices while it lives (installed as the program-wide sink).
class TLogCollector : public TLogSink
{
public:
    struct Line
    {
        std::string computer;
        std::string text;
        int level = 0;
    };

    TLogCollector();
    ~TLogCollector() override;

    void Add(std::string_view computer, std::string_view text, int level) noexcept override;

    std::vector<Line> Lines() const;
    // True when some line contains `part`.
    bool Contains(const std::string& part) const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
    TLogSink* m_previous = nullptr;
};

} // namespace hm::test
