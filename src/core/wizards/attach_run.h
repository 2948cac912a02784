#pragma once

#include "core/jobs/job.h"
#include "core/model/account.h"
#include "core/wizards/wizard_requests.h"

#include <atomic>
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

inline constexpr int kAccountStepPolls = 60;
inline constexpr int kAttachStepPolls = 60;

struct TAccountStepResult
{
    std::vector<std::string> Lines;
    std::string Authenticator; // empty unless the account was created or verified
};

// create_account or lookup_account, then up to kAccountStepPolls polls. For a worker thread.
TAccountStepResult AccountStep(const TWizardIo& io, TRpcClient& rpc, const TAccountIn& account, bool creating,
                               const std::stop_token& stop, const std::function<void(int polls)>& progress = {});

// project_attach, then up to kAttachStepPolls polls; the memo lines of the outcome. For a worker
// thread. `errorNum` gets the final number.
std::vector<std::string> AttachStep(const TWizardIo& io, TRpcClient& rpc, const std::string& url,
                                    const std::string& authenticator, const std::stop_token& stop,
                                    std::int32_t& errorNum, const std::function<void(int polls)>& progress = {});

// What the attach wizard's run is given.
struct TAttachRunInput
{
    // url, address, user name (creation only) and password; the password stays in memory.
    TAccountIn Account;
    bool Creating = false;
    // The names of the checked computers, top to bottom.
    std::vector<std::string> Computers;
};

// The attach wizard's run: the account step through one client, then the attach on every chosen
// computer in turn, each a job on the queue. The desktop calls Tick on its timer and shows the
// memo lines and the two bars; nothing here waits.
class TAttachRun
{
public:
    TAttachRun(TComputers& computers, TThreadQueue& queue, TWizardIo io = {});
    // Cancels what still runs.
    ~TAttachRun();
    TAttachRun(const TAttachRun&) = delete;
    TAttachRun& operator=(const TAttachRun&) = delete;

    // Starts over: memo emptied, bars reset, the account step under way.
    void Start(TAttachRunInput input);
    // Takes in the step that ended and starts the next one.
    void Tick();
    // Stops the step under way at once; the run ends without "done.".
    void Cancel();
    bool Finished() const { return m_step == TStep::Done; }
    bool Running() const { return m_step == TStep::Account || m_step == TStep::Attach; }

    const std::vector<std::string>& Lines() const { return m_lines; }
    int OverallPosition() const { return m_overall; }
    int OverallMaximum() const { return static_cast<int>(m_input.Computers.size()) + 1; }
    int TaskPosition() const;
    int TaskMaximum() const { return m_step == TStep::Account ? kAccountStepPolls : kAttachStepPolls; }
    const std::string& Authenticator() const { return m_authenticator; }

private:
    enum class TStep
    {
        Idle,
        Account,
        Attach,
        Done,
    };
    struct TShared
    {
        std::atomic<int> polls{0};
        bool ran = false; // the procedure ran; written by the job before it ends
        std::vector<std::string> lines;
        std::string authenticator;
    };

    void StartAccountStep();
    // Queues the attach of the next checked computer that is found; ends the run after the last.
    void AttachNext();
    void Finish();
    std::optional<TJobResult> Ended();

    TComputers& m_computers;
    TThreadQueue& m_queue;
    TWizardIo m_io;
    TAttachRunInput m_input;
    TStep m_step = TStep::Idle;
    std::unique_ptr<TThreadPool> m_batch;
    std::shared_ptr<TShared> m_shared;
    std::optional<TJobID> m_job;
    std::size_t m_next = 0; // the next computer to attach
    bool m_taskFull = false;
    std::vector<std::string> m_lines;
    int m_overall = 0;
    std::string m_authenticator;
};

} // namespace hm
