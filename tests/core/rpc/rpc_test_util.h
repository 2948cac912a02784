#pragma once

#include "core/log/logging.h"
#include "peer/loopback.h"

namespace hm::test {

// Sets the debug switches for one test and puts them back after it.
class TScopedSwitches
{
public:
    TScopedSwitches(bool trace, bool dump) : m_trace(DebugSwitches().trace.load()), m_dump(DebugSwitches().dump.load())
    {
        DebugSwitches().trace = trace;
        DebugSwitches().dump = dump;
    }
    ~TScopedSwitches()
    {
        DebugSwitches().trace = m_trace;
        DebugSwitches().dump = m_dump;
    }
    TScopedSwitches(const TScopedSwitches&) = delete;
    TScopedSwitches& operator=(const TScopedSwitches&) = delete;

private:
    bool m_trace;
    bool m_dump;
};

} // namespace hm::test
