/*
 * Job procedures that move a cc_config between the configuration editor and a client over RPC.
 * ReadClientConfig returns the client's configuration text as its outcome, and WriteClientConfig
 * builds a procedure that sends a document and then has the client read it.
 */
#include "core/clientconfig/config_jobs.h"

#include "core/foundation/translate.h"
#include "core/rpc/command_requests.h"

namespace hm {

TJobOutcome ReadClientConfig(TJobContext& context)
{
    // An empty reply and a failed request look alike; neither has anything to load.
    std::string text = GetCcConfig(context.Rpc());
    // Any empty text counts as a failure, so the job reports an error rather than giving the
    // editor nothing to show.
    if (text.empty()) {
        return {false, _("Couldn't read the client configuration")};
    }
    return {true, std::move(text)};
}

TJobProcedure WriteClientConfig(std::string document)
{
    // The document is moved into the closure, so the procedure owns its copy and can run later on
    // the job queue's thread.
    return [document = std::move(document)](TJobContext& context) -> TJobOutcome {
        if (!SetCcConfig(context.Rpc(), document)) {
            return {false, _("The client did not accept the configuration")};
        }
        // A stop requested after the set skips read_cc_config and reports failure, though the
        // client already holds the new configuration.
        if (context.StopRequested() || !ReadCcConfig(context.Rpc())) {
            return {false, _("The client did not read its new configuration")};
        }
        return {true, {}};
    };
}

} // namespace hm
