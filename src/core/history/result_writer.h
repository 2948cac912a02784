#pragma once

#include "core/foundation/time_utils.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

namespace hm {

class TClientInfo;
class THostInfo;
class TNetStats;
class TRecordSet;
class TResult;
class TResultLogger;
class TResultLoggers;
class TTimeStats;

// Which result logs the writer writes.
enum TLogFlag : unsigned
{
    lfLog,      // logging on at all
    lfCSV,      // the daily CSV file
    lfXML,      // one XML dossier per finished task
    lfResult,   // reserved
    lfState,    // reserved
    lfWork,     // reserved
    lfProgress, // progress traces of running tasks
    lfDetails,  // verbose notices
};

struct TLogFlags
{
    unsigned Bits = 0;

    bool Has(TLogFlag flag) const noexcept { return (Bits >> flag) & 1u; }
    TLogFlags& Set(TLogFlag flag, bool on = true) noexcept
    {
        Bits = on ? Bits | (1u << flag) : Bits & ~(1u << flag);
        return *this;
    }
    friend bool operator==(const TLogFlags&, const TLogFlags&) = default;
};

// What one client's state offers the writer: its records and the single records the log lines
// carry, and the running tasks' remaining times for the progress traces.
struct TResultWriterInput
{
    TRecordSet& records;
    const THostInfo* host = nullptr;
    const TTimeStats* timeStats = nullptr;
    const TNetStats* netStats = nullptr;
    const TClientInfo* client = nullptr;
    std::function<double(const TResult&)> remainingTime;
};

// Writes one computer's finished tasks to the result logs of its log folder: a CSV line once per
// task (the logs of the last 7 days are asked first), an XML dossier and progress traces when
// asked to. Notices go to the program log under the computer's name.
class TResultWriter
{
public:
    // None: the process's loggers (DefaultResultLoggers).
    explicit TResultWriter(TResultLoggers* loggers = nullptr);
    ~TResultWriter();

    void SetComputerName(std::string name) { m_computerName = std::move(name); }
    // What the next Write logs, and where.
    void SetLogging(TLogFlags flags, const std::string& logPath);
    TLogFlags Flags() const { return m_flags; }
    const std::string& LogPath() const { return m_logPath; }

    // Logs every task of `input` that is due at `now` (local) and marks it `logged`.
    void Write(const TResultWriterInput& input, TDateTime now);
    // Forgets the dossiers of tasks that `records` no longer holds.
    void Forget(const TRecordSet& records);

private:
    void Notice(const std::string& text) const;
    bool LogCsv(const TResultWriterInput& input, TResult& result, TDateTime now, bool folderExists);
    bool LogDossier(const TResultWriterInput& input, TResult& result, TDateTime now);
    void LogProgress(const TResultWriterInput& input, const TResult& result);

    TResultLoggers& m_loggers;
    std::string m_computerName;
    TLogFlags m_flags;
    std::string m_logPath;
    std::shared_ptr<TResultLogger> m_logger;
    // Tasks whose dossier is there: not looked for again.
    std::unordered_set<std::uint64_t> m_dossiers;
};

} // namespace hm
