#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace hm {

class TLog;
class TProgram;

// The collector's work between signals: the computers' per-second update (merging what the
// refresh threads fetched and logging finished tasks, exactly as the desktop does), a reload
// when "computers.ini" changes, and the program log written to a stream. The metrics are
// rendered under the same lock as the update, so they never see a half-merged state.
class TCollector
{
public:
    TCollector(TProgram& program, TLog& log, std::FILE* notices = stderr);

    // Reads the computers and starts watching them.
    void Start();
    // One second's work.
    void Tick();
    // Stops every computer and reads "computers.ini" again.
    void Reload();
    std::string Metrics();
    // Writes the notices the log holds.
    void WriteNotices();

private:
    // The file's identity and last change; empty when it does not exist.
    std::string ComputersStamp() const;

    TProgram& m_program;
    TLog& m_log;
    std::FILE* m_notices;
    std::mutex m_mutex;
    std::string m_computersStamp;
};

} // namespace hm
