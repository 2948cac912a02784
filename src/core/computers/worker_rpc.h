#pragma once

#include "core/jobs/thread_worker.h"

#include <memory>
#include <string>

namespace hm {

class TComputers;
class TRpcClient;

// Borrows the command connection of the first ready computer with a client of at least the given
// version, for checks that need any client at all (a project's or an account manager's web
// site). The connection stays open while the object lives. Made on the desktop's thread; the
// connection and the target may be handed to a job.
class TWorkerRpc
{
public:
    // -1 accepts any client version.
    TWorkerRpc(const TComputers& computers, double minimumVersion);
    ~TWorkerRpc();
    TWorkerRpc(const TWorkerRpc&) = delete;
    TWorkerRpc& operator=(const TWorkerRpc&) = delete;

    // None when no computer was suitable.
    const std::shared_ptr<TRpcClient>& Rpc() const { return m_target.Rpc; }
    const std::string& ComputerName() const { return m_target.Name; }
    const TJobTarget& Target() const { return m_target; }

private:
    TJobTarget m_target;
};

} // namespace hm
