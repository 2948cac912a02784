#pragma once

#include "core/jobs/job.h"
#include "core/wizards/wizard_requests.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace hm {

class TComputers;
class TThreadPool;
class TThreadQueue;

// What the account-manager wizard does; the numbers are those of its radio buttons.
enum class TAcctMgrMode
{
    Attach = 0,
    Detach = 1,
    Update = 2,
};

enum class TAcctMgrPage
{
    None = -1,
    Action,
    Website,
    Locations,
    Login,
    Finish,
};

// Where Next and Back lead from a page in a mode; None where they lead nowhere.
TAcctMgrPage AcctMgrNextPage(TAcctMgrPage page, TAcctMgrMode mode);
TAcctMgrPage AcctMgrBackPage(TAcctMgrPage page, TAcctMgrMode mode);

// A client without network answers "in progress" for ever, so joining has a limit too.
inline constexpr int kAcctMgrAttachPolls = 60;
inline constexpr int kAcctMgrUpdatePolls = 10;

// What the attach job sends. The password leaves the program only as the hash the client expects.
struct TAcctMgrLogin
{
    std::string Url;
    std::string Name;
    std::string Password;
};
// "hash:" and the MD5 of the password and the lower-cased name: the client takes it as the hash it
// would make itself.
std::string AcctMgrPasswordHash(const std::string& name, const std::string& password);

// The job bodies, for a worker thread; each answers the computer's result text, empty for a plain
// success.
TJobOutcome AcctMgrAttachBody(const TWizardIo& io, TRpcClient& rpc, const TAcctMgrLogin& login,
                              const std::stop_token& stop, int pollLimit = kAcctMgrAttachPolls);
TJobOutcome AcctMgrUpdateBody(const TWizardIo& io, TRpcClient& rpc, const std::stop_token& stop,
                              int pollLimit = kAcctMgrUpdatePolls);
TJobOutcome AcctMgrDetachBody(const TWizardIo& io, TRpcClient& rpc);

// One row of the progress grid.
struct TAcctMgrRow
{
    TJobID ID{};
    std::string Computer;
    // Copied in when the job's result is read, so it outlives the queue's copy.
    std::optional<std::string> Result;
};

// "aborted" once cancelled, else the result ("done" when empty), else "in progress".
std::string AcctMgrRowStatus(const TAcctMgrRow& row, bool cancelled);
// The progress page's subtitle.
std::string AcctMgrRunSubtitle(TAcctMgrMode mode, const std::string& managerName);
// How long the page waits for `jobs` jobs that run `parallel` at a time.
std::chrono::milliseconds AcctMgrWaitLimit(std::size_t jobs, int parallel);

// The account-manager wizard's run: one job per chosen computer, all queued at once; the desktop
// calls Tick on its timer until the run is over.
class TAcctMgrRun
{
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    // `pollLimit` 0: the mode's own.
    TAcctMgrRun(TComputers& computers, TThreadQueue& queue, TWizardIo io = {}, TClock clock = {}, int pollLimit = 0);
    // Cancels what still runs.
    ~TAcctMgrRun();
    TAcctMgrRun(const TAcctMgrRun&) = delete;
    TAcctMgrRun& operator=(const TAcctMgrRun&) = delete;

    // Queues the jobs for the named computers that are found, top to bottom.
    void Start(TAcctMgrMode mode, const TAcctMgrLogin& login, const std::vector<std::string>& computers);
    // Copies in the results that are there; true when a row changed.
    bool Tick();
    void Cancel();
    bool Cancelled() const;
    // Every row has its result, or the wait is over.
    bool Finished() const;

    const std::vector<TAcctMgrRow>& Rows() const { return m_rows; }
    std::string Status(std::size_t row) const { return AcctMgrRowStatus(m_rows[row], Cancelled()); }
    int DoneCount() const;
    std::chrono::milliseconds WaitLimit() const { return m_waitLimit; }
    std::chrono::milliseconds Waited() const;

private:
    TComputers& m_computers;
    TThreadQueue& m_queue;
    TWizardIo m_io;
    TClock m_clock;
    int m_pollLimit;
    std::unique_ptr<TThreadPool> m_batch;
    std::vector<TAcctMgrRow> m_rows;
    std::chrono::steady_clock::time_point m_queued{};
    std::chrono::milliseconds m_waitLimit{0};
};

} // namespace hm
