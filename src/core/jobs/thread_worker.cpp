#include "core/jobs/thread_worker.h"

#include "core/foundation/process.h"
#include "core/foundation/str_format.h"
#include "core/foundation/translate.h"
#include "core/log/logging.h"
#include "core/rpc/rpc_client.h"

#include <exception>
#include <string>

namespace hm {

namespace {

using namespace std::chrono_literals;

constexpr int kConnectionTimeout = 6000; // connect and read, milliseconds
// The connection may be busy with another job for the same computer; the wait for it is cut into
// slices so that a stop is seen.
constexpr auto kLockSlice = 100ms;

} // namespace

TThreadWorker::TThreadWorker(TJobID id, TJob job) : m_id(id), m_job(std::move(job))
{}

TThreadWorker::~TThreadWorker()
{
    RequestStop(srShutdown);
    Join();
}

void TThreadWorker::Start(TFinished finished)
{
    m_deadline = std::chrono::steady_clock::now() + m_job.Limit;
    m_thread = std::thread([this, finished = std::move(finished)] {
        NameThisThread("hm-job:" + m_job.Target.Name);
        finished(*this, Execute());
    });
}

void TThreadWorker::RequestStop(TStopReason reason) noexcept
{
    int none = srNone;
    m_reason.compare_exchange_strong(none, reason);
    m_stop.request_stop();
}

void TThreadWorker::Join()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

TJobResult TThreadWorker::Execute()
{
    TJobResult result;
    result.ID = m_id;
    result.Computer = m_job.Target.Name;
    TJobOutcome outcome;
    {
        std::stop_callback cancel(m_job.Cancel, [this] { RequestStop(srCancelled); });
        try {
            outcome = m_stop.stop_requested() ? StopOutcome() : RunOnConnection();
        } catch (const std::exception& e) {
            outcome = {false, StrFormat(_("An error occurred: %s"), e.what())};
        } catch (...) {
            outcome = {false, _("An unknown error occurred")};
        }
    }
    // A procedure that succeeded just before the stop keeps its success: the client did the work.
    if (!outcome.Success && m_stop.stop_requested()) {
        outcome = StopOutcome();
    }
    result.Success = outcome.Success;
    result.Text = std::move(outcome.Text);
    result.Completed = NowLocalDateTime();
    if (!result.Success && m_reason.load() != srCancelled) {
        LogAdd(result.Computer, result.Text, llError);
    }
    return result;
}

TJobOutcome TThreadWorker::RunOnConnection()
{
    const TJobTarget& target = m_job.Target;
    std::shared_ptr<TRpcClient> rpc = target.Rpc;
    if (!rpc) {
        // Not opened here: the connect may start only once a stop can break it off.
        rpc = std::make_shared<TRpcClient>(target.Host, target.Port, target.Password, false, kConnectionTimeout,
                                           kConnectionTimeout);
    }
    TRpcClient::TLock lock;
    while (!(lock = rpc->TryLockFor(kLockSlice)).owns_lock()) {
        if (m_stop.stop_requested()) {
            return StopOutcome();
        }
    }
    // Whatever the procedure did, the connection is left closed and usable for the next user.
    struct TRelease
    {
        TRpcClient& rpc;
        ~TRelease()
        {
            rpc.SetStayOpen(false);
            rpc.Close();
            rpc.ClearInterrupt();
        }
    } release{*rpc};
    std::stop_callback interrupt(m_stop.get_token(), [&rpc] { rpc->Interrupt(); });
    rpc->SetStayOpen(true);
    if (!rpc->Open()) {
        return {false, _("Couldn't connect to the BOINC client")};
    }
    TJobContext context(target, *rpc, m_stop.get_token());
    return m_job.Procedure ? m_job.Procedure(context) : TJobOutcome{true, {}};
}

TJobOutcome TThreadWorker::StopOutcome() const
{
    switch (m_reason.load()) {
    case srCancelled:
        return {false, _("cancelled")};
    case srLimit:
        return {false, StrFormat(_("Stopped at the time limit of %lld seconds"),
                                 static_cast<long long>(std::chrono::ceil<std::chrono::seconds>(m_job.Limit).count()))};
    default:
        return {false, _("Stopped as the program ends")};
    }
}

} // namespace hm
