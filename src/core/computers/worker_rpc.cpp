/*
 * Picks the first ready computer of at least the given version and keeps its command connection
 * open for the object's lifetime, switching stay-open on in the constructor and off in the
 * destructor.
 */
#include "core/computers/worker_rpc.h"

#include "core/computers/computers.h"
#include "core/rpc/rpc_client.h"

namespace hm {

TWorkerRpc::TWorkerRpc(const TComputers& computers, double minimumVersion)
{
    const TComputer* computer = computers.FirstReady(minimumVersion);
    if (computer == nullptr) {
        return;
    }
    m_target = computer->JobTarget();
    if (m_target.Rpc) {
        m_target.Rpc->SetStayOpen(true);
    }
}

TWorkerRpc::~TWorkerRpc()
{
    if (m_target.Rpc) {
        m_target.Rpc->SetStayOpen(false);
    }
}

} // namespace hm
