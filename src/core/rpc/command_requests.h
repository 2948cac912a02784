#pragma once

#include "core/model/proxy_info.h"
#include "core/rpc/rpc_client.h"
#include "core/rpc/rpc_request.h"

#include <cstdint>
#include <string>
#include <string_view>

// The commands of the command actions, the dialogs and the client configuration editor. Each one
// holds the connection's mutex for its whole exchange; the desktop's thread takes it first with
// TryLockFor and a time-out, and the command then nests inside that hold. Values that the user
// typed or that a client reported travel XML-escaped; the client unescapes them. All answer
// true only when the client reported success, and never throw.
namespace hm {

// Detach, update, reset, suspend, resume, allow or stop work requests for a project; false
// without sending for any other kind. With a debug switch on, a trace line names the command.
bool ProjectOperation(TRpcClient& client, std::string_view projectUrl, std::int32_t kind);
// Suspend, resume or abort a task (ckSuspend, ckResume, ckAbort).
bool TaskOperation(TRpcClient& client, std::string_view projectUrl, std::string_view taskName, std::int32_t kind);
// Retry or abort a file transfer (ckRetry, ckAbort).
bool TransferOperation(TRpcClient& client, std::string_view projectUrl, std::string_view fileName, std::int32_t kind);

// The mode (TModeKind), for `durationSeconds` when above 0, else for good.
bool SetRunMode(TRpcClient& client, std::int32_t mode, std::int32_t durationSeconds = 0);
bool SetNetworkMode(TRpcClient& client, std::int32_t mode, std::int32_t durationSeconds = 0);

// Sends the whole record in the client's own layout: the client replaces all of its proxy
// settings with what it gets, so fields this program does not edit go back unchanged.
bool SetProxySettings(TRpcClient& client, const TProxyInfo& proxy);

// Linux clients do not know this request (they answer that the operation is unknown): the
// answer is then false.
bool ShowGraphics(TRpcClient& client, std::string_view projectUrl, std::string_view taskName, bool fullScreen,
                  std::string_view windowStation = "WinSta0", std::string_view desktop = "Default");

bool RunBenchmarks(TRpcClient& client);
// Retry communication: report, update and fetch work now where needed.
bool NetworkAvailable(TRpcClient& client);
// Asks the client to quit; the connection is closed afterwards even with StayOpen set.
bool QuitClient(TRpcClient& client);

// Tells the client to read its configuration file again.
bool ReadCcConfig(TRpcClient& client);
// The raw inner text of the client's `cc_config`, empty on failure.
std::string GetCcConfig(TRpcClient& client);
// Replaces the client's configuration file with `document` (a whole `cc_config` element, sent as
// it is: it is XML already). The client answers <success/> or, older ones, <status>0</status>.
bool SetCcConfig(TRpcClient& client, std::string_view document);

} // namespace hm
