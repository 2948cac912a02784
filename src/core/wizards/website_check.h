#pragma once

#include "core/jobs/job.h"
#include "core/model/project_config.h"
#include "core/wizards/wizard_requests.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace hm {

class TComputers;
class TThreadPool;
class TThreadQueue;
class TWorkerRpc;

inline constexpr int kWebsitePolls = 30;

// What a client found at a project's or account manager's address.
struct TWebsiteOutcome
{
    bool Taken = false; // the client took the request
    TProjectConfig Config;
};

// get_project_config, then up to kWebsitePolls polls of its answer. For a worker thread.
TWebsiteOutcome CheckWebsite(const TWizardIo& io, TRpcClient& rpc, const std::string& url, const std::stop_token& stop,
                             const std::function<void(int polls)>& progress = {});

// A website check as a job on the queue, on the first ready computer with client 5 or later;
// the desktop looks at it on its timer.
class TWebsiteCheck
{
public:
    explicit TWebsiteCheck(TThreadQueue& queue, TWizardIo io = {});
    // Cancels a check that still runs.
    ~TWebsiteCheck();
    TWebsiteCheck(const TWebsiteCheck&) = delete;
    TWebsiteCheck& operator=(const TWebsiteCheck&) = delete;

    // False, with nothing started, when no computer can check.
    bool Start(const TComputers& computers, const std::string& url);
    // The computer that checks and its client version.
    const std::string& Computer() const { return m_computer; }
    double ClientVersion() const { return m_version; }
    bool Running() const { return m_job.has_value(); }
    // Polls sent so far.
    int Polls() const { return m_shared ? m_shared->polls.load() : 0; }
    // The outcome, once, when the job has ended; the check is then over.
    std::optional<TWebsiteOutcome> Collect();
    void Cancel();

private:
    struct TShared
    {
        std::atomic<int> polls{0};
        TWebsiteOutcome outcome; // written by the job before it ends
    };
    void Release();

    TThreadQueue& m_queue;
    TWizardIo m_io;
    std::unique_ptr<TThreadPool> m_batch;
    std::unique_ptr<TWorkerRpc> m_worker;
    std::shared_ptr<TShared> m_shared;
    std::optional<TJobID> m_job;
    std::string m_computer;
    double m_version = -1;
};

} // namespace hm
